// The database lock on the real program, run as root and as other users
// (given by number to setpriv: nothing is added to the machine). Whatever
// the users and the directory's bits, of two runs that may change the
// database the second waits while the first is held at a pinned point
// (stopped by strace inside its commit, or while it holds the lock), and
// they never overlap; a reader holding every lock it can take, or running
// the program itself, makes no run wait. Each case ends with one plain run
// and the database compared byte for byte.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/database_oracle.h"
#include "support/named_case.h"
#include "support/process_probe.h"
#include "support/run_program.h"
#include "support/temp_directory.h"

namespace cesort::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::DirectoryImage;
using testing::logRecord;

constexpr const char* Setpriv = "/usr/bin/setpriv";
constexpr const char* LockName = "CE-SORT.LCK";
// How long a step may take before the test gives up on it: a guard against
// a hang, never what decides an outcome.
constexpr auto Patience = 120s;

// Users and groups by number.
struct Person {
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;  // supplementary
};
constexpr gid_t DatabaseGroup = 61000;
const Person Root{0, 0, {}};
const Person Owner{61001, DatabaseGroup, {}};
const Person Member{61002, 61003, {DatabaseGroup}};
const Person Nobody{65534, 65534, {}};

// The command that runs program as the person.
std::vector<std::string> as(const Person& person, const std::string& program) {
  if (person.uid == 0) return {program};
  std::string groups = "--clear-groups";
  if (!person.groups.empty()) {
    groups = "--groups=";
    for (std::size_t i = 0; i < person.groups.size(); ++i) {
      groups += (i > 0 ? "," : "") + std::to_string(person.groups[i]);
    }
  }
  return {Setpriv,
          "--reuid=" + std::to_string(person.uid),
          "--regid=" + std::to_string(person.gid),
          groups,
          "--",
          program};
}

std::vector<std::string> traced(const std::vector<std::string>& options,
                                const std::vector<std::string>& command) {
  std::vector<std::string> line = {testing::StracePath, "--quiet=all", "-f"};
  line.insert(line.end(), options.begin(), options.end());
  line.push_back("--");
  line.insert(line.end(), command.begin(), command.end());
  return line;
}

// A child process of the test. One the test leaves behind, a failed
// assertion's, is ended and reaped, and with it the program it traces.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ <= 0) return;
    if (const pid_t program = traced(); program > 0) kill(program, SIGKILL);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

  pid_t pid() const { return pid_; }

  // The program it traces, 0 while there is none.
  pid_t traced() const { return testing::onlyChildOf(pid_); }

  int wait() {
    const int status = testing::exitStatusOf(pid_);
    pid_ = 0;
    return status;
  }

  // Whether it has ended, with its exit status.
  bool ended(int& exitStatus) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = 0;
    return true;
  }

 private:
  pid_t pid_;
};

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Polls until done() holds; false when it never did.
bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + Patience;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// Runs as the person, in a child of its own, and returns its exit status.
int asChild(const Person& person, const std::function<int()>& work) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(person.groups.size(), person.groups.data()) != 0 || setgid(person.gid) != 0 ||
        setuid(person.uid) != 0) {
      _exit(126);
    }
    _exit(work());
  }
  return testing::exitStatusOf(child);
}

// Eight reviews in reverse title order, with a latest list.
DirectoryImage unsorted() {
  DirectoryImage image =
      testing::database({"Hotel", "Golf", "Foxtrot", "Echo", "Delta", "Charlie", "Bravo", "Alpha"});
  image["LATEST.CED"] = testing::slot("newest", testing::entryNumber(8)) +
                        testing::slot("older", testing::entryNumber(1));
  return image;
}

// root/ may be passed through by anyone; root/bin holds a copy of the
// program anyone may run; root/db holds the database, the database owner's,
// with the directory's and the files' bits.
class Layout {
 public:
  Layout(const Person& owner, unsigned directoryMode, unsigned fileMode,
         const DirectoryImage& image) {
    fs::permissions(root_.path(), fs::perms(0711));
    fs::create_directory(bin());
    fs::permissions(bin(), fs::perms(0755));
    fs::copy_file(CE_SORT_BINARY, program());
    fs::permissions(program(), fs::perms(0755));
    fs::create_directory(db());
    testing::writeDirectory(db(), image);
    for (const auto& [name, bytes] : image) give(db() / name, owner, fileMode);
    give(db(), owner, directoryMode);
  }

  fs::path bin() const { return root_.path() / "bin"; }
  fs::path db() const { return root_.path() / "db"; }
  std::string program() const { return (bin() / "ce-sort").string(); }
  fs::path beside(const std::string& name) const { return root_.path() / name; }

 private:
  static void give(const fs::path& path, const Person& owner, unsigned mode) {
    if (chown(path.c_str(), owner.uid, owner.gid) != 0 || chmod(path.c_str(), mode) != 0) {
      throw std::runtime_error("cannot give " + path.string() + " its owner and bits");
    }
  }

  testing::TempDirectory root_;
};

bool rootWithTools(std::string& why) {
  if (geteuid() != 0) {
    why = "needs root to run the program as other users";
  } else if (access(Setpriv, X_OK) != 0) {
    why = "setpriv is not installed";
  } else if (const auto strace = testing::straceUnavailable()) {
    why = *strace;
  } else {
    return true;
  }
  return false;
}

// Where the first run is held: right after its second rename, inside its
// commit; or as it opens TITLE.CED, holding the lock (or none) long before
// it writes anything.
enum class Stop { InsideCommit, OpeningTitles };

std::vector<std::string> stopOptions(Stop stop) {
  if (stop == Stop::InsideCommit) {
    return {
        "-o", "/dev/null", "-e", "trace=renameat", "-e", "inject=renameat:signal=SIGSTOP:when=2"};
  }
  return {"-o", "/dev/null",    "-P", "TITLE.CED",
          "-e", "trace=openat", "-e", "inject=openat:signal=SIGSTOP:when=1"};
}

bool stoppedAt(Stop stop, pid_t program, const fs::path& db) {
  const char state = testing::processState(program);
  if (state != 'T' && state != 't') return false;
  if (stop == Stop::InsideCommit) {
    return !fs::exists(db / "INDEX.TMP") && fs::exists(db / "TITLE.TMP");
  }
  return testing::hasOpen(program, "TITLE.CED");
}

struct LockFile {
  uid_t owner;
  gid_t group;
  unsigned mode;
};

struct TwoRunsCase : testing::NamedCase {
  unsigned directoryMode;
  unsigned fileMode;
  Person databaseOwner;
  Person first;
  Stop stop;
  int firstExit;
  std::optional<std::string> firstRecord;
  std::string firstErrors;
  Person second;
  // Whether the second must wait for the first; else it must go through
  // while the first is held.
  bool secondWaits;
  // The lock file while the first is held; none when there is none.
  std::optional<LockFile> lock;
};

void PrintTo(const TwoRunsCase& twoRunsCase, std::ostream* out) { *out << twoRunsCase.name; }

const TwoRunsCase TwoRunsCases[] = {
    // A directory its owner may search and write but not list: root can
    // sort there, its owner cannot.
    {"UnlistedRootInsideItsCommitTheOwnerWaits", 0300, 0644, Owner, Root, Stop::InsideCommit, 0,
     std::nullopt, "", Owner, true, LockFile{Owner.uid, DatabaseGroup, 0600}},
    {"UnlistedTheOwnerHoldingRootWaits", 0300, 0644, Owner, Owner, Stop::OpeningTitles, 1,
     logRecord(2, 880), "", Root, true, LockFile{Owner.uid, DatabaseGroup, 0600}},
    // A directory its group may search and write but not list, a database
    // its group may write.
    {"GroupsTheOwnerInsideItsCommitAMemberWaits", 0730, 0660, Owner, Owner, Stop::InsideCommit, 0,
     std::nullopt, "", Member, true, LockFile{Owner.uid, DatabaseGroup, 0660}},
    {"GroupsAMemberHoldingTheOwnerWaits", 0730, 0660, Owner, Member, Stop::OpeningTitles, 1,
     logRecord(2, 880), "", Owner, true, LockFile{Member.uid, DatabaseGroup, 0660}},
    // A reader may write the files but not the directory: its run takes no
    // lock, makes no lock file, and cannot make root's run wait.
    {"AReadersRunMakesNoRunWait", 0755, 0666, Root, Nobody, Stop::OpeningTitles, 1, std::nullopt,
     "Error 2 in line 880\n", Root, false, std::nullopt},
};

class TwoRunsTest : public ::testing::TestWithParam<TwoRunsCase> {};

TEST_P(TwoRunsTest, OneWaitsForTheOtherOrNeitherForAReader) {
  std::string why;
  if (!rootWithTools(why)) GTEST_SKIP() << why;
  const TwoRunsCase& c = GetParam();
  const DirectoryImage before = unsorted();
  const Layout layout(c.databaseOwner, c.directoryMode, c.fileMode, before);
  const fs::path db = layout.db();

  Child firstTracer(testing::startProgram(
      db, traced(stopOptions(c.stop), as(c.first, layout.program())), layout.beside("first.err")));
  pid_t first = 0;
  ASSERT_TRUE(eventually([&] {
    first = firstTracer.traced();
    return first > 0 && stoppedAt(c.stop, first, db);
  })) << "the first run was never held";

  struct stat lock {};
  const bool lockThere = lstat((db / LockName).c_str(), &lock) == 0;
  EXPECT_EQ(lockThere, c.lock.has_value());
  if (lockThere && c.lock) {
    EXPECT_EQ(lock.st_uid, c.lock->owner);
    EXPECT_EQ(lock.st_gid, c.lock->group);
    EXPECT_EQ(lock.st_mode & 07777, c.lock->mode);
  }

  int secondExit = -1;
  if (c.secondWaits) {
    // Seen waiting: the lock file held (EAGAIN) or not its to open (EACCES).
    const fs::path trace = layout.beside("second.trace");
    Child second(testing::startProgram(
        db,
        traced({"-o", trace.string(), "-e", "trace=flock,openat"}, as(c.second, layout.program())),
        layout.beside("second.err")));
    const std::regex waiting(
        R"(flock\(\d+, LOCK_EX\|LOCK_NB\)\s+= -1 EAGAIN|"CE-SORT\.LCK".*= -1 EACCES)");
    bool gone = false;
    EXPECT_TRUE(eventually([&] {
      gone = second.ended(secondExit);
      return gone || std::regex_search(contents(trace), waiting);
    }));
    EXPECT_FALSE(gone) << "the second run ended while the first held the lock";
    kill(first, SIGCONT);
    if (!gone) secondExit = second.wait();
  } else {
    Child second(
        testing::startProgram(db, as(c.second, layout.program()), layout.beside("second.err")));
    secondExit = second.wait();
    kill(first, SIGCONT);
  }
  EXPECT_EQ(firstTracer.wait(), c.firstExit);
  EXPECT_EQ(contents(layout.beside("first.err")), c.firstErrors);

  // The second went on once the first was done, or gave up waiting.
  DirectoryImage expected = testing::expectedAfterRun(before);
  if (c.firstRecord) expected["CE-SORT.ERR"] += *c.firstRecord;
  if (c.secondWaits && secondExit == 1) {
    expected["CE-SORT.ERR"] += logRecord(12, 840);
  } else {
    EXPECT_EQ(secondExit, 0) << contents(layout.beside("second.err"));
  }

  const testing::ProgramResult last = testing::runProgram(layout.program(), {}, db);
  EXPECT_EQ(last.exitStatus, 0) << last.err;
  EXPECT_EQ(testing::describeDifference(expected, testing::readDirectory(db)), "");
  EXPECT_FALSE(fs::exists(db / LockName));
}

INSTANTIATE_TEST_SUITE_P(Users, TwoRunsTest, ::testing::ValuesIn(TwoRunsCases),
                         testing::caseName<TwoRunsCase>);

// A reader holds every lock it can take: an exclusive flock and a read lock
// of the open file description on the directory and on every file it can
// open, the error log among them. Root's run, held while it holds the lock,
// has a lock file the reader cannot open; the run and one after it go on as
// if the reader were not there.
TEST(ReaderLocksTest, AReaderHoldingEveryLockItCanTakeMakesNoRunWait) {
  std::string why;
  if (!rootWithTools(why)) GTEST_SKIP() << why;
  DirectoryImage before = unsorted();
  before["CE-SORT.ERR"] = logRecord(3, 860);
  const Layout layout(Root, 0755, 0644, before);
  const fs::path db = layout.db();

  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  Child reader(fork());
  ASSERT_GE(reader.pid(), 0);
  if (reader.pid() == 0) {
    close(ready[0]);
    close(release[1]);
    if (setgroups(0, nullptr) != 0 || setgid(Nobody.gid) != 0 || setuid(Nobody.uid) != 0)
      _exit(126);
    std::vector<fs::path> paths = {db};
    for (const auto& entry : fs::directory_iterator(db)) paths.push_back(entry.path());
    char locks = 0;
    for (const fs::path& path : paths) {
      const int file = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
      if (file < 0) continue;
      if (flock(file, LOCK_EX | LOCK_NB) == 0) ++locks;
      struct flock range {};
      range.l_type = F_RDLCK;
      range.l_whence = SEEK_SET;
      if (fcntl(file, F_OFD_SETLK, &range) == 0) ++locks;
    }
    if (write(ready[1], &locks, 1) != 1) _exit(125);
    char done = 0;
    (void)!read(release[0], &done, 1);
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  char locks = 0;
  ASSERT_EQ(read(ready[0], &locks, 1), 1);
  // Both locks on the directory and on each of its five files.
  EXPECT_EQ(locks, 12);

  Child tracer(testing::startProgram(
      db, traced(stopOptions(Stop::OpeningTitles), {layout.program()}), layout.beside("run.err")));
  pid_t run = 0;
  ASSERT_TRUE(eventually([&] {
    run = tracer.traced();
    return run > 0 && stoppedAt(Stop::OpeningTitles, run, db);
  })) << "the run was never held";
  const int opened = asChild(Nobody, [&] {
    const int file = open((db / LockName).c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    return file < 0 && errno == EACCES ? 0 : 1;
  });
  EXPECT_EQ(opened, 0) << "the reader could open the lock file";
  kill(run, SIGCONT);
  EXPECT_EQ(tracer.wait(), 0) << contents(layout.beside("run.err"));

  const testing::ProgramResult last = testing::runProgram(layout.program(), {}, db);
  close(release[1]);
  EXPECT_EQ(reader.wait(), 0);
  EXPECT_EQ(last.exitStatus, 0) << last.err;
  EXPECT_EQ(
      testing::describeDifference(testing::expectedAfterRun(before), testing::readDirectory(db)),
      "");
  EXPECT_FALSE(fs::exists(db / LockName));
}

// A lock file found in place: one a lost run left is taken and goes at the
// end; one of another user, or one others may open, fails the run at once
// with its own code, nothing touched.
TEST(LockFileInPlaceTest, IsTakenOrRefusedByItsOwnerAndBits) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the lock file to another user";
  struct Case {
    const char* name;
    uid_t owner;
    unsigned mode;
    bool refused;
  };
  for (const Case c :
       {Case{"left by a lost run", 0, 0600, false}, Case{"another user's", Owner.uid, 0600, true},
        Case{"open to others", 0, 0644, true}}) {
    SCOPED_TRACE(c.name);
    const testing::TempDirectory directory;
    DirectoryImage before = unsorted();
    before[LockName] = "";
    testing::writeDirectory(directory.path(), before);
    const fs::path lock = directory.path() / LockName;
    ASSERT_EQ(chown(lock.c_str(), c.owner, 0), 0);
    ASSERT_EQ(chmod(lock.c_str(), c.mode), 0);
    const testing::ProgramResult result = testing::runProgram(CE_SORT_BINARY, {}, directory.path());
    DirectoryImage expected = testing::expectedAfterRun(before);
    if (c.refused) {
      EXPECT_EQ(result.exitStatus, 1);
      expected = before;
      expected["CE-SORT.ERR"] = logRecord(16, 840);
      EXPECT_EQ(directory.mode(LockName), c.mode);
    } else {
      EXPECT_EQ(result.exitStatus, 0) << result.err;
    }
    EXPECT_EQ(testing::describeDifference(expected, testing::readDirectory(directory.path())), "");
  }
}

}  // namespace
}  // namespace cesort::e2e

// The database lock on the real program, run as root and as other users
// (given by number to setpriv: nothing is added to the machine). Whatever
// the users and the directory's bits, of two runs that may change the
// database the second waits while the first is held at a pinned point
// (stopped by strace inside its commit, or while it holds the lock), and
// they never overlap; a reader holding every lock it can take, or running
// the program itself, makes no run wait. Each case ends with one plain run
// and the database compared byte for byte, and the lock file made once and
// kept. A lock file found in place is taken, replaced or refused at once by
// its owner and bits; a lock that fails for any other reason fails the run
// at once; neither ever makes the run sleep, as strace shows.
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
#include <iterator>
#include <map>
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
         const DirectoryImage& image)
      : owner_(owner), fileMode_(fileMode) {
    fs::permissions(root_.path(), fs::perms(0711));
    fs::create_directory(bin());
    fs::permissions(bin(), fs::perms(0755));
    fs::copy_file(CE_SORT_BINARY, program());
    fs::permissions(program(), fs::perms(0755));
    fs::create_directory(db());
    lay(image);
    give(db(), owner, directoryMode);
  }

  // Writes the image's files into db/ again, the database owner's, with the
  // files' bits; the other files are left as they are.
  void lay(const DirectoryImage& image) const {
    testing::writeDirectory(db(), image);
    for (const auto& [name, bytes] : image) give(db() / name, owner_, fileMode_);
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

  Person owner_;
  unsigned fileMode_;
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

void expectLockFile(const struct stat& found, const LockFile& lock) {
  EXPECT_TRUE(S_ISREG(found.st_mode));
  EXPECT_EQ(found.st_size, 0);
  EXPECT_EQ(found.st_uid, lock.owner);
  EXPECT_EQ(found.st_gid, lock.group);
  EXPECT_EQ(found.st_mode & 07777, lock.mode);
}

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
  // The lock file that stays once both runs and the last are done: the one
  // made while the first was held, the same file, where there was one.
  LockFile kept;
};

void PrintTo(const TwoRunsCase& twoRunsCase, std::ostream* out) { *out << twoRunsCase.name; }

const TwoRunsCase TwoRunsCases[] = {
    // A directory its owner may search and write but not list: root can
    // sort there, its owner cannot.
    {"UnlistedRootInsideItsCommitTheOwnerWaits", 0300, 0644, Owner, Root, Stop::InsideCommit, 0,
     std::nullopt, "", Owner, true, LockFile{Owner.uid, DatabaseGroup, 0600},
     LockFile{Owner.uid, DatabaseGroup, 0600}},
    {"UnlistedTheOwnerHoldingRootWaits", 0300, 0644, Owner, Owner, Stop::OpeningTitles, 1,
     logRecord(2, 880), "", Root, true, LockFile{Owner.uid, DatabaseGroup, 0600},
     LockFile{Owner.uid, DatabaseGroup, 0600}},
    // A directory its group may search and write but not list, a database
    // its group may write: a lock file one writer made holds up the other.
    {"GroupsTheOwnerInsideItsCommitAMemberWaits", 0730, 0660, Owner, Owner, Stop::InsideCommit, 0,
     std::nullopt, "", Member, true, LockFile{Owner.uid, DatabaseGroup, 0660},
     LockFile{Owner.uid, DatabaseGroup, 0660}},
    {"GroupsAMemberHoldingTheOwnerWaits", 0730, 0660, Owner, Member, Stop::OpeningTitles, 1,
     logRecord(2, 880), "", Owner, true, LockFile{Member.uid, DatabaseGroup, 0660},
     LockFile{Member.uid, DatabaseGroup, 0660}},
    // A reader may write the files but not the directory: its run takes no
    // lock, makes no lock file, and cannot make root's run wait, which makes
    // the lock file for everyone who may write REVIEW.CED.
    {"AReadersRunMakesNoRunWait", 0755, 0666, Root, Nobody, Stop::OpeningTitles, 1, std::nullopt,
     "Error 2 in line 880\n", Root, false, std::nullopt, LockFile{Root.uid, Root.gid, 0666}},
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
  if (lockThere && c.lock) expectLockFile(lock, *c.lock);

  int secondExit = -1;
  if (c.secondWaits) {
    // Seen waiting: the lock file it opened held by the first.
    const fs::path trace = layout.beside("second.trace");
    Child second(testing::startProgram(
        db, traced({"-o", trace.string(), "-e", "trace=flock"}, as(c.second, layout.program())),
        layout.beside("second.err")));
    const std::regex waiting(R"(flock\(\d+, LOCK_EX\|LOCK_NB\)\s+= -1 EAGAIN)");
    bool gone = false;
    EXPECT_TRUE(eventually([&] {
      gone = second.ended(secondExit);
      return gone || std::regex_search(contents(trace), waiting);
    }));
    EXPECT_FALSE(gone) << "the second run ended while the first held the lock";
    testing::continueUntilGone(first);
    if (!gone) secondExit = second.wait();
  } else {
    Child second(
        testing::startProgram(db, as(c.second, layout.program()), layout.beside("second.err")));
    secondExit = second.wait();
    testing::continueUntilGone(first);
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
  // Made once and kept by every run after.
  struct stat kept {};
  ASSERT_EQ(lstat((db / LockName).c_str(), &kept), 0) << "no lock file stayed";
  expectLockFile(kept, c.kept);
  if (lockThere) {
    EXPECT_EQ(kept.st_ino, lock.st_ino) << "the lock file was made again";
  }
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
  struct stat made {};
  ASSERT_EQ(lstat((db / LockName).c_str(), &made), 0);
  testing::continueUntilGone(run);
  EXPECT_EQ(tracer.wait(), 0) << contents(layout.beside("run.err"));

  const testing::ProgramResult last = testing::runProgram(layout.program(), {}, db);
  close(release[1]);
  EXPECT_EQ(reader.wait(), 0);
  EXPECT_EQ(last.exitStatus, 0) << last.err;
  EXPECT_EQ(
      testing::describeDifference(testing::expectedAfterRun(before), testing::readDirectory(db)),
      "");
  // The lock file stays, still root's alone.
  struct stat kept {};
  ASSERT_EQ(lstat((db / LockName).c_str(), &kept), 0);
  expectLockFile(kept, LockFile{Root.uid, Root.gid, 0600});
  EXPECT_EQ(kept.st_ino, made.st_ino);
}

// Runs the command in directory under strace with the options, killed should
// it still run after Patience (a guard against a hang: every run here ends
// at once).
testing::ProgramResult runTraced(const fs::path& directory, const std::vector<std::string>& options,
                                 std::vector<std::string> command) {
  command.insert(command.begin(), {"/usr/bin/timeout", "--signal=KILL",
                                   std::to_string(std::chrono::seconds(Patience).count())});
  const std::vector<std::string> line = traced(options, command);
  return testing::runProgram(line.front(), {line.begin() + 1, line.end()}, directory,
                             testing::tracedEnvironment());
}

// The options that trace the calls a program sleeps in into trace.
std::vector<std::string> sleepsInto(const fs::path& trace, const std::string& more = "") {
  return {"-o", trace.string(), "-e",
          "trace=nanosleep,clock_nanosleep" + (more.empty() ? "" : "," + more)};
}

// How many times the traced program went to sleep, by its trace: never,
// for a run that does not wait.
int sleepsIn(const std::string& text) {
  const std::regex sleep(R"((^|\s)(clock_)?nanosleep\()");
  return static_cast<int>(
      std::distance(std::sregex_iterator(text.begin(), text.end(), sleep), std::sregex_iterator()));
}

std::vector<std::string> verbose(std::vector<std::string> command) {
  command.push_back("-v");
  return command;
}

struct stat statusOf(const fs::path& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) {
    throw std::runtime_error("cannot look at " + path.string());
  }
  return status;
}

// What the program says of a failure it logged, with -v.
::testing::AssertionResult saysFailure(const std::string& err, int code, const std::string& start,
                                       const std::string& end = "") {
  const std::string head = "Error " + std::to_string(code) + " in line 840: " + start;
  if (err.starts_with(head) && err.ends_with(end + "\n")) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "said \"" << err << "\", not \"" << head << "..." << end << "\"";
}

// What a run makes of a lock file found in place.
enum class Found {
  Taken,     // locked and kept, the same file
  Replaced,  // another file, with the access a new lock file gets, in its place
  Refused,   // code 16 at once, the file left as it is
};

struct InPlaceCase : testing::NamedCase {
  unsigned directoryMode;
  Person databaseOwner;  // of the directory and the database files (0644)
  Person lockOwner;      // who made the lock file
  unsigned lockMode;
  Person runner;
  Found found;
};

const InPlaceCase InPlaceCases[] = {
    // One an earlier run made, as every run makes it.
    {"KeptFromAnEarlierRun", 0755, Root, Root, 0600, Root, Found::Taken},
    // In a directory anyone may add names to (sticky, as /tmp), a user who
    // may not write REVIEW.CED puts a lock file: whatever its bits, nobody
    // uses it or waits on it.
    {"AnotherUsersWithoutBitsInASharedDirectory", 01777, Root, Nobody, 0000, Root, Found::Refused},
    {"AnotherUsersPrivateInASharedDirectory", 01777, Root, Nobody, 0600, Root, Found::Refused},
    {"AnotherUsersOpenToAllInASharedDirectory", 01777, Root, Nobody, 0644, Root, Found::Refused},
    // The run's own user's, but open to users who may not write REVIEW.CED.
    {"TheRunsOwnOpenToOthers", 0755, Root, Root, 0644, Root, Found::Refused},
    // An earlier version's, left without bits: replaced by a run that may
    // open it, refused by one that may not.
    {"AnEarlierVersionsWithoutBits", 0755, Root, Root, 0000, Root, Found::Replaced},
    {"AnEarlierVersionsWithoutBitsItsOwnerCannotOpen", 0755, Nobody, Nobody, 0000, Nobody,
     Found::Refused},
};

class LockFileInPlaceTest : public ::testing::TestWithParam<InPlaceCase> {};

// Nothing of these is waited for: the run sleeps not once.
TEST_P(LockFileInPlaceTest, IsTakenReplacedOrRefusedAtOnce) {
  std::string why;
  if (!rootWithTools(why)) GTEST_SKIP() << why;
  const InPlaceCase& c = GetParam();
  const DirectoryImage before = unsorted();
  const Layout layout(c.databaseOwner, c.directoryMode, 0644, before);
  const fs::path db = layout.db();
  const fs::path lock = db / LockName;
  const unsigned mode = c.lockMode;
  ASSERT_EQ(asChild(c.lockOwner,
                    [&] {
                      const int file =
                          open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0);
                      return file >= 0 && fchmod(file, mode) == 0 && close(file) == 0 ? 0 : 1;
                    }),
            0)
      << "the lock file could not be made";
  const struct stat found = statusOf(lock);
  ASSERT_EQ(found.st_uid, c.lockOwner.uid);

  const fs::path trace = layout.beside("run.trace");
  const testing::ProgramResult result =
      runTraced(db, sleepsInto(trace), verbose(as(c.runner, layout.program())));
  EXPECT_EQ(sleepsIn(contents(trace)), 0) << "the run waited";

  const struct stat after = statusOf(lock);
  if (c.found == Found::Refused) {
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(saysFailure(result.err, 16, "CE-SORT.LCK ", "remove CE-SORT.LCK"));
    DirectoryImage expected = before;
    expected["CE-SORT.ERR"] = logRecord(16, 840);
    expected[LockName] = "";
    EXPECT_EQ(testing::describeDifference(expected, testing::readDirectory(db)), "");
    EXPECT_EQ(after.st_ino, found.st_ino);
    expectLockFile(after, LockFile{found.st_uid, found.st_gid, c.lockMode});
    return;
  }
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(
      testing::describeDifference(testing::expectedAfterRun(before), testing::readDirectory(db)),
      "");
  if (c.found == Found::Taken) {
    EXPECT_EQ(after.st_ino, found.st_ino);
    expectLockFile(after, LockFile{found.st_uid, found.st_gid, c.lockMode});
  } else {
    EXPECT_NE(after.st_ino, found.st_ino) << "given bits, not replaced";
    expectLockFile(after, LockFile{c.databaseOwner.uid, c.databaseOwner.gid, 0600});
    EXPECT_FALSE(fs::exists(db / "CE-SORT.LKN"));
  }
}

INSTANTIATE_TEST_SUITE_P(Found, LockFileInPlaceTest, ::testing::ValuesIn(InPlaceCases),
                         testing::caseName<InPlaceCase>);

// A lock that fails for any reason but another run holding it fails the
// run at once with code 19: nothing waited for, a lock file kept from an
// earlier run left as it was, and none of this run's left.
struct RefusedCase : testing::NamedCase {
  bool keptBefore;  // whether an earlier run left its lock file
  std::string injection;
};

const RefusedCase RefusedCases[] = {
    // A file system that keeps no locks (NFS without its lock daemon).
    {"NoLocksForANewLockFile", false, "inject=flock:error=ENOLCK"},
    {"NoLocksForAKeptLockFile", true, "inject=flock:error=ENOLCK"},
    // The new lock file, made and locked, cannot be put under its name.
    {"ANewLockFileThatCannotBeLinkedIn", false, "inject=linkat:error=EIO"},
};

class LockRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(LockRefusedTest, FailsAtOnceAndLeavesNoLockFileOfItsOwn) {
  if (const auto why = testing::straceUnavailable()) GTEST_SKIP() << *why;
  const RefusedCase& c = GetParam();
  const testing::TempDirectory directory;
  const fs::path lock = directory.path() / LockName;
  testing::writeDirectory(directory.path(), unsorted());
  struct stat kept {};
  if (c.keptBefore) {
    const testing::ProgramResult earlier =
        testing::runProgram(CE_SORT_BINARY, {}, directory.path());
    ASSERT_EQ(earlier.exitStatus, 0) << earlier.err;
    kept = statusOf(lock);
  }
  const DirectoryImage before = testing::readDirectory(directory.path());

  const fs::path trace =
      directory.path().parent_path() / (directory.path().filename().string() + ".trace");
  std::vector<std::string> options = sleepsInto(trace, "flock,linkat");
  options.insert(options.end(), {"-e", c.injection});
  const testing::ProgramResult result =
      runTraced(directory.path(), options, {CE_SORT_BINARY, "-v"});
  const std::string calls = contents(trace);
  fs::remove(trace);

  ASSERT_NE(calls.find("(INJECTED)"), std::string::npos) << "nothing was refused:\n" << calls;
  EXPECT_EQ(sleepsIn(calls), 0) << "the run waited:\n" << calls;
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_TRUE(saysFailure(result.err, 19, "the database lock could not be taken: "));
  DirectoryImage expected = before;
  expected["CE-SORT.ERR"] = logRecord(19, 840);
  EXPECT_EQ(testing::describeDifference(expected, testing::readDirectory(directory.path())), "");
  EXPECT_FALSE(fs::exists(directory.path() / "CE-SORT.LKN"));
  if (c.keptBefore) {
    const struct stat after = statusOf(lock);
    EXPECT_EQ(after.st_ino, kept.st_ino);
    EXPECT_EQ(after.st_mode, kept.st_mode);
    EXPECT_EQ(after.st_uid, kept.st_uid);
    EXPECT_EQ(after.st_gid, kept.st_gid);
  } else {
    EXPECT_FALSE(fs::exists(lock)) << "the run left a lock file";
  }
}

INSTANTIATE_TEST_SUITE_P(Refusals, LockRefusedTest, ::testing::ValuesIn(RefusedCases),
                         testing::caseName<RefusedCase>);

// Which openat of a plain run in a fresh directory holding image (the first
// is 1) makes the nameless lock file; 0 when none does. The run is the same
// binary with the same environment as the traced runs that use the number,
// so it makes the same calls in the same order.
int namelessLockFileOpen(const DirectoryImage& image) {
  const testing::TempDirectory scratch;
  testing::writeDirectory(scratch.path(), image);
  const fs::path trace =
      scratch.path().parent_path() / (scratch.path().filename().string() + ".trace");
  testing::runProgram(
      testing::StracePath,
      {"--quiet=all", "-f", "-o", trace.string(), "-e", "trace=openat", "--", CE_SORT_BINARY},
      scratch.path(), testing::tracedEnvironment());
  std::istringstream lines(contents(trace));
  fs::remove(trace);
  int nth = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("openat(") == std::string::npos) continue;
    ++nth;
    if (line.find("O_TMPFILE") != std::string::npos) return nth;
  }
  return 0;
}

// Where the file system has no nameless files, the lock file is made under
// the draft name CE-SORT.LKN, locked, and linked in under its own (renamed
// in where there are no hard links either); a draft a killed run left is
// removed once the lock is held. Whichever road, the run sorts and the lock
// file stays whole, and no draft does.
struct DraftCase : testing::NamedCase {
  std::string namelessRefusal;  // the errno value the nameless open gets; none
  std::string linkRefusal;      // the errno value every link gets; none
  bool draftLeft;               // whether a killed run's draft is there first
  std::string publication;      // how the trace shows the lock file put in place
};

const DraftCase DraftCases[] = {
    {"ADraftAKilledRunLeft", "", "", true, R"(linkat\(.*"CE-SORT\.LCK", AT_SYMLINK_FOLLOW\) = 0)"},
    {"NoNamelessFiles", "EOPNOTSUPP", "", false,
     R"(linkat\(\d+, "CE-SORT\.LKN", \d+, "CE-SORT\.LCK", 0\) = 0)"},
    // An older kernel's answer to a nameless open.
    {"NoNamelessFilesOnAnOlderKernel", "EISDIR", "", false,
     R"(linkat\(\d+, "CE-SORT\.LKN", \d+, "CE-SORT\.LCK", 0\) = 0)"},
    {"NoNamelessFilesNorHardLinks", "EOPNOTSUPP", "EPERM", false,
     R"(renameat2\(\d+, "CE-SORT\.LKN", \d+, "CE-SORT\.LCK", RENAME_NOREPLACE\) = 0)"},
};

class LockDraftTest : public ::testing::TestWithParam<DraftCase> {};

TEST_P(LockDraftTest, TheLockFileIsMadeWholeAndNoDraftStays) {
  if (const auto why = testing::straceUnavailable()) GTEST_SKIP() << *why;
  const DraftCase& c = GetParam();
  const DirectoryImage before = unsorted();
  std::vector<std::string> options = {"-e", "trace=openat,linkat,renameat2,unlinkat"};
  if (!c.namelessRefusal.empty()) {
    const int nth = namelessLockFileOpen(before);
    ASSERT_GT(nth, 0) << "no run here makes a nameless lock file";
    options.insert(options.end(), {"-e", "inject=openat:error=" + c.namelessRefusal +
                                             ":when=" + std::to_string(nth)});
  }
  if (!c.linkRefusal.empty()) {
    options.insert(options.end(), {"-e", "inject=linkat:error=" + c.linkRefusal});
  }
  testing::TempDirectory directory;
  testing::writeDirectory(directory.path(), before);
  if (c.draftLeft) directory.write("CE-SORT.LKN", "", 0600);
  const fs::path trace =
      directory.path().parent_path() / (directory.path().filename().string() + ".trace");
  options.insert(options.begin(), {"-o", trace.string()});
  // Unguarded: the injection counts the openat calls of every traced
  // process, a guard's too.
  const std::vector<std::string> line = traced(options, {CE_SORT_BINARY, "-v"});
  const testing::ProgramResult result = testing::runProgram(
      line.front(), {line.begin() + 1, line.end()}, directory.path(), testing::tracedEnvironment());
  const std::string calls = contents(trace);
  fs::remove(trace);

  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(testing::describeDifference(testing::expectedAfterRun(before),
                                        testing::readDirectory(directory.path())),
            "");
  if (!c.namelessRefusal.empty()) {
    EXPECT_TRUE(std::regex_search(
        calls, std::regex("O_TMPFILE.*" + c.namelessRefusal + R"( .*\(INJECTED\))")))
        << calls;
  }
  EXPECT_TRUE(std::regex_search(calls, std::regex(c.publication))) << calls;
  const struct stat lock = statusOf(directory.path() / LockName);
  expectLockFile(lock, LockFile{geteuid(), getegid(), 0600});
  EXPECT_EQ(lock.st_nlink, 1u);
  EXPECT_FALSE(fs::exists(directory.path() / "CE-SORT.LKN"));
}

INSTANTIATE_TEST_SUITE_P(Roads, LockDraftTest, ::testing::ValuesIn(DraftCases),
                         testing::caseName<DraftCase>);

// Each entry of the directory as a line: what it is, its identity, owner,
// bits, links, length and times to the nanosecond.
std::map<std::string, std::string> entriesOf(const fs::path& directory) {
  const auto line = [](const struct stat& status) {
    std::ostringstream out;
    out << std::oct << status.st_mode << std::dec << " ino " << status.st_ino << " uid "
        << status.st_uid << " gid " << status.st_gid << " links " << status.st_nlink << " size "
        << status.st_size << " modified " << status.st_mtim.tv_sec << "." << status.st_mtim.tv_nsec
        << " changed " << status.st_ctim.tv_sec << "." << status.st_ctim.tv_nsec;
    return out.str();
  };
  std::map<std::string, std::string> entries{{".", line(statusOf(directory))}};
  for (const auto& entry : fs::directory_iterator(directory)) {
    entries[entry.path().filename().string()] = line(statusOf(entry.path()));
  }
  return entries;
}

// The first run in a fresh directory makes the lock file, with the access
// of those who may write REVIEW.CED; a run after it, on the database now in
// order, changes nothing in the directory, not even its modification time.
TEST(KeptLockFileTest, ARunOnADatabaseInOrderLeavesTheDirectoryAsItWas) {
  const testing::TempDirectory directory;
  const DirectoryImage before = unsorted();
  testing::writeDirectory(directory.path(), before);
  const testing::ProgramResult first = testing::runProgram(CE_SORT_BINARY, {}, directory.path());
  ASSERT_EQ(first.exitStatus, 0) << first.err;
  const struct stat review = statusOf(directory.path() / "REVIEW.CED");
  ASSERT_EQ(review.st_mode & 07777, 0644u);
  expectLockFile(statusOf(directory.path() / LockName),
                 LockFile{review.st_uid, review.st_gid, 0600});
  const DirectoryImage sorted = testing::readDirectory(directory.path());
  EXPECT_EQ(testing::describeDifference(testing::expectedAfterRun(before), sorted), "");
  const std::map<std::string, std::string> entries = entriesOf(directory.path());

  const testing::ProgramResult second = testing::runProgram(CE_SORT_BINARY, {}, directory.path());
  EXPECT_EQ(second.exitStatus, 0) << second.err;
  EXPECT_EQ(testing::readDirectory(directory.path()), sorted);
  EXPECT_EQ(entriesOf(directory.path()), entries);
}

// A database its owner and a group may write: the lock file a member of the
// group makes (the member's, of the group, for both) lets the owner's run
// through, and the member's after it. The member's runs find the database
// in order (a member cannot give new files the owner's owner: its rewrite
// would fail with code 15); the owner's sorts it.
TEST(CoWriterTest, AGroupMembersLockFileNeverStopsTheOwner) {
  std::string why;
  if (!rootWithTools(why)) GTEST_SKIP() << why;
  const DirectoryImage before = unsorted();
  const DirectoryImage sorted = testing::expectedAfterRun(before);
  const Layout layout(Owner, 0770, 0664, sorted);
  const fs::path db = layout.db();
  struct Run {
    Person runner;
    const DirectoryImage& image;
  };
  std::optional<struct stat> made;
  for (const Run& run : {Run{Member, sorted}, Run{Owner, before}, Run{Member, sorted}}) {
    SCOPED_TRACE("the run of uid " + std::to_string(run.runner.uid));
    layout.lay(run.image);
    const std::vector<std::string> command = verbose(as(run.runner, layout.program()));
    const testing::ProgramResult result =
        testing::runProgram(command.front(), {command.begin() + 1, command.end()}, db);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(testing::describeDifference(sorted, testing::readDirectory(db)), "");
    const struct stat lock = statusOf(db / LockName);
    expectLockFile(lock, LockFile{Member.uid, DatabaseGroup, 0660});
    if (made) {
      EXPECT_EQ(lock.st_ino, made->st_ino) << "the lock file was made again";
    }
    made = lock;
  }
}

// A user who may read the database but not write it holds a lock of the
// error log, shared or exclusive, while a run fails: the run appends its
// record at once, taking no lock of the log and never waiting.
struct LogReaderCase : testing::NamedCase {
  int lock;  // LOCK_SH or LOCK_EX
};

const LogReaderCase LogReaderCases[] = {{"Shared", LOCK_SH}, {"Exclusive", LOCK_EX}};

class LogReaderTest : public ::testing::TestWithParam<LogReaderCase> {};

TEST_P(LogReaderTest, AReaderLockingTheErrorLogMakesNoFailingRunWait) {
  std::string why;
  if (!rootWithTools(why)) GTEST_SKIP() << why;
  DirectoryImage before = unsorted();
  before["CE-SORT.ERR"] = logRecord(3, 860);
  const Layout layout(Root, 0755, 0644, before);
  const fs::path db = layout.db();
  // INDEX.CED a directory: the run fails as it opens it, holding the lock.
  fs::remove(db / "INDEX.CED");
  fs::create_directory(db / "INDEX.CED");

  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const int lock = GetParam().lock;
  Child reader(fork());
  ASSERT_GE(reader.pid(), 0);
  if (reader.pid() == 0) {
    close(ready[0]);
    close(release[1]);
    if (setgroups(0, nullptr) != 0 || setgid(Nobody.gid) != 0 || setuid(Nobody.uid) != 0)
      _exit(126);
    const int log = open((db / "CE-SORT.ERR").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const char held = log >= 0 && flock(log, lock | LOCK_NB) == 0 ? 1 : 0;
    if (write(ready[1], &held, 1) != 1) _exit(125);
    char done = 0;
    (void)!read(release[0], &done, 1);
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  close(ready[0]);
  ASSERT_EQ(held, 1) << "the reader could not lock the error log";

  const fs::path trace = layout.beside("run.trace");
  std::vector<std::string> options = sleepsInto(trace, "flock");
  options.push_back("-y");
  const testing::ProgramResult result = runTraced(db, options, {layout.program()});
  close(release[1]);
  EXPECT_EQ(reader.wait(), 0);

  EXPECT_EQ(result.exitStatus, 1) << result.err;
  const std::string calls = contents(trace);
  EXPECT_EQ(sleepsIn(calls), 0) << "the run waited:\n" << calls;
  EXPECT_FALSE(std::regex_search(calls, std::regex(R"(flock\(\d+<[^>]*CE-SORT\.ERR>)")))
      << "the run locked the error log:\n"
      << calls;
  DirectoryImage expected = before;
  expected.erase("INDEX.CED");
  expected["CE-SORT.ERR"] += logRecord(2, 851);
  EXPECT_EQ(testing::describeDifference(expected, testing::readDirectory(db)), "");
}

INSTANTIATE_TEST_SUITE_P(Locks, LogReaderTest, ::testing::ValuesIn(LogReaderCases),
                         testing::caseName<LogReaderCase>);

}  // namespace
}  // namespace cesort::e2e

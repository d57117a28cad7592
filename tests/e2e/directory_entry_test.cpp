// Names that stand for no regular file: every kind of entry under every name
// the program uses, on the real program. A database file, the latest list
// or the log that is a link, a FIFO, a device, a socket or a directory fails
// the run before anything is written; a stale work file of any kind but a
// directory is removed, itself, and the run goes on. Nothing outside the
// directory is ever created or changed, and no case blocks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/database_oracle.h"
#include "support/directory_entries.h"
#include "support/file_lists.h"
#include "support/process_probe.h"
#include "support/run_program.h"
#include "support/temp_directory.h"

namespace cesort::e2e {
namespace {

namespace fs = std::filesystem;
using testing::DirectoryImage;
using testing::logRecord;
using testing::StandIn;

constexpr const char* Strace = "/usr/bin/strace";
constexpr const char* LogName = "CE-SORT.ERR";

// A program that blocks is killed after this long; the runs here take
// milliseconds.
constexpr const char* BlockedAfterSeconds = "120";
constexpr int KilledExitStatus = 128 + 9;

unsigned currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<unsigned>(mask);
}

// The bits of a log the run makes: REVIEW.CED's read and write ones (the
// layout's 0640) where it is a regular file, else those of a new file.
unsigned madeLogMode(bool reviewFileInPlace) {
  return reviewFileInPlace ? 0640 : 0666 & ~currentUmask();
}

// Three reviews in reverse title order, a latest list naming two of them,
// and a file of another name. With tooManyReviews, REVIEW.CED holds 5001
// reviews, which the run refuses, so that the log must be written.
DirectoryImage databaseImage(bool tooManyReviews) {
  DirectoryImage image = testing::database({"Charlie", "Bravo", "Alpha"});
  image["LATEST.CED"] = testing::slot("newest", testing::entryNumber(1)) +
                        testing::slot("older", testing::entryNumber(3));
  image["NOTES.TXT"] = "kept\n";
  if (tooManyReviews) image["REVIEW.CED"] = std::string(5001 * testing::ReviewBytes, 'r');
  return image;
}

// The test's directory: db/, where the program runs, and outside/, holding
// the file the links point at.
class EntryLayout {
 public:
  EntryLayout() {
    fs::create_directory(root_.path() / "db");
    fs::create_directory(root_.path() / "outside");
    root_.write(std::string("outside/") + testing::OutsideFileName, "outside the directory\n",
                0600);
  }

  fs::path db() const { return root_.path() / "db"; }
  fs::path outside() const { return root_.path() / "outside"; }
  testing::TreeImage tree() const { return testing::readTree(root_.path()); }

  // The image's files in db/ with mode 0640, and the stand-in in place of
  // name.
  void lay(const DirectoryImage& image, const std::string& name, StandIn standIn) const {
    testing::writeDirectory(db(), image);
    for (const auto& [file, bytes] : image) fs::permissions(db() / file, fs::perms(0640));
    fs::remove(db() / name);
    testing::makeStandIn(db() / name, standIn, outside());
  }

 private:
  testing::TempDirectory root_;
};

// Runs the program in db/, under a guard that kills it should it block.
testing::ProgramResult runGuarded(const fs::path& directory,
                                  const std::vector<std::string>& prefix = {}) {
  std::vector<std::string> command = prefix;
  command.insert(command.begin(), {"--signal=KILL", BlockedAfterSeconds});
  command.push_back(CE_SORT_BINARY);
  const char* asan = std::getenv("ASAN_OPTIONS");
  return testing::runProgram(
      "/usr/bin/timeout", command, directory,
      {"TERM=xterm", std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0"});
}

// What a name is to the run, and so what a stand-in under it does.
enum class Role {
  DatabaseFile,  // opened at its step: the stand-in fails the run there
  WorkFile,      // a stale stand-in is removed, a directory fails the run
  Log,           // never written through: the record goes to standard error
};

struct Name {
  const char* name;
  Role role;
  // For a database file, the step that opens it; for a work file, the step
  // that makes it.
  int openingStep = 0;
};

// Every name the run uses.
const Name Names[] = {
    {"REVIEW.CED", Role::DatabaseFile, 850},
    {"INDEX.CED", Role::DatabaseFile, 851},
    {"TITLE.CED", Role::DatabaseFile, 852},
    {"LATEST.CED", Role::DatabaseFile, 881},
    // The lock file is opened first of all, the commit record before the
    // database.
    {"CE-SORT.LCK", Role::DatabaseFile, 840},
    {"CE-SORT.CMT", Role::DatabaseFile, 845},
    {"REVIEW.TMP", Role::WorkFile, 880},
    {"INDEX.TMP", Role::WorkFile, 880},
    {"TITLE.TMP", Role::WorkFile, 880},
    {"CE-SORT.LST", Role::WorkFile, 881},
    {LogName, Role::Log},
};

struct EntryCase {
  Name name;  // the name the stand-in takes
  StandIn standIn;
};

void PrintTo(const EntryCase& entryCase, std::ostream* out) {
  *out << entryCase.name.name << " as " << testing::standInName(entryCase.standIn);
}

std::string entryCaseName(const ::testing::TestParamInfo<EntryCase>& info) {
  std::string name = info.param.name.name;
  std::erase(name, '.');
  std::erase(name, '-');
  return name + "As" + testing::standInName(info.param.standIn);
}

class DirectoryEntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(DirectoryEntryTest, OnlyRegularFilesAreUsedAndNothingOutsideIsTouched) {
  const EntryCase& entryCase = GetParam();
  const Name& name = entryCase.name;
  const bool isDirectory = entryCase.standIn == StandIn::Directory;
  const EntryLayout layout;
  const DirectoryImage image = databaseImage(name.role == Role::Log);
  layout.lay(image, name.name, entryCase.standIn);
  const testing::TreeImage before = layout.tree();

  const testing::ProgramResult result = runGuarded(layout.db());

  ASSERT_NE(result.exitStatus, KilledExitStatus) << "the program blocked";
  EXPECT_EQ(result.out, testing::NonTerminalScreen);
  testing::TreeImage expected = before;
  const auto addLog = [&](const std::string& record) {
    expected["db/CE-SORT.ERR"] = {'f', madeLogMode(std::string_view(name.name) != "REVIEW.CED"),
                                  record};
  };
  if (name.role == Role::Log) {
    // The refusal of 5001 reviews cannot be logged: its text goes to
    // standard error instead.
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "Error 6 in line 860\n");
  } else if (name.role == Role::DatabaseFile) {
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "");
    addLog(logRecord(2, name.openingStep));
  } else if (isDirectory) {
    // A directory under a work file's name may hold files: it is kept.
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "");
    addLog(logRecord(2, name.openingStep));
  } else {
    // A stale work file is simply gone, and the database sorted.
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    expected.erase("db/" + std::string(name.name));
    const DirectoryImage sorted = testing::expectedAfterRun(image);
    for (const std::string& file : testing::DatabaseFiles) {
      expected["db/" + file].content = sorted.at(file);
    }
  }
  EXPECT_EQ(testing::describeTreeDifference(expected, layout.tree()), "");
}

std::vector<EntryCase> entryCases() {
  std::vector<EntryCase> cases;
  for (const Name& name : Names) {
    for (const StandIn standIn : testing::makeableStandIns()) cases.push_back({name, standIn});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryName, DirectoryEntryTest, ::testing::ValuesIn(entryCases()),
                         entryCaseName);

// A hard link to the file outside, under each name the run writes, removes
// or locks: the outside file is never written. Under the log's name the
// record goes to standard error instead; under a backup's name the run
// keeping backups sorts without them, the name left as it is; under the
// lock file's name it is locked and kept, as every lock file is, never
// written; under any other it sorts as ever and the name is given up.
TEST(HardLinkTest, AFileOutsideLinkedUnderAnyNameIsNeverWritten) {
  for (const std::string name : {LogName, "REVIEW.TMP", "INDEX.TMP", "TITLE.TMP", "CE-SORT.LST",
                                 "CE-SORT.CMT", "CE-SORT.BK1", "REVIEW.BAK", "CE-SORT.LCK"}) {
    SCOPED_TRACE(name);
    const EntryLayout layout;
    const bool log = name == LogName;
    const DirectoryImage image = databaseImage(log);
    testing::writeDirectory(layout.db(), image);
    fs::create_hard_link(layout.outside() / testing::OutsideFileName, layout.db() / name);
    const testing::TreeImage outside = testing::readTree(layout.outside());

    const testing::ProgramResult result = testing::runProgram(CE_SORT_BINARY, {"-b"}, layout.db());

    EXPECT_EQ(testing::describeTreeDifference(outside, testing::readTree(layout.outside())), "");
    DirectoryImage expected = image;
    if (log) {
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_EQ(result.err, "Error 6 in line 860\n");
      expected[LogName] = outside.at(testing::OutsideFileName).content;
    } else if (name == "REVIEW.BAK") {
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(result.err, "");
      expected = testing::expectedAfterRun(image);
      expected[name] = outside.at(testing::OutsideFileName).content;
    } else {
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(result.err, "");
      expected = testing::expectedAfterRun(image);
      for (const char* file : {"REVIEW", "INDEX", "TITLE", "LATEST"}) {
        expected[std::string(file) + ".BAK"] = image.at(std::string(file) + ".CED");
      }
      if (name == "CE-SORT.LCK") expected[name] = outside.at(testing::OutsideFileName).content;
    }
    EXPECT_EQ(testing::describeDifference(expected, testing::readDirectory(layout.db())), "");
  }
}

class TracedEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = testing::straceUnavailable()) GTEST_SKIP() << *why;
  }

  static std::vector<std::string> traced(std::vector<std::string> options) {
    std::vector<std::string> command = {Strace, "--quiet=all", "-f", "-o", "/dev/null"};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back("--");
    return command;
  }
};

// The look at the entry before it is opened is made to find nothing, as if
// the entry appeared just after it: the open itself, without following and
// without waiting, and the look at what it opened must refuse it.
TEST_F(TracedEntryTest, AnEntryThatAppearsAfterTheFirstLookIsRefusedByTheOpen) {
  for (const StandIn standIn : {StandIn::LinkToOutsideFile, StandIn::DanglingLink, StandIn::Fifo,
                                StandIn::Socket, StandIn::Directory}) {
    SCOPED_TRACE(testing::standInName(standIn));
    const EntryLayout layout;
    layout.lay(databaseImage(false), "INDEX.CED", standIn);
    testing::TreeImage expected = layout.tree();

    const testing::ProgramResult result =
        runGuarded(layout.db(), traced({"-P", "INDEX.CED", "-e", "trace=newfstatat", "-e",
                                        "inject=newfstatat:error=ENOENT:when=1"}));

    ASSERT_NE(result.exitStatus, KilledExitStatus) << "the program blocked";
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "");
    expected["db/CE-SORT.ERR"] = {'f', madeLogMode(true), logRecord(2, 851)};
    EXPECT_EQ(testing::describeTreeDifference(expected, layout.tree()), "");
  }
}

// The removal of a stale work file is made to report success without
// removing it, as if a link appeared under the name again: the exclusive
// creation must fail rather than write through the link.
TEST_F(TracedEntryTest, AWorkFileNameThatIsTakenAgainFailsTheCreation) {
  const EntryLayout layout;
  const DirectoryImage image = databaseImage(false);
  layout.lay(image, "REVIEW.TMP", StandIn::LinkToOutsideFile);
  testing::TreeImage expected = layout.tree();

  const testing::ProgramResult result =
      runGuarded(layout.db(), traced({"-P", "REVIEW.TMP", "-e", "trace=unlinkat", "-e",
                                      "inject=unlinkat:retval=0:when=1"}));

  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "");
  // The link was never the run's: the trap, which removes only what its run
  // created, leaves it, and its file.
  expected["db/CE-SORT.ERR"] = {'f', madeLogMode(true), logRecord(2, 880)};
  EXPECT_EQ(testing::describeTreeDifference(expected, layout.tree()), "");
}

}  // namespace
}  // namespace cesort::e2e

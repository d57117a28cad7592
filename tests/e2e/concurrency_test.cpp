// Runs that overlap and other processes at work in the same directory, on the
// real program: one run at a time, a database never sorted twice nor
// scrambled, a change made by another process never lost, and every failure
// record kept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/database_oracle.h"
#include "support/process_probe.h"
#include "support/run_program.h"
#include "support/temp_directory.h"

namespace cesort::e2e {
namespace {

using testing::DirectoryImage;
using testing::logRecord;
using namespace std::chrono_literals;

constexpr const char* Strace = "/usr/bin/strace";

// 5000 reviews in reverse title order, with a latest list of ten slots.
const DirectoryImage& reversedDatabase() {
  static const DirectoryImage image = [] {
    std::vector<std::string> titles;
    for (int n = 5000; n >= 1; --n) titles.push_back("Title " + std::to_string(100000 + n));
    DirectoryImage made = testing::database(titles);
    std::string latest;
    for (int slot = 1; slot <= 10; ++slot) {
      latest += testing::slot("entry " + std::to_string(slot), testing::entryNumber(slot * 450));
    }
    made["LATEST.CED"] = latest;
    return made;
  }();
  return image;
}
// Rounds of two and of five runs started together, at seeded offsets of up
// to 60 ms: whichever order they come in, the database ends sorted once,
// the latest list renumbered once, and every run exits 0. In the last
// round the first run is slowed at each flush, so that the others surely
// wait for it.
TEST(OverlapTest, RunsStartedTogetherSortTheDatabaseOnce) {
  const testing::TempDirectory directory;
  const DirectoryImage expected = testing::expectedAfterRun(reversedDatabase());
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> offset(0, 60000);

  struct Round {
    int runs;
    bool slowFirst;
  };
  std::vector<Round> rounds;
  for (int i = 0; i < 5; ++i) rounds.push_back({2, false});
  for (int i = 0; i < 5; ++i) rounds.push_back({5, false});
  if (!testing::straceUnavailable()) rounds.push_back({5, true});

  for (std::size_t r = 0; r < rounds.size(); ++r) {
    SCOPED_TRACE("round " + std::to_string(r + 1) + " of " + std::to_string(rounds[r].runs));
    testing::resetDirectory(directory.path(), reversedDatabase());
    std::vector<pid_t> runs;
    for (int i = 0; i < rounds[r].runs; ++i) {
      std::vector<std::string> command = {CE_SORT_BINARY};
      if (i == 0 && rounds[r].slowFirst) {
        command = {Strace,        "-f", "-o", "/dev/null", "-e", "inject=fsync:delay_enter=100000",
                   CE_SORT_BINARY};
      }
      runs.push_back(testing::startProgram(directory.path(), command, {},
                                           std::chrono::microseconds(i == 0 ? 0 : offset(random))));
    }
    for (pid_t run : runs) EXPECT_EQ(testing::exitStatusOf(run), 0);
    EXPECT_EQ(testing::describeDifference(expected, testing::readDirectory(directory.path())), "");
  }
}

// A run that finds the lock held waits for it, then gives up: its own code,
// logged, the database and the lock file untouched. So too for a lock file
// without permission bits, as an earlier version of the program made it,
// while that version's run holds it: root, who may open it, waits for its
// lock like any other and replaces it only once it holds that lock (which
// LockFileInPlaceTest shows).
TEST(OverlapTest, ARunThatCannotGetTheLockInTimeTouchesNothing) {
  struct Case {
    const char* name;
    unsigned lockMode;
  };
  for (const Case c : {Case{"held by another", 0600}, Case{"held by an earlier version", 0}}) {
    SCOPED_TRACE(c.name);
    // The last case: only root may open a file without bits.
    if (c.lockMode == 0 && geteuid() != 0)
      GTEST_SKIP() << "needs root to open a lock file without bits";
    const testing::TempDirectory directory;
    DirectoryImage before = testing::database({"Delta", "Alpha"});
    before["REVIEW.TMP"] = "another run's work file";
    before["CE-SORT.LCK"] = "";
    testing::writeDirectory(directory.path(), before);
    std::filesystem::permissions(directory.path() / "CE-SORT.LCK",
                                 std::filesystem::perms(c.lockMode));
    struct stat lock {};
    ASSERT_EQ(lstat((directory.path() / "CE-SORT.LCK").c_str(), &lock), 0);
    const int held = open((directory.path() / "CE-SORT.LCK").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const testing::ProgramResult result = testing::runProgram(CE_SORT_BINARY, {}, directory.path());
    close(held);
    EXPECT_EQ(result.exitStatus, 1);
    DirectoryImage expected = before;
    expected["CE-SORT.ERR"] = logRecord(12, 840);
    EXPECT_EQ(testing::describeDifference(expected, testing::readDirectory(directory.path())), "");
    struct stat after {};
    ASSERT_EQ(lstat((directory.path() / "CE-SORT.LCK").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, lock.st_ino);
    EXPECT_EQ(after.st_mode & 07777, c.lockMode);
  }
}

// Many runs failing at once each leave their record; none overwrites
// another's.
TEST(OverlapTest, RunsFailingTogetherEachLeaveTheirRecord) {
  const testing::TempDirectory directory;
  testing::writeDirectory(directory.path(), testing::database({"Delta", "Alpha"}));
  std::filesystem::remove(directory.path() / "INDEX.CED");
  std::filesystem::create_directory(directory.path() / "INDEX.CED");
  constexpr int Runs = 40;
  std::vector<pid_t> runs;
  for (int i = 0; i < Runs; ++i)
    runs.push_back(testing::startProgram(directory.path(), {CE_SORT_BINARY}));
  for (pid_t run : runs) EXPECT_EQ(testing::exitStatusOf(run), 1);
  std::string log;
  for (int i = 0; i < Runs; ++i) log += logRecord(2, 851);
  EXPECT_EQ(directory.read("CE-SORT.ERR"), log);
}
// Whether the process has the named file open.
// Another process appends a review while the run works: the run is stopped
// as it opens the latest list, after the load and the copy and before the
// commit, the review is appended, and the run goes on. It must refuse to
// replace the database, which keeps the new review.
TEST(ChangedDatabaseTest, AReviewAppendedDuringTheRunIsKept) {
  if (const auto why = testing::straceUnavailable()) GTEST_SKIP() << *why;
  const testing::TempDirectory directory;
  const DirectoryImage before = reversedDatabase();
  testing::writeDirectory(directory.path(), before);
  // LATEST.CED is opened once, after the titles are loaded and the reviews
  // copied, before the commit; strace matches the name as the program
  // passes it.
  const pid_t tracer = testing::startProgram(
      directory.path(), {Strace, "-f", "-o", "/dev/null", "-P", "LATEST.CED", "-e", "trace=openat",
                         "-e", "inject=openat:signal=SIGSTOP:when=1", CE_SORT_BINARY});

  pid_t program = 0;
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (std::chrono::steady_clock::now() < deadline) {
    // The tracer's child stops on its way to becoming the program too; only
    // the stop with the latest list open counts.
    program = testing::onlyChildOf(tracer);
    const char state = program > 0 ? testing::processState(program) : '?';
    if ((state == 'T' || state == 't') && testing::hasOpen(program, "LATEST.CED")) break;
    program = 0;
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_GT(program, 0) << "the run never stopped at the latest list";
  const std::string appended = testing::review(5001);
  {
    std::ofstream review(directory.path() / "REVIEW.CED", std::ios::binary | std::ios::app);
    review.write(appended.data(), static_cast<std::streamsize>(appended.size()));
  }
  testing::continueUntilGone(program);
  EXPECT_EQ(testing::exitStatusOf(tracer), 1);

  DirectoryImage expected = before;
  expected["REVIEW.CED"] += appended;
  expected["CE-SORT.ERR"] = logRecord(14, 881);
  EXPECT_EQ(testing::describeDifference(expected, testing::readDirectory(directory.path())), "");
}

}  // namespace
}  // namespace cesort::e2e

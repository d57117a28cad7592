// The real program on a database whose reviews lie scattered, so that the
// review work file is written in large windows, each filled by a few long
// reads over the whole review file: a write or read that fails there is
// logged as in any run and leaves the database as it was, and a run killed at
// one of those writes leaves the next run the database to sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/database_builders.h"
#include "support/database_oracle.h"
#include "support/process_probe.h"
#include "support/run_program.h"
#include "support/temp_directory.h"

namespace cesort::e2e {
namespace {

using testing::DirectoryImage;

constexpr const char* Strace = "/usr/bin/strace";

// 3000 reviews in no order: the sweep of a window takes them from all over
// the review file, so the windows are large, two of them.
DirectoryImage scatteredDatabase() {
  std::vector<std::string> titles;
  for (int n = 0; n < 3000; ++n) titles.push_back("Title " + std::to_string(100000 + n));
  std::mt19937_64 random(12);
  std::shuffle(titles.begin(), titles.end(), random);
  DirectoryImage image = testing::database(titles);
  image["LATEST.CED"] = testing::slot("newest", testing::entryNumber(17)) +
                        testing::slot("older", testing::entryNumber(2999));
  return image;
}

std::vector<std::string> environment() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {"TERM=xterm", std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0"};
}

testing::ProgramResult traced(const testing::TempDirectory& directory,
                              std::vector<std::string> options) {
  std::vector<std::string> arguments = {"--quiet=all", "-f"};
  if (std::find(options.begin(), options.end(), "-o") == options.end()) {
    arguments.insert(arguments.end(), {"-o", "/dev/null"});
  }
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.insert(arguments.end(), {"--", CE_SORT_BINARY});
  return testing::runProgram(Strace, arguments, directory.path(), environment());
}

class ScatteredCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = testing::straceUnavailable()) GTEST_SKIP() << *why;
    testing::writeDirectory(directory.path(), before);
  }

  std::string path(const std::string& name) const {
    return (std::filesystem::canonical(directory.path()) / name).string();
  }

  const testing::TempDirectory directory;
  const DirectoryImage before = scatteredDatabase();
  const DirectoryImage after = testing::expectedAfterRun(before);
};

TEST_F(ScatteredCopyTest, AFailureWhileAWindowIsWrittenIsLoggedAndChangesNothing) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> faults = {
      {"the second window's write finds the disk full",
       {"-P", path("REVIEW.TMP"), "-e", "trace=pwrite64", "-e",
        "inject=pwrite64:error=ENOSPC:when=2"}},
      {"a read of the review file fails after the first window is written",
       {"-P", path("REVIEW.CED"), "-e", "trace=pread64,preadv", "-e",
        "inject=pread64,preadv:error=EIO:when=4"}},
  };
  const std::vector<std::string> records = {testing::logRecord(4, 880), testing::logRecord(3, 880)};
  std::string log;
  for (std::size_t i = 0; i < faults.size(); ++i) {
    SCOPED_TRACE(faults[i].first);
    testing::writeDirectory(directory.path(), before);
    const testing::ProgramResult run = traced(directory, faults[i].second);
    log += records[i];
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "");
    DirectoryImage expected = before;
    expected["CE-SORT.ERR"] = log;
    EXPECT_EQ(testing::describeDifference(expected, testing::readDirectory(directory.path())), "");
  }
}

TEST_F(ScatteredCopyTest, ARunKilledAtAWindowsWriteLeavesTheNextTheDatabaseToSort) {
  for (const int nth : {1, 2}) {
    SCOPED_TRACE("killed at the write of window " + std::to_string(nth));
    testing::writeDirectory(directory.path(), before);
    const testing::ProgramResult cut =
        traced(directory, {"-P", path("REVIEW.TMP"), "-e", "trace=pwrite64", "-e",
                           "inject=pwrite64:signal=SIGKILL:when=" + std::to_string(nth)});
    EXPECT_NE(cut.exitStatus, 0);
    const testing::ProgramResult next =
        testing::runProgram(CE_SORT_BINARY, {}, directory.path(), environment());
    EXPECT_EQ(next.exitStatus, 0) << next.err;
    EXPECT_EQ(testing::describeDifference(after, testing::readDirectory(directory.path())), "");
  }
}

}  // namespace
}  // namespace cesort::e2e

// Stop requests sent to the real program at pinned points, each delivered
// by strace at the nth call of a chosen system call: while the program waits
// for a lock another process holds, before its commit, inside it, and in
// its last closes, after its last look at its safe places. The
// program ends by the signal itself; before the commit it leaves the
// directory exactly as it was, inside it the commit ends first; it logs
// nothing either way, and with -v says what it did.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/database_builders.h"
#include "support/database_oracle.h"
#include "support/named_case.h"
#include "support/process_probe.h"
#include "support/run_program.h"
#include "support/temp_directory.h"

namespace cesort {
namespace {

using testing::DirectoryImage;

constexpr const char* LockName = "CE-SORT.LCK";

struct StopCase : testing::NamedCase {
  int signal;
  // How strace delivers it.
  std::vector<std::string> injection;
  // Whether another process holds the lock meanwhile.
  bool lockHeld;
  // Whether the database is sorted afterwards; else it is as it was.
  bool sorted;
  std::string line;
  // Whether the lock file an earlier run made is there, which the run opens
  // by its name.
  bool lockKept = false;
  // Whether the injection's file (-P) is named as a descriptor's path is,
  // whole, in the directory: the form strace matches a close by.
  bool byDescriptor = false;
};

void PrintTo(const StopCase& stopCase, std::ostream* out) { *out << stopCase.name; }

std::vector<std::string> atNth(const std::string& call, int signal, int nth) {
  return {"-e", "trace=" + call, "-e",
          "inject=" + call + ":signal=" + std::to_string(signal) + ":when=" + std::to_string(nth)};
}

std::vector<std::string> onFile(const std::string& name, std::vector<std::string> injection) {
  injection.insert(injection.begin(), {"-P", name});
  return injection;
}

const std::string Unchanged = "stopped on request: nothing changed";
const std::string Sorted = "sorted 50 reviews; latest list: 1 slot re-pointed";
const std::string SortedThenStopped = Sorted + "; then stopped on request";

const StopCase StopCases[] = {
    // The third try of the lock, well inside the first part of the wait.
    {"AnInterruptInTheLockWait", SIGINT, atNth("flock", SIGINT, 3), true, false, Unchanged},
    {"ATerminationInTheLockWait", SIGTERM, atNth("flock", SIGTERM, 3), true, false, Unchanged},
    {"AHangupAsTheTitleFileIsOpened", SIGHUP, onFile("TITLE.CED", atNth("openat", SIGHUP, 1)),
     false, false, Unchanged},
    // The three work files written, the latest list's made: they all go
    // again.
    {"ATerminationAsTheLatestListsWorkFileIsMade", SIGTERM,
     onFile("CE-SORT.LST", atNth("openat", SIGTERM, 1)), false, false, Unchanged},
    // Between the second and the third rename of the commit.
    {"AnInterruptInsideTheCommit", SIGINT, atNth("renameat", SIGINT, 2), false, true,
     SortedThenStopped},
    {"ATerminationInsideTheCommit", SIGTERM, atNth("renameat", SIGTERM, 2), false, true,
     SortedThenStopped},
    // The run's work done, its lock file closed: the run's last look comes
    // after that close.
    {"AnInterruptAsTheLockFileIsClosed", SIGINT, onFile(LockName, atNth("close", SIGINT, 1)), false,
     true, SortedThenStopped, true, true},
    // The very last close, the directory's, after the run and its line:
    // the program looks for a request once more after it.
    {"AnInterruptAsTheDirectoryIsClosed", SIGINT, onFile(".", atNth("close", SIGINT, 1)), false,
     true, Sorted, false, true},
    {"AHangupAsTheDirectoryIsClosed", SIGHUP, onFile(".", atNth("close", SIGHUP, 1)), false, true,
     Sorted, true, true},
};

class StopRequestTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopRequestTest, EndsTheProgramByItsSignalBeforeOrAfterTheCommit) {
  if (const auto why = testing::straceUnavailable()) GTEST_SKIP() << *why;
  const StopCase& c = GetParam();
  testing::TempDirectory dir;
  std::vector<std::string> titles;
  for (int n = 1; n <= 50; ++n) titles.push_back("Title " + std::to_string(1000 - n));
  DirectoryImage before = testing::database(titles);
  before["LATEST.CED"] = testing::slot("newest", testing::entryNumber(50));
  testing::writeDirectory(dir.path(), before);

  // Another process's lock: the lock file in place, the run's user's, and
  // locked.
  if (c.lockKept) dir.write(LockName, "", 0600);
  int held = -1;
  if (c.lockHeld) {
    dir.write(LockName, "", 0600);
    held = ::open((dir.path() / LockName).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
  }

  std::vector<std::string> injection = c.injection;
  if (c.byDescriptor) {
    const std::filesystem::path path = std::filesystem::canonical(dir.path());
    const auto file = std::find(injection.begin(), injection.end(), "-P") + 1;
    ASSERT_LT(file, injection.end());
    *file = (*file == "." ? path : path / *file).string();
  }
  std::vector<std::string> arguments = {"--quiet=all", "-f", "-o", "/dev/null"};
  arguments.insert(arguments.end(), injection.begin(), injection.end());
  arguments.insert(arguments.end(), {"--", CE_SORT_BINARY, "-v"});
  const char* asan = std::getenv("ASAN_OPTIONS");
  const testing::ProgramResult result =
      testing::runProgram(testing::StracePath, arguments, dir.path(),
                          {std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0"});

  EXPECT_EQ(result.signal, c.signal) << result.err;
  EXPECT_EQ(result.exitStatus, 128 + c.signal);
  EXPECT_TRUE(result.out.ends_with("\n" + c.line + "\n")) << result.out;
  EXPECT_EQ(result.err, "");
  DirectoryImage expected = c.sorted ? testing::expectedAfterRun(before) : before;
  if (c.lockHeld || c.lockKept) expected[LockName] = "";
  EXPECT_EQ(testing::describeDifference(expected, testing::readDirectory(dir.path())), "");
  if (held >= 0) ::close(held);
}

INSTANTIATE_TEST_SUITE_P(Points, StopRequestTest, ::testing::ValuesIn(StopCases),
                         testing::caseName<StopCase>);

}  // namespace
}  // namespace cesort

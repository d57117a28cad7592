// A signal from outside sent while the database files are being replaced
// does not cut the run short: the run ends as it would have, every file
// wholly in its new order. The four stop requests are caught, not deferred
// (stop_request_test.cpp); the signals that report a fault of the program
// itself are left as they are.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/database_builders.h"
#include "support/database_oracle.h"
#include "support/file_lists.h"
#include "support/process_probe.h"
#include "support/run_program.h"
#include "support/temp_directory.h"

namespace cesort {
namespace {

using namespace std::chrono_literals;

std::string title(int n) { return testing::title("Title " + std::to_string(1000 - n)); }

// The signals whose default action ends a process, sent from outside, but
// for the stop requests: the classic ones, the processor time limit's and
// every real-time signal.
std::vector<int> deferredSignals() {
  std::vector<int> signals = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                              SIGPROF, SIGIO,   SIGPWR,  SIGXCPU};
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
  return signals;
}
// The signals that report a fault of the program itself.
constexpr int FaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
// The stop requests.
constexpr int StopRequests[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// A signal mask line of /proc/PID/status ("SigBlk:", "SigIgn:") as bits.
std::uint64_t signalMask(pid_t process, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::stoull(line.substr(field.size()), nullptr, 16);
  }
  return 0;
}

bool inMask(std::uint64_t mask, int signal) { return (mask >> (signal - 1)) & 1U; }

// Between two replacements of its commit, the run holds every deferred
// signal blocked, the fault signals and stop requests not; sent all of them
// there, it ends as it would have: the database sorted, nothing logged.
TEST(InterruptTest, SignalsBetweenTwoReplacementsWaitForTheRunToEnd) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  testing::TempDirectory dir;
  std::string reviews, indexes, titles;
  for (int n = 1; n <= 50; ++n) {
    std::string review = "review " + std::to_string(n);
    review.resize(1199, '.');
    std::string index = std::to_string(n);
    index.resize(12, '-');
    reviews += review;
    indexes += index;
    titles += title(n);
  }
  dir.write("REVIEW.CED", reviews);
  dir.write("INDEX.CED", indexes);
  dir.write("TITLE.CED", titles);

  // Stopped as it enters its second rename, the run sits between two
  // replacements for as long as the test needs: the signals reach it there.
  const pid_t tracer = testing::startProgram(
      dir.path(), {"/usr/bin/strace", "-f", "-o", "/dev/null", "-e", "trace=renameat", "-e",
                   "inject=renameat:signal=SIGSTOP:when=2", CE_SORT_BINARY});
  ASSERT_GT(tracer, 0);

  // The deadline only guards against a run that never stops.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  bool between = false;
  pid_t program = 0;
  while (!between && std::chrono::steady_clock::now() < deadline) {
    program = testing::onlyChildOf(tracer);
    const char state = program > 0 ? testing::processState(program) : '?';
    between = (state == 'T' || state == 't') && !dir.read("REVIEW.TMP") &&
              dir.read("TITLE.TMP").has_value();
    if (!between) std::this_thread::sleep_for(1ms);
  }
  std::uint64_t blocked = 0;
  std::uint64_t ignored = 0;
  std::uint64_t caught = 0;
  if (between && program > 0) {
    blocked = signalMask(program, "SigBlk:");
    ignored = signalMask(program, "SigIgn:");
    caught = signalMask(program, "SigCgt:");
    for (int signal : deferredSignals()) kill(program, signal);
  }

  if (program > 0) testing::continueUntilGone(program);
  int status = 0;
  ASSERT_EQ(waitpid(tracer, &status, 0), tracer);
  ASSERT_TRUE(between) << "the run was never seen between two replacements";
  ASSERT_GT(program, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "the program was killed";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (int signal : deferredSignals()) EXPECT_TRUE(inMask(blocked, signal)) << strsignal(signal);
  for (int signal : FaultSignals) EXPECT_FALSE(inMask(blocked, signal)) << strsignal(signal);
  for (int signal : StopRequests) {
    EXPECT_FALSE(inMask(blocked, signal)) << strsignal(signal);
    EXPECT_TRUE(inMask(caught, signal)) << strsignal(signal);
  }
  EXPECT_TRUE(inMask(ignored, SIGXFSZ));

  std::string sortedTitles;
  for (int n = 50; n >= 1; --n) sortedTitles += title(n);
  EXPECT_EQ(dir.read("TITLE.CED"), sortedTitles);
  const std::string newReviews = dir.read("REVIEW.CED").value_or("");
  ASSERT_EQ(newReviews.size(), reviews.size());
  EXPECT_EQ(newReviews.substr(0, 9), "review 50");
  EXPECT_EQ(dir.read("INDEX.CED")->substr(0, 2), "50");
  for (const std::string& name : testing::TransientFiles) EXPECT_FALSE(dir.read(name)) << name;
  EXPECT_FALSE(dir.read("CE-SORT.ERR"));
}

// The run is stopped right after its second rename, inside its commit, and
// is sent the processor time limit's signal (as a limit like `ulimit -t`
// sends it) and real-time signals; once it goes on, it ends as it would
// have ended: the database sorted byte for byte, nothing logged.
TEST(InterruptTest, ACpuLimitAndRealTimeSignalsWaitForTheEndOfAStoppedRun) {
  if (const auto why = testing::straceUnavailable()) GTEST_SKIP() << *why;
  testing::TempDirectory dir;
  std::vector<std::string> titles;
  for (int n = 1; n <= 50; ++n) titles.push_back("Title " + std::to_string(1000 - n));
  const testing::DirectoryImage before = testing::database(titles);
  testing::writeDirectory(dir.path(), before);

  const pid_t tracer = testing::startProgram(
      dir.path(), {testing::StracePath, "-f", "-o", "/dev/null", "-e", "trace=renameat", "-e",
                   "inject=renameat:signal=SIGSTOP:when=2", CE_SORT_BINARY});
  ASSERT_GT(tracer, 0);

  // Stopped with the review and index files replaced, the title file not.
  pid_t program = 0;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    program = testing::onlyChildOf(tracer);
    const char state = program > 0 ? testing::processState(program) : '?';
    if ((state == 'T' || state == 't') && !dir.read("INDEX.TMP") && dir.read("TITLE.TMP")) break;
    program = 0;
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_GT(program, 0) << "the run never stopped between two replacements";
  for (const int signal : {SIGXCPU, SIGRTMIN, SIGRTMIN + 3, SIGRTMAX}) {
    EXPECT_EQ(kill(program, signal), 0) << strsignal(signal);
  }

  if (program > 0) testing::continueUntilGone(program);
  int status = 0;
  ASSERT_EQ(waitpid(tracer, &status, 0), tracer);
  ASSERT_TRUE(WIFEXITED(status)) << "the program was killed";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(testing::describeDifference(testing::expectedAfterRun(before),
                                        testing::readDirectory(dir.path())),
            "");
}

// Each signal sent by strace as the second rename of the commit is made: the
// run ends as it would have ended, sorted, nothing logged.
TEST(InterruptTest, ASignalSentInsideTheCommitWaitsForTheRunToEnd) {
  if (const auto why = testing::straceUnavailable()) GTEST_SKIP() << *why;
  std::vector<std::string> titles;
  for (int n = 1; n <= 50; ++n) titles.push_back("Title " + std::to_string(1000 - n));
  const testing::DirectoryImage before = testing::database(titles);
  std::vector<int> signals = {SIGUSR1, SIGPWR, SIGXCPU, SIGRTMIN, SIGRTMAX};
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
  for (const int signal : signals) {
    SCOPED_TRACE(strsignal(signal));
    testing::TempDirectory dir;
    testing::writeDirectory(dir.path(), before);
    const testing::ProgramResult result = testing::runProgram(
        testing::StracePath,
        {"--quiet=all", "-f", "-o", "/dev/null", "-e", "trace=renameat", "-e",
         "inject=renameat:signal=" + std::to_string(signal) + ":when=2", "--", CE_SORT_BINARY},
        dir.path(), {"ASAN_OPTIONS=detect_leaks=0"});
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(testing::describeDifference(testing::expectedAfterRun(before),
                                          testing::readDirectory(dir.path())),
              "");
  }
}

}  // namespace
}  // namespace cesort

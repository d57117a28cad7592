// The stop requests of the process, each case in a child process of its own
// (the handlers and the signal mask are the whole process's): the four are
// noted, the first kept; one ignored from the start stays ignored; the other
// signals that would end the process stay deferred; the real file system's
// wait for a held lock is given up at a request; and the process ends by the
// request's signal.
#include "platform/stop_requests.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "base/run_state.h"
#include "platform/clock.h"
#include "platform/posix/posix_file_system.h"
#include "records/database_lock.h"
#include "support/temp_directory.h"

namespace cesort::platform {
namespace {

// Runs work in a child process and returns how it ended: its exit code, or
// 128 + the signal that ended it.
// A child ended by SIGQUIT leaves no core file.
int inChild(const std::function<int()>& work) {
  const pid_t child = fork();
  if (child == 0) {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    _exit(work());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool blocked(int signal) {
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, signal) == 1;
}

TEST(StopRequestsTest, TheFirstOfTheFourIsNotedAndTheProcessEndsByIt) {
  for (const int request : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(request));
    const int ended = inChild([request] {
      watchStopRequests();
      if (stopRequest() != 0 || blocked(request)) return 1;
      ::raise(request);
      ::raise(request == SIGTERM ? SIGINT : SIGTERM);
      if (stopRequest() != request) return 2;
      endByStopRequest(stopRequest());
    });
    EXPECT_EQ(ended, 128 + request);
  }
}

TEST(StopRequestsTest, AnIgnoredRequestStaysIgnoredAndTheOtherSignalsStayDeferred) {
  EXPECT_EQ(inChild([] {
              ::signal(SIGHUP, SIG_IGN);
              watchStopRequests();
              ::raise(SIGHUP);
              if (stopRequest() != 0) return 1;
              for (const int signal : {SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGRTMIN, SIGRTMAX}) {
                if (!blocked(signal)) return 2;
              }
              for (const int signal : {SIGINT, SIGTERM, SIGQUIT, SIGSEGV, SIGABRT}) {
                if (blocked(signal)) return 3;
              }
              ::raise(SIGUSR1);
              return 0;
            }),
            0);
}

// Another process holds the lock; a request that came before the wait
// gives it up at once: the take returns false, and never fails for the wait.
TEST(StopRequestsTest, TheRealLockWaitIsGivenUp) {
  testing::TempDirectory directory;
  PosixFileSystem holder(directory.path().string());
  const FileHandle held = holder.publishLockFile("CE-SORT.LCK", "CE-SORT.LKN", "REVIEW.CED", false);
  const int ended = inChild([&] {
    watchStopRequests();
    ::raise(SIGTERM);
    PosixFileSystem waiting(directory.path().string());
    records::DatabaseLock lock(waiting, steadyClock(), stopRequest);
    base::RunState state;
    if (lock.take(std::chrono::seconds(5), state)) return 1;
    endByStopRequest(stopRequest());
  });
  EXPECT_EQ(ended, 128 + SIGTERM);
  holder.close(held);
}

}  // namespace
}  // namespace cesort::platform

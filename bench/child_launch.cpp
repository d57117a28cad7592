// ce_sort_bench_launch DIRECTORY PROGRAM [ARGUMENT...]: runs PROGRAM (a path)
// once with the arguments given, with DIRECTORY as its working directory and
// standard input and output on /dev/null, and prints one line on standard
// output:
//   <wall time in ns> <peak resident set in KiB> <exit status>
// The wall time runs from just before the fork to the return of wait4; the
// peak is the child's ru_maxrss from wait4; the exit status is 128 + the signal
// number when a signal ended the child, 127 when it could not be started.
//
// The benchmark starts every timed run through this small program instead of
// forking itself, because of how Linux counts ru_maxrss: a child is charged
// with the resident set it had when it was forked (or, after vfork, the
// parent's peak), and that stays its peak when the program it executes stays
// smaller. Forked from this small program, that floor is about 1 MiB, whatever
// size the benchmark has grown to.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace {

std::int64_t monotonicNanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: ce_sort_bench_launch DIRECTORY PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  const char* const directory = argv[1];
  char* const* const command = argv + 2;

  const std::int64_t start = monotonicNanoseconds();
  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("ce_sort_bench_launch: fork");
    return 1;
  }
  if (child == 0) {
    // Only async-signal-safe calls between fork and exec.
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::dup2(null, STDIN_FILENO) < 0 || ::dup2(null, STDOUT_FILENO) < 0 ||
        ::chdir(directory) != 0) {
      ::_exit(127);
    }
    ::execv(command[0], command);
    ::_exit(127);
  }

  int status = 0;
  rusage usage{};
  pid_t ended = 0;
  do {
    ended = ::wait4(child, &status, 0, &usage);
  } while (ended < 0 && errno == EINTR);
  const std::int64_t end = monotonicNanoseconds();
  if (ended != child) {
    std::perror("ce_sort_bench_launch: wait4");
    return 1;
  }

  const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("%lld %ld %d\n", static_cast<long long>(end - start), usage.ru_maxrss, exitStatus);
  return 0;
}

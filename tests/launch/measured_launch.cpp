// ce_sort_measured_launch ADDRESS_SPACE DIRECTORY PROGRAM [ARGUMENT...]: runs
// PROGRAM (a path) once with the arguments given, in DIRECTORY, standard
// input, output and error on /dev/null, its address space limited to
// ADDRESS_SPACE bytes (RLIMIT_AS; 0 for no limit), and prints one line on
// standard output:
//   <peak resident set in KiB> <exit status>
// The peak is the child's ru_maxrss from wait4; the exit status is 128 + the
// signal number when a signal ended the child, 127 when it could not limit
// itself or start. It exits 1, printing nothing, when it cannot fork or wait.
//
// The tests measure a program through this small one because of how Linux
// counts ru_maxrss: a child is charged with the resident set it had when it
// was forked (after vfork, the parent's peak), and that stays its peak when
// the program it executes is smaller. Forked from a test process of tens of
// MiB, every program would measure as that; forked from this one, the floor
// is about 1 MiB.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: ce_sort_measured_launch ADDRESS_SPACE DIRECTORY PROGRAM [ARGUMENT...]\n",
               stderr);
    return 2;
  }
  const unsigned long long addressSpace = std::strtoull(argv[1], nullptr, 10);
  const char* const directory = argv[2];
  char* const* const command = argv + 3;

  const pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) {
    // Only async-signal-safe calls between fork and exec.
    const int null = ::open("/dev/null", O_RDWR);
    const rlimit limit{addressSpace, addressSpace};
    if (null < 0 || ::dup2(null, STDIN_FILENO) < 0 || ::dup2(null, STDOUT_FILENO) < 0 ||
        ::dup2(null, STDERR_FILENO) < 0 || ::chdir(directory) != 0 ||
        (addressSpace != 0 && ::setrlimit(RLIMIT_AS, &limit) != 0)) {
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
  if (ended != child) return 1;
  const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("%ld %d\n", usage.ru_maxrss, exitStatus);
  return 0;
}

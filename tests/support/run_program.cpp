/*
 * Starts programs as child processes and turns how they end into a shell-style status. runProgram
 * forks with three pipes: two carry the program's output, and the third tells the parent whether
 * the exec worked. It then reads the output to its end and only afterwards collects the exit
 * status. runMeasured goes through runProgram too, but runs a launcher and parses the figures it
 * prints. startProgram returns without waiting, which leaves the child to be collected by
 * exitStatusOf.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

extern char** environ;

namespace cesort::testing {
namespace {

// The error number is a parameter because it may come from the child through the status pipe, not
// from this process's errno.
[[noreturn]] void fail(const std::string& what, int error) {
  throw std::runtime_error(what + ": " + std::generic_category().message(error));
}

// Owns both ends; -1 marks an end already closed, so closing twice does nothing. After a fork each
// process holds its own copies and must close those it does not use. Close-on-exec keeps the ends
// themselves out of the started program.
struct Pipe {
  int read = -1;
  int write = -1;

  Pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) fail("cannot make a pipe", errno);
    read = ends[0];
    write = ends[1];
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  void closeRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void closeWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

// An entry without '=' is its own name: find gives npos, and substr then takes the whole text.
std::string variableName(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// With A=1 and B=2 in this process and A=3 in extra, the result is B=2, A=3. Inherited entries of
// a replaced name are dropped, so the program does not see two values for it.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable(*entry);
    bool replaced = false;
    for (const std::string& added : extra) {
      if (variableName(added) == variableName(variable)) replaced = true;
    }
    if (!replaced) result.push_back(variable);
  }
  result.insert(result.end(), extra.begin(), extra.end());
  return result;
}

// The pointers lead into the strings, which must outlive them and stay unchanged until the exec.
// The closing null is how execve finds the end of the list.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& text : strings) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// In the child between fork and exec only async-signal-safe calls are made.
[[noreturn]] void becomeProgram(const char* path, char* const* argv, char* const* envp,
                                const char* directory, const Pipe& out, const Pipe& err,
                                const Pipe& status) {
  int error = 0;
  // Blocked and ignored signals stay so across an exec, so both are reset here to keep the test
  // process's settings from the program.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGPIPE, SIG_DFL);
  const int input = ::open("/dev/null", O_RDONLY);
  // Copies made by dup2 do not carry close-on-exec, so descriptors 0, 1 and 2 survive the exec
  // while the pipe ends behind them close.
  if (::chdir(directory) != 0 || input < 0 || ::dup2(input, STDIN_FILENO) < 0 ||
      ::dup2(out.write, STDOUT_FILENO) < 0 || ::dup2(err.write, STDERR_FILENO) < 0) {
    error = errno;
  } else {
    ::execve(path, argv, envp);
    // Reached only when the exec failed, since a successful one does not return.
    error = errno;
  }
  [[maybe_unused]] const ssize_t ignored = ::write(status.write, &error, sizeof error);
  ::_exit(127);
}

// The child's exit status as a shell gives it, and the signal that ended it
// (0 when it exited) in signal.
int waitFor(pid_t child, int& signal) {
  // A program killed by signal 9 gives 137 with signal 9; one that exits with code 137 gives 137
  // with signal 0.
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) fail("cannot wait for the program", errno);
  }
  signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// Reads both pipes to their ends, whichever has data, so that a program
// filling one while the other is not read cannot stall.
void drain(Pipe& out, Pipe& err, ProgramResult& result) {
  char buffer[65536];
  while (out.read >= 0 || err.read >= 0) {
    // A closed pipe has descriptor -1, which poll skips, leaving its revents 0.
    pollfd watched[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      fail("cannot poll the program's output", errno);
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up alone also sets revents; the read then returns 0 and the pipe is closed, which
      // is what ends the loop.
      if (watched[i].fd < 0 || watched[i].revents == 0) continue;
      Pipe& pipe = i == 0 ? out : err;
      std::string& text = i == 0 ? result.out : result.err;
      const ssize_t got = ::read(pipe.read, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) fail("cannot read the program's output", errno);
      if (got == 0) {
        pipe.closeRead();
      } else {
        text.append(buffer, static_cast<std::size_t>(got));
      }
    }
  }
}

}  // namespace

ProgramResult runProgram(const std::string& binary, const std::vector<std::string>& arguments,
                         const std::filesystem::path& workingDirectory,
                         const std::vector<std::string>& extraEnvironment) {
  // Made before the fork: the child may not allocate.
  std::string path = std::filesystem::absolute(binary).string();
  // The program sees the name as the caller gave it in argv[0], while the exec uses the absolute
  // path, because the child changes directory first.
  std::vector<std::string> argumentStrings{binary};
  argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environmentStrings = environmentWith(extraEnvironment);
  const std::vector<char*> argv = pointersTo(argumentStrings);
  const std::vector<char*> envp = pointersTo(environmentStrings);
  const std::string directory = workingDirectory.string();

  Pipe out;
  Pipe err;
  Pipe status;
  const pid_t child = ::fork();
  if (child < 0) fail("cannot fork", errno);
  if (child == 0) {
    becomeProgram(path.c_str(), argv.data(), envp.data(), directory.c_str(), out, err, status);
  }
  // While the parent held a write end open, its reads would never come to an end of file.
  out.closeWrite();
  err.closeWrite();
  status.closeWrite();

  // The status pipe closes on exec; before that the child writes errno to it.
  int childError = 0;
  ssize_t got = 0;
  do {
    got = ::read(status.read, &childError, sizeof childError);
  } while (got < 0 && errno == EINTR);
  // Nothing read means the exec went through. A whole int means it failed, and the child is
  // collected before the throw so that no zombie stays behind.
  if (got == static_cast<ssize_t>(sizeof childError)) {
    int signal = 0;
    waitFor(child, signal);
    fail("cannot run " + binary + " in " + directory, childError);
  }

  ProgramResult result;
  // Output is read before the wait: a program that fills a pipe blocks until someone reads, and
  // would never end.
  drain(out, err, result);
  result.exitStatus = waitFor(child, result.signal);
  return result;
}

MeasuredRun runMeasured(const std::string& binary, const std::vector<std::string>& arguments,
                        const std::filesystem::path& workingDirectory,
                        std::uint64_t addressSpaceBytes) {
  // Started from the small launcher, not forked from this process, whose
  // resident set a child of its own would be charged with.
  std::vector<std::string> launch = {std::to_string(addressSpaceBytes), workingDirectory.string(),
                                     std::filesystem::absolute(binary).string()};
  launch.insert(launch.end(), arguments.begin(), arguments.end());
  const ProgramResult launched = runProgram(CE_SORT_MEASURED_LAUNCH, launch, workingDirectory);
  MeasuredRun result;
  std::istringstream line(launched.out);
  // The launcher's own status tells only whether measuring worked. The measured program's status
  // is the second number printed: "2048 3" means a peak of 2048 KiB and exit status 3.
  if (launched.exitStatus != 0 || !(line >> result.peakKilobytes >> result.exitStatus)) {
    throw std::runtime_error("cannot measure " + binary + ": " + launched.err);
  }
  return result;
}

pid_t startProgram(const std::filesystem::path& directory, std::vector<std::string> command,
                   const std::filesystem::path& errors, std::chrono::microseconds delay) {
  const pid_t child = ::fork();
  // A failed fork returns here as well, handing the caller -1 in place of a pid.
  if (child != 0) return child;
  if (::chdir(directory.c_str()) != 0) ::_exit(127);
  const int null = ::open("/dev/null", O_RDWR);
  // Opened after the change of directory, so a relative errors path is taken from directory.
  const int err =
      errors.empty() ? null : ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(null, 0);
  ::dup2(null, 1);
  ::dup2(err, 2);
  const char* asan = ::getenv("ASAN_OPTIONS");
  // Appended last because a later option overrides an earlier one: "a=1" becomes
  // "a=1:detect_leaks=0".
  const std::string options = std::string(asan ? asan : "") + ":detect_leaks=0";
  ::setenv("ASAN_OPTIONS", options.c_str(), 1);
  std::this_thread::sleep_for(delay);
  std::vector<char*> argv;
  for (std::string& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// Waiting uses the child up, so a second call for the same pid finds no such child and gives -1.
int exitStatusOf(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace cesort::testing

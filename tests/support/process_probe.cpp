/*
 * Watches other processes through Linux's /proc and tells whether programs can be run under strace
 * here. The probes share one reader, which turns a vanished process into empty text, so each
 * answers with a neutral value (0, '?' or false) instead of failing. The answers are snapshots:
 * the process may have moved on by the time the caller acts.
 */
#include "support/process_probe.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "support/run_program.h"
#include "support/temp_directory.h"

namespace cesort::testing {

// Repeats SIGCONT each millisecond, since a process may stop again after an earlier one. Gives up
// silently after a minute.
void continueUntilGone(pid_t process) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    ::kill(process, SIGCONT);
    const char state = processState(process);
    // A zombie keeps its /proc entry until its parent waits for it, so it counts as gone.
    if (state == '?' || state == 'Z' || state == 'X') return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::vector<std::string> tracedEnvironment() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  // The last setting wins, so this overrides the caller's own. LeakSanitizer does not work under
  // ptrace.
  return {std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0"};
}

std::optional<std::string> straceUnavailable() {
  if (access(StracePath, X_OK) != 0) return "strace is not installed";
  const TempDirectory probe;
  const ProgramResult result =
      runProgram(StracePath, {"-o", "/dev/null", "--", "/bin/true"}, probe.path());
  if (result.exitStatus != 0) return "ptrace is not permitted: " + result.err;
  return std::nullopt;
}

namespace {

// The text of a /proc file, empty when it cannot be read: the process may
// end at any moment, even between the open and the read.
std::string procText(const std::string& path) {
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return "";
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(file, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(file);
  return text;
}

}  // namespace

pid_t onlyChildOf(pid_t parent) {
  const std::string text =
      procText("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
  try {
    // stol stops at the first space: "120 121 " gives 120.
    return text.empty() ? 0 : static_cast<pid_t>(std::stol(text));
  } catch (const std::exception&) {
    return 0;
  }
}

char processState(pid_t process) {
  const std::string text = procText("/proc/" + std::to_string(process) + "/stat");
  // The command name may itself hold a ')': in "42 (a) b) S 1" the last is at 8, the state at 10.
  const std::size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

bool hasOpen(pid_t process, const std::string& name) {
  std::error_code error;
  const std::filesystem::path fds = "/proc/" + std::to_string(process) + "/fd";
  for (std::filesystem::directory_iterator fd(fds, error), end; !error && fd != end;
       fd.increment(error)) {
    std::error_code unreadable;
    // Compares the last path component only; a descriptor closed meanwhile is passed over.
    if (std::filesystem::read_symlink(fd->path(), unreadable).filename() == name) return true;
  }
  return false;
}

}  // namespace cesort::testing

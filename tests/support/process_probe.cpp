#include "support/process_probe.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "support/run_program.h"
#include "support/temp_directory.h"

namespace cesort::testing {

std::optional<std::string> straceUnavailable() {
  if (access(StracePath, X_OK) != 0) return "strace is not installed";
  const TempDirectory probe;
  const ProgramResult result =
      runProgram(StracePath, {"-o", "/dev/null", "--", "/bin/true"}, probe.path());
  if (result.exitStatus != 0) return "ptrace is not permitted: " + result.err;
  return std::nullopt;
}

pid_t onlyChildOf(pid_t parent) {
  std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                         "/children");
  pid_t child = 0;
  children >> child;
  return child;
}

char processState(pid_t process) {
  std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

bool hasOpen(pid_t process, const std::string& name) {
  std::error_code error;
  const std::filesystem::path fds = "/proc/" + std::to_string(process) + "/fd";
  for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
    std::error_code unreadable;
    if (std::filesystem::read_symlink(fd.path(), unreadable).filename() == name) return true;
  }
  return false;
}

}  // namespace cesort::testing

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/process_setup.h"

namespace cesort::platform {

void setUpProcess() noexcept {
  // The run's tables and buffers come from the heap and stay there when
  // given up: later ones take the pages earlier ones touched, and nothing is
  // unmapped before the process ends.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

std::vector<std::string> programArguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

std::string whyNotADirectory(const std::string& name) {
  struct stat status {};
  if (::stat(name.c_str(), &status) != 0) return std::strerror(errno);
  return S_ISDIR(status.st_mode) ? "" : std::strerror(ENOTDIR);
}

int enterDirectory(const std::string& name) noexcept {
  return ::chdir(name.c_str()) == 0 ? 0 : errno;
}

}  // namespace cesort::platform

/*
 * Prepares the console, fetches the command line and looks at or enters folders, with UTF-8 on the
 * program's side and UTF-16 on the side of Windows.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/process_setup.h"
#include "platform/windows/windows_errors.h"
#include "platform/windows/windows_text.h"

namespace cesort::platform {

void setUpProcess() noexcept {
  // Folder names and titles are UTF-8: the console shows them so.
  ::SetConsoleOutputCP(CP_UTF8);
}

std::vector<std::string> programArguments(int argc, char** argv) {
  int count = 0;
  // The arguments are split again from the UTF-16 command line, since argv holds them in the
  // process's code page. The result is one block, freed by a single LocalFree.
  const std::unique_ptr<LPWSTR, decltype(&::LocalFree)> wide(
      ::CommandLineToArgvW(::GetCommandLineW(), &count), &::LocalFree);
  // The condition keeps the range empty for an argc of 0.
  if (!wide) return {argv + (argc > 0 ? 1 : 0), argv + argc};
  std::vector<std::string> arguments;
  for (int at = 1; at < count; ++at) arguments.push_back(utf8Text(wide.get()[at]));
  return arguments;
}

std::string whyNotADirectory(const std::string& name) {
  const DWORD attributes = ::GetFileAttributesW(wideText(name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::strerror(lastErrno());
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? "" : std::strerror(ENOTDIR);
}

int enterDirectory(const std::string& name) noexcept {
  try {
    // A failed look falls through, so that SetCurrentDirectoryW's own error is returned.
    if (const DWORD attributes = ::GetFileAttributesW(wideText(name).c_str());
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return ENOTDIR;
    }
    return ::SetCurrentDirectoryW(wideText(name).c_str()) != 0 ? 0 : lastErrno();
  } catch (...) {
    // Converting the name allocates, and nothing may leave a noexcept function.
    return ENOMEM;
  }
}

}  // namespace cesort::platform

/*
 * Converts between UTF-8 and UTF-16 by calling each Windows function twice, first to measure and
 * then to fill a string of that size.
 */
#include "platform/windows/windows_text.h"

#include <windows.h>

#include <climits>

namespace cesort::platform {

std::wstring wideText(std::string_view text) {
  // The Windows functions take lengths as int and refuse 0; a text beyond INT_MAX comes back
  // empty.
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  // With no flags set, malformed bytes are replaced rather than refused.
  const int needed = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), needed);
  return wide;
}

std::string utf8Text(std::wstring_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  // Passing the length means that no terminator is needed or counted.
  const int needed =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, bytes.data(), needed, nullptr, nullptr);
  return bytes;
}

}  // namespace cesort::platform

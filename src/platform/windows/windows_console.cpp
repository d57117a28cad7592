/*
 * Writes console text and cursor moves to a Windows output handle in one of three modes.
 * makeStandardConsole probes the standard output handle once and fixes the mode for the life of
 * the object. clearScreen and moveTo act by escape sequences or by console calls and do nothing in
 * Plain mode. Sequences and lines both go out through writeAll, which converts to UTF-16 for a
 * console and passes raw bytes to other handles. Failures are thrown as system errors with errno
 * values.
 */
#include "platform/windows/windows_console.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <string>

#include "platform/system_error.h"
#include "platform/windows/windows_errors.h"
#include "platform/windows/windows_text.h"

namespace cesort::platform {

namespace {

[[noreturn]] void failWrite(int error) { throw systemError("write", "console", error); }

// Console coordinates are 16-bit, so the value is clamped before the cast: -1 becomes 0 and 40000
// becomes 32767 instead of wrapping to a negative number.
SHORT coordinate(int value) { return static_cast<SHORT>(std::clamp(value, 0, SHRT_MAX)); }

}  // namespace

WindowsConsole::WindowsConsole(void* handle, Mode mode) : handle_(handle), mode_(mode) {}

void WindowsConsole::clearScreen() {
  switch (mode_) {
    case Mode::Plain:
      return;
    case Mode::Sequences:
      writeAll("\x1b[H\x1b[2J");
      return;
    case Mode::Calls: {
      CONSOLE_SCREEN_BUFFER_INFO screen{};
      if (::GetConsoleScreenBufferInfo(handle_, &screen) == 0) failWrite(lastErrno());
      // The whole screen buffer is cleared, not just the visible window: 120 columns by 9001 rows
      // make 1080120 cells.
      const DWORD cells = static_cast<DWORD>(screen.dwSize.X) * static_cast<DWORD>(screen.dwSize.Y);
      DWORD done = 0;
      const COORD origin{0, 0};
      // The attributes are filled as well, so that old colours do not stay behind the blanks. The
      // chain stops at the first call that fails, so the error read below belongs to that call.
      if (::FillConsoleOutputCharacterW(handle_, L' ', cells, origin, &done) == 0 ||
          ::FillConsoleOutputAttribute(handle_, screen.wAttributes, cells, origin, &done) == 0 ||
          ::SetConsoleCursorPosition(handle_, origin) == 0) {
        failWrite(lastErrno());
      }
      return;
    }
  }
}

void WindowsConsole::moveTo(int row, int column) {
  switch (mode_) {
    case Mode::Plain:
      return;
    case Mode::Sequences:
      writeAll("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
      return;
    case Mode::Calls:
      // Rows and columns count from 1 as in the sequences, while the console counts from 0 and
      // takes the column first: moveTo(3, 10) becomes COORD{9, 2}.
      if (::SetConsoleCursorPosition(handle_, COORD{coordinate(column - 1), coordinate(row - 1)}) ==
          0) {
        failWrite(lastErrno());
      }
      return;
  }
}

void WindowsConsole::writeLine(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 2);
  line.append(text);
  line.append(mode_ == Mode::Plain ? "\r\n" : "\n");
  writeAll(line);
}

void WindowsConsole::writeAll(std::string_view bytes) {
  if (mode_ != Mode::Plain) {
    std::wstring_view rest;
    const std::wstring wide = wideText(bytes);
    rest = wide;
    // A call may take less than it was asked to, so the loop goes on from what was put. 40000
    // UTF-16 units go out as 16384, 16384 and 7232 when each call takes all it is given.
    while (!rest.empty()) {
      DWORD put = 0;
      const auto ask = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1 << 14));
      if (::WriteConsoleW(handle_, rest.data(), ask, &put, nullptr) == 0) failWrite(lastErrno());
      // A call that succeeds but puts nothing would repeat forever, so it is reported as a full
      // device.
      if (put == 0) failWrite(ENOSPC);
      rest.remove_prefix(put);
    }
    return;
  }
  while (!bytes.empty()) {
    DWORD put = 0;
    const auto ask = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    // ERROR_NO_DATA has no case of its own in errnoOfWindowsError and would come out as EIO.
    if (::WriteFile(handle_, bytes.data(), ask, &put, nullptr) == 0) {
      // A pipe whose reader is gone.
      failWrite(::GetLastError() == ERROR_NO_DATA ? EPIPE : lastErrno());
    }
    if (put == 0) failWrite(ENOSPC);
    bytes.remove_prefix(put);
  }
}

std::unique_ptr<Console> makeStandardConsole() {
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  // GetConsoleMode fails on a handle that is no console, which is how a pipe or a file is told
  // apart.
  if (output == nullptr || output == INVALID_HANDLE_VALUE || ::GetConsoleMode(output, &mode) == 0) {
    return std::make_unique<WindowsConsole>(output, WindowsConsole::Mode::Plain);
  }
  // SetConsoleMode is called only when the bit is not yet set, and the other mode bits are kept.
  // Its refusal selects Calls.
  const bool sequences = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
                         ::SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  return std::make_unique<WindowsConsole>(
      output, sequences ? WindowsConsole::Mode::Sequences : WindowsConsole::Mode::Calls);
}

}  // namespace cesort::platform

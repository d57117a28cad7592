// The console on a Windows handle: the ANSI sequences of the POSIX console
// where the console takes them (ENABLE_VIRTUAL_TERMINAL_PROCESSING, Windows
// 10 and later), the console API (SetConsoleCursorPosition,
// FillConsoleOutputCharacterW) where it refuses them, and plain lines when
// the handle is no console (a pipe, a file). Text is UTF-8: a console gets it
// as UTF-16 (WriteConsoleW), anything else the bytes as they are, each line
// ended with CR LF.
#pragma once

#include <string_view>

#include "platform/console.h"
#include "platform/standard_console.h"

namespace cesort::platform {

class WindowsConsole final : public Console {
 public:
  enum class Mode { Plain, Sequences, Calls };

  // Writes to handle, which stays open and owned by the caller.
  WindowsConsole(void* handle, Mode mode);

  void clearScreen() override;
  void moveTo(int row, int column) override;
  void writeLine(std::string_view text) override;
  bool showsInPlace() const noexcept override { return mode_ != Mode::Plain; }

 private:
  void writeAll(std::string_view bytes);

  void* handle_;
  Mode mode_;
};

}  // namespace cesort::platform

// The console on a file descriptor, with ANSI control sequences for clearing
// and cursor moves, or in plain mode (for pipes, files and dumb terminals)
// with the lines alone.
#pragma once

#include <memory>
#include <string_view>

#include "platform/console.h"
#include "platform/standard_console.h"

namespace cesort::platform {

class AnsiConsole final : public Console {
 public:
  // Writes to file, which stays open and owned by the caller. In plain mode
  // clearScreen and moveTo write nothing.
  AnsiConsole(int file, bool controlSequences);

  void clearScreen() override;
  void moveTo(int row, int column) override;
  void writeLine(std::string_view text) override;
  // In plain mode nothing.
  void blankOut(int row, int column, int length) override;
  bool showsInPlace() const noexcept override { return controlSequences_; }

 private:
  // Writes all of bytes with write() before returning.
  void writeAll(std::string_view bytes);

  int file_;
  bool controlSequences_;
};

// makeStandardConsole (platform/standard_console.h) on POSIX: an AnsiConsole on
// standard output, with control sequences only when it is a terminal and
// TERM names one that is not "dumb". It also makes SIGPIPE ignored, so that
// a closed pipe is a write error instead of ending the process.

}  // namespace cesort::platform

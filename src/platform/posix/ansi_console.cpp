/*
 * Turns console calls into bytes on a file descriptor. Lines and control sequences go out through
 * writeAll, which puts out everything or throws; the flag set at construction decides whether
 * sequences are sent at all.
 */
#include "platform/posix/ansi_console.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/system_error.h"

namespace cesort::platform {

AnsiConsole::AnsiConsole(int file, bool controlSequences)
    : file_(file), controlSequences_(controlSequences) {}

void AnsiConsole::clearScreen() {
  // 2J erases without moving the cursor, so H first sends it to the top left corner.
  if (controlSequences_) writeAll("\x1b[H\x1b[2J");
}

void AnsiConsole::moveTo(int row, int column) {
  if (controlSequences_) {
    writeAll("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
  }
}

void AnsiConsole::writeLine(std::string_view text) {
  // Text and newline share one buffer, so that a single write can carry the whole line.
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  writeAll(line);
}

void AnsiConsole::blankOut(int row, int column, int length) {
  if (controlSequences_) Console::blankOut(row, column, length);
}

void AnsiConsole::writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(file_, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      throw systemError("write", "console", errno);
    }
    // A write that takes nothing and reports no error would never finish.
    if (put == 0) throw systemError("write", "console", ENOSPC);
    // After a short write, say 3 of 10 bytes, the loop goes on with the other 7.
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

std::unique_ptr<Console> makeStandardConsole() {
  std::signal(SIGPIPE, SIG_IGN);
  const char* term = std::getenv("TERM");
  // getenv gives null for an unset TERM, so the null test comes before any look at its characters.
  const bool terminal = ::isatty(STDOUT_FILENO) == 1 && term != nullptr && *term != '\0' &&
                        std::string_view(term) != "dumb";
  return std::make_unique<AnsiConsole>(STDOUT_FILENO, terminal);
}

}  // namespace cesort::platform

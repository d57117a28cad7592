// The text console the run shows its banner on.
//
// Rows and columns are counted from 1. Each operation either completes or
// throws std::system_error (verb "write", name "console").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cesort::platform {

class Console {
 public:
  virtual ~Console() = default;

  // Clears the whole screen and leaves the cursor at row 1, column 1.
  virtual void clearScreen() = 0;

  // Moves the cursor to row, column.
  virtual void moveTo(int row, int column) = 0;

  // Writes text at the cursor and ends the line.
  virtual void writeLine(std::string_view text) = 0;

  // Whether what is written at a place stays there to be written over: a
  // screen does, a console of plain lines (a pipe, a file) does not.
  virtual bool showsInPlace() const noexcept { return true; }

  // Blanks length characters of row from column on, where the screen shows
  // what was written there: spaces written over them. A console of plain
  // lines, which shows nothing in place, writes nothing.
  virtual void blankOut(int row, int column, int length) {
    moveTo(row, column);
    writeLine(std::string(static_cast<std::size_t>(length), ' '));
  }
};

}  // namespace cesort::platform

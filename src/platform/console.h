// The text console the run shows its banner on.
//
// Rows and columns are counted from 1. Each operation either completes or
// throws std::system_error (verb "write", name "console").
#pragma once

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
};

}  // namespace cesort::platform

// A console for unit tests: keeps a model of an 80 x 25 screen and a log of
// what was asked of it, and can be told to fail a chosen call.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace cesort::testing {

class RecordingConsole final : public platform::Console {
 public:
  static constexpr int Rows = 25;
  static constexpr int Columns = 80;

  RecordingConsole();

  // clearScreen blanks the screen and homes the cursor; moveTo sets the
  // cursor; writeLine writes at the cursor, then moves to column 1 of the next
  // row, scrolling the screen up a row when the line was on the last one.
  // Text past column 80 and a cursor off the screen are not shown; they set
  // clipped().
  void clearScreen() override;
  void moveTo(int row, int column) override;
  void writeLine(std::string_view text) override;

  // Row r (from 1) of the screen: 80 characters, spaces where nothing is.
  std::string row(int r) const;
  bool blank() const;
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }
  // Whether anything was written where the screen could not show it.
  bool clipped() const { return clipped_; }

  // "clear", "move <row> <column>", "line <text>", one per successful call.
  const std::vector<std::string>& events() const { return events_; }

  // The nth call (from 1, over all three operations) throws
  // systemError("write", "console", error) and does nothing.
  void failCall(int nth, int error);

 private:
  void enter();

  std::array<std::string, Rows> screen_;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  bool clipped_ = false;
  std::vector<std::string> events_;
  int callCount_ = 0;
  std::vector<std::pair<int, int>> failures_;
};

}  // namespace cesort::testing

/*
 * Models the screen as 25 strings of 80 characters and logs what is done to it. The three
 * operations start with enter(), which counts the call and throws if it was chosen to fail, so a
 * failed call leaves screen, cursor and log as they were.
 */
#include "support/recording_console.h"

#include <algorithm>

#include "platform/system_error.h"

namespace cesort::testing {

RecordingConsole::RecordingConsole() { screen_.fill(std::string(Columns, ' ')); }

void RecordingConsole::enter() {
  const int number = ++callCount_;
  // The count has already gone up, so a failed call uses up its number: after failCall(2, error)
  // the second call throws and a retry is the third.
  for (const auto& [nth, error] : failures_) {
    if (nth == number) throw platform::systemError("write", "console", error);
  }
}

void RecordingConsole::clearScreen() {
  enter();
  screen_.fill(std::string(Columns, ' '));
  cursorRow_ = 1;
  cursorColumn_ = 1;
  events_.emplace_back("clear");
}

void RecordingConsole::moveTo(int row, int column) {
  enter();
  cursorRow_ = row;
  cursorColumn_ = column;
  if (row < 1 || row > Rows || column < 1 || column > Columns) clipped_ = true;
  events_.push_back("move " + std::to_string(row) + " " + std::to_string(column));
}

void RecordingConsole::writeLine(std::string_view text) {
  enter();
  if (cursorRow_ >= 1 && cursorRow_ <= Rows && cursorColumn_ >= 1) {
    std::string& line = screen_[static_cast<std::size_t>(cursorRow_ - 1)];
    for (std::size_t i = 0; i < text.size(); ++i) {
      // With the cursor in column 79, "abc" puts a and b at indexes 78 and 79; c would need 80 and
      // is clipped.
      const std::size_t column = static_cast<std::size_t>(cursorColumn_ - 1) + i;
      if (column >= line.size()) {
        clipped_ = true;
        break;
      }
      line[column] = text[i];
    }
  } else if (!text.empty()) {
    clipped_ = true;
  }
  events_.push_back("line " + std::string(text));

  cursorColumn_ = 1;
  if (cursorRow_ == Rows) {
    // The top row goes round to the end and is blanked there, while the cursor stays on row 25.
    std::rotate(screen_.begin(), screen_.begin() + 1, screen_.end());
    screen_.back() = std::string(Columns, ' ');
  } else {
    ++cursorRow_;
  }
}

std::string RecordingConsole::row(int r) const {
  if (r < 1 || r > Rows) return std::string(Columns, ' ');
  return screen_[static_cast<std::size_t>(r - 1)];
}

bool RecordingConsole::blank() const {
  return std::all_of(screen_.begin(), screen_.end(), [](const std::string& line) {
    return line.find_first_not_of(' ') == std::string::npos;
  });
}

void RecordingConsole::failCall(int nth, int error) { failures_.emplace_back(nth, error); }

}  // namespace cesort::testing

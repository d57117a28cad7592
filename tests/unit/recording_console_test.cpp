// The recording console's screen model: where text lands, what the bottom row
// does, and what cannot be shown. Banner tests read rows of it, so an error
// here would pass wrong banners.
#include "support/recording_console.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/system_error.h"

namespace cesort::testing {
namespace {

// Text longer than a row would wrap the unsigned subtraction to a huge count, and the string
// constructor would throw, so callers pass at most Columns characters.
std::string padded(const std::string& text) {
  return text + std::string(RecordingConsole::Columns - text.size(), ' ');
}

TEST(RecordingConsoleTest, PlacesTextAtTheCursorCountingFromOne) {
  RecordingConsole console;
  EXPECT_TRUE(console.blank());
  console.moveTo(8, 29);
  console.writeLine("Cobalt");
  console.writeLine("next");
  // Column 29 counted from one leaves 28 blanks before the text.
  EXPECT_EQ(console.row(8), padded(std::string(28, ' ') + "Cobalt"));
  EXPECT_EQ(console.row(9), padded("next"));
  EXPECT_EQ(console.cursorRow(), 10);
  EXPECT_FALSE(console.clipped());
  console.clearScreen();
  EXPECT_TRUE(console.blank());
  // Clearing blanks the screen but keeps the earlier events; reading rows or the cursor adds none.
  EXPECT_EQ(console.events(),
            (std::vector<std::string>{"move 8 29", "line Cobalt", "line next", "clear"}));
}

TEST(RecordingConsoleTest, TheLastRowScrollsAndOverlongTextIsClipped) {
  RecordingConsole console;
  console.moveTo(25, 75);
  console.writeLine("123456789");
  EXPECT_TRUE(console.clipped());
  // From column 75 of 80, six characters fit (75 to 80), so "789" is cut, not wrapped. Ending the
  // line on row 25 scrolls the text up to row 24.
  EXPECT_EQ(console.row(24), padded(std::string(74, ' ') + "123456"));
  EXPECT_EQ(console.row(25), padded(""));
  EXPECT_EQ(console.cursorRow(), 25);
  EXPECT_EQ(console.cursorColumn(), 1);
}

TEST(RecordingConsoleTest, AFailedCallThrowsAndLeavesNoTrace) {
  RecordingConsole console;
  console.failCall(2, EIO);
  console.writeLine("first");
  EXPECT_THROW(
      {
        try {
          console.writeLine("second");
        } catch (const std::system_error& error) {
          EXPECT_EQ(platform::errnoOf(error), EIO);
          EXPECT_EQ(std::string(error.what()).rfind("failed to write console: ", 0), 0u);
          // Thrown again so that EXPECT_THROW sees it; swallowed here, the check would fail.
          throw;
        }
      },
      std::system_error);
  console.writeLine("third");
  EXPECT_EQ(console.events(), (std::vector<std::string>{"line first", "line third"}));
  // Row 2, not 3: the failed call left the cursor where it was.
  EXPECT_EQ(console.row(2), padded("third"));
}

}  // namespace
}  // namespace cesort::testing

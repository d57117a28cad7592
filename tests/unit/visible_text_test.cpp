// How ce-inspect shows record bytes: every byte unmistakable, and text that
// is valid UTF-8 readable as text.
#include "inspect/visible_text.h"

#include <gtest/gtest.h>

#include <string>

namespace cesort::tools {
namespace {

// Record bytes become text from which the bytes can be told without doubt. visibleBytes writes
// non-printing and high bytes as hex escapes, while visibleText keeps printable characters of
// valid UTF-8 and falls back to bytes for the whole text if any part is invalid. shownWidth
// measures such text in characters.
TEST(VisibleBytes, ShowsEveryByteUnmistakably) {
  struct Case {
    std::string bytes;
    std::string shown;
  };
  // Four or more equal escapes in a row shrink to one with a count, while three are written out. A
  // brace right after an escape is itself escaped: a zero byte followed by {3} would otherwise
  // look like three zero bytes. Some literals are split because a hex escape would take the
  // following b and e as further digits.
  const Case cases[] = {
      {"Plain Title", "Plain Title"},
      {std::string("A\0B", 3), "A\\x00B"},
      {std::string(60, '\0'), "\\x00{60}"},
      {std::string(3, '\0'), "\\x00\\x00\\x00"},
      {"\x01\x01\x01\x01\x02", "\\x01{4}\\x02"},
      {"tab\there\n", "tab\\x09here\\x0A"},
      {"\x7F\xFF", "\\x7F\\xFF"},
      {"\xC3\x9C"
       "ber",
       "\\xC3\\x9Cber"},
      {"back\\slash \"quoted\"", "back\\\\slash \\\"quoted\\\""},
      {std::string("\0{3}", 4), "\\x00\\x7B3}"},
      {"{plain}", "{plain}"},
  };
  for (const Case& c : cases) EXPECT_EQ(visibleBytes(c.bytes), c.shown);
}

TEST(VisibleText, ShowsValidUtf8AsTextAndEverythingElseAsBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string shown;
  };
  const Case cases[] = {
      {"two-byte letters",
       "\xC3\x89"
       "clat \xC3\x9C"
       "ber",
       "\xC3\x89"
       "clat \xC3\x9C"
       "ber"},
      {"three- and four-byte characters", "\xE2\x82\xAC 5 \xF0\x9F\x93\x96",
       "\xE2\x82\xAC 5 \xF0\x9F\x93\x96"},
      {"ASCII as always", "A \"b\" \\c", "A \\\"b\\\" \\\\c"},
      // One byte that is not UTF-8 shows the whole text byte for byte.
      {"a stray byte",
       "\xC3\x89"
       "clat \xFF",
       "\\xC3\\x89clat \\xFF"},
      {"a cut-off character", "caf\xC3", "caf\\xC3"},
      {"an overlong form", "\xC0\xAF", "\\xC0\\xAF"},
      {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      // Characters that do not print stay escaped inside valid text.
      {"zero bytes", std::string("\xC3\x89\0\0\0\0", 6), "\xC3\x89\\x00{4}"},
      {"a C1 control",
       "a\xC2\x85"
       "b",
       "a\\xC2\\x85b"},
      {"a direction mark",
       "a\xE2\x80\xAE"
       "b",
       "a\\xE2\\x80\\xAEb"},
      {"a brace after an escape", std::string("\x01{", 2), "\\x01\\x7B"},
      {"a brace after a letter", "\xC3\x89{", "\xC3\x89{"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(visibleText(c.bytes), c.shown);
  }
}

TEST(VisibleText, WidthCountsCharactersNotBytes) {
  // Two quotes, one two-byte letter and four plain letters make 7, though the string has 8 bytes.
  EXPECT_EQ(shownWidth("\"\xC3\x89"
                       "clat\""),
            7U);
  // Here the backslashes are real characters: two escapes of four characters each and four letters
  // make 12.
  EXPECT_EQ(shownWidth("\\xC3\\x89clat"), 12U);
  EXPECT_EQ(shownWidth("\xF0\x9F\x93\x96"), 1U);
}

}  // namespace
}  // namespace cesort::tools

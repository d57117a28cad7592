// The rules about titles and record counts: which title is blank, title
// order as unsigned bytes, and a file's record count rounded to the nearest
// whole record.
#include "base/title_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace cesort::base {
namespace {

// Tables of small cases pin down three rules: when a title is blank, which of two titles comes
// first, and how many records a file length amounts to. The titles are plain strings that need not
// be 60 bytes long, so length itself is part of what the first two rules are tested on.
const std::string Blank(60, ' ');

// The blank title with one byte put in at a place.
std::string blankBut(std::size_t at, char byte) {
  // A copy is changed, so the shared Blank stays as it is. The place must be below 60, as the
  // index is not checked.
  std::string title = Blank;
  title[at] = byte;
  return title;
}

TEST(TitleRulesTest, OnlySixtySpacesAreBlank) {
  struct Case {
    const char* name;
    std::string title;
    bool blank;
  };
  const Case cases[] = {
      {"sixty spaces", Blank, true},
      {"fifty-nine spaces", std::string(59, ' '), false},
      {"sixty-one spaces", std::string(61, ' '), false},
      {"nothing", "", false},
      {"sixty zero bytes", std::string(60, '\0'), false},
      {"a zero byte last", blankBut(59, '\0'), false},
      {"a letter first", blankBut(0, 'A'), false},
      {"a letter last", blankBut(59, 'z'), false},
      {"a tab", blankBut(30, '\t'), false},
      {"a byte above 0x7F", blankBut(10, '\xa0'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(isBlankTitle(c.title), c.blank) << c.name;
}

TEST(TitleRulesTest, TitlesAreOrderedAsUnsignedBytes) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"letters", "A", "B"},
      {"capitals before small letters", "Z", "a"},
      {"a zero byte before a space", std::string("A\0", 2), "A "},
      {"a space before a letter", blankBut(0, ' '), blankBut(0, 'A')},
      {"0x7F before 0x80", "\x7f", "\x80"},
      {"0x80 before 0xFF", "\x80", "\xff"},
      {"a letter before a high byte", "z", "\xc3\xa9"},
      {"the last byte decides", blankBut(59, 'A'), blankBut(59, 'B')},
      {"the first difference decides", "AZ", "B"},
      {"a title before the one it begins", "AB", "AB "},
      {"nothing before a zero byte", "", std::string(1, '\0')},
  };
  // Each pair is asked three ways, because a sort needs a strict order: true forwards, false
  // turned round, and false for a title against itself.
  for (const Case& c : cases) {
    EXPECT_TRUE(titleBefore(c.before, c.after)) << c.name;
    EXPECT_FALSE(titleBefore(c.after, c.before)) << c.name << ", turned round";
    EXPECT_FALSE(titleBefore(c.before, c.before)) << c.name << ", against itself";
  }
}

TEST(TitleRulesTest, ARecordCountRoundsHalfARecordUp) {
  // The shift is done on a 64-bit one, since shifting a plain int by 40 would be undefined. The
  // count exceeds 32 bits, while 77 times it still fits in 64.
  constexpr std::uint64_t Large = std::uint64_t{1} << 40;
  struct Case {
    std::uint64_t length;
    std::uint64_t recordLength;
    std::uint64_t count;
  };
  // For an odd record length the half falls between two bytes: half of 1199 is 599.5, so 599 bytes
  // give 0 records and 600 give 1. For an even length the exact half goes up, as 5 bytes at length
  // 10 give 1.
  const Case cases[] = {
      {0, 1199, 0},
      {599, 1199, 0},
      {600, 1199, 1},
      {1199, 1199, 1},
      {1199 + 599, 1199, 1},
      {1199 + 600, 1199, 2},
      {5000 * 1199, 1199, 5000},
      {5000 * 1199 + 600, 1199, 5001},
      {12, 25, 0},
      {13, 25, 1},
      {37, 25, 1},
      {38, 25, 2},
      {5, 10, 1},
      {4, 10, 0},
      {1, 2, 1},
      {1, 1, 1},
      {32767 * 12 + 6, 12, 32768},
      {77 * Large + 38, 77, Large},
      {77 * Large + 39, 77, Large + 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(recordCountFor(c.length, c.recordLength), c.count)
        << c.length << " bytes at record length " << c.recordLength;
  }
}

}  // namespace
}  // namespace cesort::base

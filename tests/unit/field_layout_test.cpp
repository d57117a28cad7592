// Field layouts laid over a record: windows of it, set left- or
// right-justified, the neighbouring fields left as they are.
#include "records/field_layout.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>

#include "records/number_text.h"

namespace cesort::records {
namespace {

// Sets the middle field of one ten-byte record case by case, left-justified first and then
// right-justified, and checks the field and the whole record after each set. The record carries
// over between cases, so a set must also blank what the last one left: the empty right-justified
// text has to clear "34567". The closing checks cover a field number, a record and a width that
// are refused.
TEST(FieldLayoutTest, FieldsAreWindowsOfTheRecordSetLeftOrRight) {
  constexpr std::array<int, 3> Widths = {2, 5, 3};
  const FieldLayout layout(Widths);
  EXPECT_EQ(layout.totalWidth(), 10u);
  struct Case {
    const char* name;
    bool right;
    std::string text;
    std::string field;  // the 5 bytes of field 2 afterwards
  };
  const Case cases[] = {
      {"left, shorter", false, "ab", "ab   "},
      {"left, exact with zero bytes", false, std::string("a\0b\0c", 5), std::string("a\0b\0c", 5)},
      {"left, longer keeps the first bytes", false, "abcdefg", "abcde"},
      {"left, empty", false, "", "     "},
      {"right, 12", true, formatNumber(12), "   12"},
      {"right, 5000", true, formatNumber(5000), " 5000"},
      {"right, longer keeps the last bytes", true, "1234567", "34567"},
      {"right, empty", true, "", "     "},
  };
  // Fields count from 1, so field 2 is bytes 2 to 6.
  std::string record = "<<.....>>>";
  for (const Case& c : cases) {
    if (c.right) {
      layout.setRight(record, 2, c.text);
    } else {
      layout.setLeft(record, 2, c.text);
    }
    EXPECT_EQ(layout.field(record, 2), c.field) << c.name;
    EXPECT_EQ(record, "<<" + c.field + ">>>") << c.name << ": neighbours unchanged";
  }
  EXPECT_EQ(layout.field(record, 3), ">>>");
  EXPECT_THROW(layout.field(record, 4), std::out_of_range);
  // Field 1 needs only 2 bytes, but 5 bytes are no record of this 10-byte layout.
  EXPECT_THROW(layout.field("short", 1), std::invalid_argument);
  EXPECT_THROW(FieldLayout(std::array<int, 2>{3, 0}), std::invalid_argument);
}

}  // namespace
}  // namespace cesort::records

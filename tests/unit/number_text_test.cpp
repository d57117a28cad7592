// Numbers as the record files hold them: read as whole decimal numbers,
// written with a sign position.
#include "records/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace cesort::records {
namespace {

TEST(NumberTextTest, NumbersReadAsWholeDecimalNumbers) {
  struct Case {
    std::string text;
    std::int64_t value;
  };
  // Reading skips leading spaces and stops at the first byte that is no digit, so "  1x2" gives 1
  // and "-5" gives 0. A number too large for 64 bits stays at the largest value instead of
  // wrapping.
  const Case cases[] = {
      {"   12", 12},
      {"     ", 0},
      {std::string(5, '\0'), 0},
      {"00003", 3},
      {"3    ", 3},
      {" 5000", 5000},
      {"  1x2", 1},
      {"abc", 0},
      {"", 0},
      {"-5", 0},
      {"9223372036854775807", 9223372036854775807},
      {"99999999999999999999999", 9223372036854775807},
  };
  for (const Case& c : cases) EXPECT_EQ(parseNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(NumberTextTest, NumbersHaveASignPositionAndNoLeadingZeros) {
  EXPECT_EQ(formatNumber(0), " 0");
  EXPECT_EQ(formatNumber(7), " 7");
  EXPECT_EQ(formatNumber(5000), " 5000");
  EXPECT_EQ(formatNumber(-42), "-42");
  EXPECT_EQ(formatNumber(9223372036854775807), " 9223372036854775807");
  // The smallest value is written as a subtraction because 9223372036854775808 by itself does not
  // fit a signed 64-bit integer.
  EXPECT_EQ(formatNumber(-9223372036854775807 - 1), "-9223372036854775808");
}

}  // namespace
}  // namespace cesort::records

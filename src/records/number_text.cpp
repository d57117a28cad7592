#include "records/number_text.h"

#include <array>
#include <charconv>
#include <limits>

namespace cesort::records {

std::string formatNumber(std::int64_t number) {
  // A sign position and the most digits 64 bits hold.
  std::array<char, 1 + std::numeric_limits<std::int64_t>::digits10 + 1> text{};
  char* const first = text.data();
  // to_chars writes the '-' of a negative number; a space stands before any other.
  char* const digits = number < 0 ? first : first + 1;
  *first = ' ';
  const auto written = std::to_chars(digits, text.data() + text.size(), number);
  return {first, written.ptr};
}

std::int64_t parseNumber(std::string_view text) {
  constexpr std::int64_t Largest = std::numeric_limits<std::int64_t>::max();
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  std::int64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    const int digit = text[at] - '0';
    value = value > (Largest - digit) / 10 ? Largest : value * 10 + digit;
  }
  return value;
}

}  // namespace cesort::records

#include "records/number_text.h"

#include <limits>

namespace cesort::records {

std::string formatNumber(std::int64_t number) {
  const bool negative = number < 0;
  // Work on the magnitude as unsigned, so that the smallest number has one.
  std::uint64_t magnitude =
      negative ? ~static_cast<std::uint64_t>(number) + 1 : static_cast<std::uint64_t>(number);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  return (negative ? "-" : " ") + digits;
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

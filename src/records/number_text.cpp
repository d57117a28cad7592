#include "records/number_text.h"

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

double parseNumber(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  double value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + (text[at] - '0');
  }
  return value;
}

}  // namespace cesort::records

/*
 * Builds pieces of message text by appending to a string, with separators only between items, so
 * an empty list gives an empty text.
 */
#include "common/wording.h"

#include <algorithm>

namespace cesort::tools {

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += separator;
    text += parts[i];
  }
  return text;
}

std::string plural(std::uint64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + ' ' + std::string(count == 1 ? one : many);
}

std::string listNumbers(const std::vector<std::uint64_t>& numbers, std::size_t shown) {
  std::string text;
  const std::size_t listed = std::min(numbers.size(), shown);
  for (std::size_t i = 0; i < listed; ++i) {
    // " and " stands before the last number only when none is left out; otherwise it is kept for
    // the " and 3 more" at the end.
    if (i > 0) text += (i + 1 == listed && listed == numbers.size()) ? " and " : ", ";
    text += std::to_string(numbers[i]);
  }
  if (listed < numbers.size()) text += " and " + std::to_string(numbers.size() - listed) + " more";
  return text;
}

}  // namespace cesort::tools

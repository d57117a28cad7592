// Numbers as the record files hold them: decimal text with a sign position.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cesort::records {

// The number as decimal text after a sign position: a space for a number that
// is not negative, '-' for one that is, then the digits without leading
// zeros. formatNumber(0) is " 0", formatNumber(5000) is " 5000".
std::string formatNumber(std::int64_t number);

// The text read as a whole decimal number: leading spaces are skipped, then
// the digits up to the first byte that is not one are read. A text with no
// digit there, all spaces or all zero bytes for instance, reads as 0; digits
// beyond what 64 bits hold read as the largest number they hold.
std::int64_t parseNumber(std::string_view text);

}  // namespace cesort::records

// The rules about titles and record counts that the program and its
// companions share.
//
// A title is the 60 bytes of a title-file record, all of them, trailing
// spaces included. Titles are ordered byte by byte as unsigned values (a
// string_view comparison orders so); a blank title is 60 spaces, and zero
// bytes are not blank. A review with a blank title is dropped by a rewrite.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/record_layouts.h"

namespace cesort::base {

constexpr bool isBlankTitle(std::string_view title) {
  return title.size() == static_cast<std::size_t>(TitleRecordLength) &&
         title.find_first_not_of(' ') == std::string_view::npos;
}

// Whether title left comes before title right in title order. Of two titles
// where one begins the other, the shorter comes first.
constexpr bool titleBefore(std::string_view left, std::string_view right) { return left < right; }

// How many records a file of length bytes holds: the nearest whole number to
// length / recordLength, a remainder of half a record or more rounding up.
constexpr std::uint64_t recordCountFor(std::uint64_t length, std::uint64_t recordLength) {
  return length / recordLength + (2 * (length % recordLength) >= recordLength ? 1 : 0);
}

}  // namespace cesort::base

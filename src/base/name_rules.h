// The rules the program's names follow beyond their spelling (file_names.h
// spells them): which names a look for a database file in other letter case
// takes for it. Pure functions; none fails.
#pragma once

#include <cstddef>
#include <string_view>

namespace cesort::base {

// Whether the names a and b differ only in the case of ASCII letters: of one
// length, equal byte for byte where A to Z are taken as a to z, and not
// equal as they stand. Every other byte, of UTF-8 letters among them, must
// match as it is.
constexpr bool differsOnlyInCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size() || a == b) return false;
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  for (std::size_t at = 0; at < a.size(); ++at) {
    if (lower(a[at]) != lower(b[at])) return false;
  }
  return true;
}

}  // namespace cesort::base

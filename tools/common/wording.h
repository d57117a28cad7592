// The words of the companion programs' messages: a count with its noun, and
// several texts or record numbers in one line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cesort::tools {

// The parts one after another with the separator between them.
std::string joined(const std::vector<std::string>& parts, std::string_view separator);

// "1 record", "2 records".
std::string plural(std::uint64_t count, std::string_view one, std::string_view many);

// Up to `shown` of the numbers: "5", "5 and 9", "5, 9, 12 and 3 more".
std::string listNumbers(const std::vector<std::uint64_t>& numbers, std::size_t shown = 5);

}  // namespace cesort::tools

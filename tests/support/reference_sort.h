// The exchange sort whose result the title order must equal, for tests and
// benchmarks to compare against: passes from the front, each comparing from
// the end of the table toward the front and exchanging strictly greater
// titles, ending after a pass without exchange.
#pragma once

#include <string>
#include <vector>

namespace cesort::testing {

struct ReferenceOrder {
  std::vector<int> origins;  // old record number by sorted position
  bool reordered = false;    // whether any exchange happened
  bool rewriteNeeded = false;
  long long comparisons = 0;
};

// Sorts 60-byte titles given in record order (record 1 first).
ReferenceOrder referenceBubbleSort(std::vector<std::string> titles);

}  // namespace cesort::testing

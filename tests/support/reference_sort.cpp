/*
 * Bubble-sorts the titles and moves their old record numbers with them, so origins tells where
 * each sorted title came from. Titles C, A, B take 3 comparisons and give origins 2, 3, 1.
 */
#include "support/reference_sort.h"

#include <cstring>
#include <utility>

namespace cesort::testing {

namespace {

bool greaterTitle(const std::string& left, const std::string& right) {
  // Reads 60 bytes of both titles whatever their length, so shorter ones must not be passed in.
  return std::memcmp(left.data(), right.data(), 60) > 0;
}

}  // namespace

ReferenceOrder referenceBubbleSort(std::vector<std::string> titles) {
  ReferenceOrder order;
  const int n = static_cast<int>(titles.size());
  // Tables numbered from 1, as the run numbers them.
  titles.insert(titles.begin(), std::string());
  order.origins.resize(static_cast<std::size_t>(n) + 1);
  for (int p = 1; p <= n; ++p) order.origins[static_cast<std::size_t>(p)] = p;

  for (int i = 1; i <= n - 1; ++i) {
    bool passFlag = false;
    for (int j = n - 1; j >= i; --j) {
      const auto at = static_cast<std::size_t>(j);
      ++order.comparisons;
      if (greaterTitle(titles[at], titles[at + 1])) {
        passFlag = true;
        order.reordered = true;
        std::swap(titles[at], titles[at + 1]);
        std::swap(order.origins[at], order.origins[at + 1]);
      }
    }
    if (!passFlag) break;
  }

  order.rewriteNeeded = order.reordered;
  for (int p = 1; p <= n && !order.rewriteNeeded; ++p) {
    // A title of 60 spaces asks for a rewrite even when the order was already right.
    if (titles[static_cast<std::size_t>(p)] == std::string(60, ' ')) order.rewriteNeeded = true;
  }
  order.origins.erase(order.origins.begin());
  return order;
}

}  // namespace cesort::testing

// NewNumberTable: the record number each review receives in the rewritten
// files, looked up by the record number it has now.
//
// Kept reviews receive 1, 2, 3 and so on in ascending sorted position,
// without gaps; a review dropped for its blank title receives none. One
// table serves the copy, which sweeps the old record numbers in ascending
// order, and the latest list, whose slots name old record numbers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "ordering/title_ordering.h"

namespace cesort::rewrite {

class NewNumberTable {
 public:
  // Numbers the reviews of a sorted ordering whose titles are still held:
  // every position in turn whose title is not blank gets the next number.
  // Failure: std::bad_alloc.
  explicit NewNumberTable(const ordering::TitleOrdering& ordering);

  // The reviews numbered: the old record numbers are 1 to count().
  int count() const noexcept { return count_; }

  // How many reviews are kept.
  int kept() const noexcept { return kept_; }

  // The new record number of the review with old record number r, or none
  // when it is dropped or when r names no review (below 1 or above count()).
  std::optional<int> of(std::int64_t oldNumber) const noexcept {
    if (oldNumber < 1 || oldNumber > count_) return std::nullopt;
    const std::uint16_t number = numbers_[static_cast<std::size_t>(oldNumber - 1)];
    if (number == 0) return std::nullopt;
    return number;
  }

 private:
  // By old record number r at r - 1; 0 for a dropped review.
  std::unique_ptr<std::uint16_t[]> numbers_;
  int count_ = 0;
  int kept_ = 0;
};

}  // namespace cesort::rewrite

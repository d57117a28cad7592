// NewNumberTable: the record number each review receives in the rewritten
// files, by sorted position.
//
// Kept reviews receive 1, 2, 3 and so on in ascending sorted position,
// without gaps; a review dropped for its blank title receives none.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace cesort::rewrite {

class NewNumberTable {
 public:
  // A table for sorted positions 1 to count, none of them numbered yet.
  explicit NewNumberTable(int count);

  // Gives the review at sorted position p the next new record number and
  // returns it.
  int keep(int position);

  // The new record number of the review at sorted position p, or none when
  // it was dropped.
  std::optional<int> at(int position) const;

  int count() const noexcept { return static_cast<int>(numbers_.size()); }

 private:
  std::size_t indexOf(int position) const;

  // 0 for a dropped review.
  std::vector<std::uint16_t> numbers_;
  int kept_ = 0;
};

}  // namespace cesort::rewrite

/*
 * Walks the sorted positions once and stores each review's new number under its old one; the kept
 * count rises before use, so numbering starts at 1 and 0 is free to mark a dropped review.
 */
#include "rewrite/new_number_table.h"

#include <cstddef>
#include <string_view>

#include "base/title_rules.h"

namespace cesort::rewrite {

NewNumberTable::NewNumberTable(const ordering::TitleOrdering& ordering)
    : numbers_(std::make_unique_for_overwrite<std::uint16_t[]>(
          static_cast<std::size_t>(ordering.count()))),
      count_(ordering.count()) {
  for (int position = 1; position <= count_; ++position) {
    const bool kept = !base::isBlankTitle(ordering.titleAt(position));
    numbers_[static_cast<std::size_t>(ordering.originAt(position) - 1)] =
        kept ? static_cast<std::uint16_t>(++kept_) : std::uint16_t{0};
  }
}

}  // namespace cesort::rewrite

/*
 * Sorts the titles without moving them: only the 16-bit old record numbers in origins_ change
 * places, and comparisons look the titles up through them. The calls build on one another:
 * loadTitles fills both tables and sets the count, sortTitles permutes the origins and notes
 * whether it had to, and rewriteNeeded and titleAt read through that permutation. After
 * releaseTitles, titleAt and a new load throw, while originAt still answers.
 */
#include "ordering/title_ordering.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>

#include "base/constants.h"
#include "base/record_layouts.h"
#include "base/run_failure.h"
#include "base/title_rules.h"

namespace cesort::ordering {

using base::FailureCode;
using base::RunFailure;
using base::TitleRecordLength;

namespace {

constexpr auto TitleBytes = static_cast<std::size_t>(TitleRecordLength);
constexpr auto CapacityPositions = static_cast<std::size_t>(base::Capacity);

static_assert(base::Capacity <= UINT16_MAX, "old record numbers are held in 16 bits");

}  // namespace

TitleOrdering::TitleOrdering() {
  try {
    // Not value-initialised: the load fills every position the run uses.
    titles_ = std::make_unique_for_overwrite<char[]>(CapacityPositions * TitleBytes);
    origins_ = std::make_unique_for_overwrite<std::uint16_t[]>(CapacityPositions);
  } catch (const std::bad_alloc&) {
    throw RunFailure(FailureCode::OutOfMemory, "no memory for the title and origin tables");
  }
}

void TitleOrdering::loadTitles(const records::RecordFile& titleFile, int count) {
  if (count > base::Capacity) {
    throw RunFailure(FailureCode::OverCapacity,
                     std::to_string(count) + " reviews are more than the " +
                         std::to_string(base::Capacity) + " a run can sort");
  }
  if (!titles_) throw RunFailure(FailureCode::OutOfMemory, "the title table was given up");
  // One read, straight into the table.
  titleFile.readRecords(1, std::as_writable_bytes(std::span(
                               titles_.get(), static_cast<std::size_t>(count) * TitleBytes)));
  for (int record = 1; record <= count; ++record) {
    origins_[static_cast<std::size_t>(record - 1)] = static_cast<std::uint16_t>(record);
  }
  // Set last, so that a read that throws leaves the earlier count standing.
  count_ = count;
}

void TitleOrdering::sortTitles() {
  const auto before = [this](std::uint16_t left, std::uint16_t right) {
    return base::titleBefore(loadedTitle(left), loadedTitle(right));
  };
  std::uint16_t* const first = origins_.get();
  std::uint16_t* const last = first + count_;
  // One pass finds out whether the loaded order is already non-decreasing;
  // only then is anything moved.
  if (std::is_sorted(first, last, before)) return;
  reordered_ = true;
  // Titles in strictly descending order, reversed, are in the stable order.
  const bool descending =
      std::adjacent_find(first, last, [&](std::uint16_t left, std::uint16_t right) {
        // An equal or ascending pair ends the search. Titles C, B, B stop at the second pair: a
        // reversal would put the later of the two equal records first.
        return !before(right, left);
      }) == last;
  if (descending) {
    std::reverse(first, last);
    return;
  }
  // Stable: equal titles keep the ascending old record order they were loaded in.
  std::stable_sort(first, last, before);
}

// When nothing moved, the titles must still be held for the search for a blank one; after a
// reordering the flag alone answers.
bool TitleOrdering::rewriteNeeded() const {
  if (reordered_) return true;
  for (int position = 1; position <= count_; ++position) {
    if (base::isBlankTitle(titleAt(position))) return true;
  }
  return false;
}

int TitleOrdering::originAt(int position) const {
  if (position < 1 || position > count_) {
    throw std::out_of_range("no sorted position " + std::to_string(position));
  }
  return origins_[static_cast<std::size_t>(position - 1)];
}

std::string_view TitleOrdering::titleAt(int position) const {
  if (!titles_) throw std::logic_error("the titles were given up");
  // originAt checks the range, so position 0 or N + 1 throws before the title table is touched.
  return loadedTitle(originAt(position));
}

std::string_view TitleOrdering::loadedTitle(int recordNumber) const {
  // Record 3 starts at byte (3 - 1) x 60 = 120. The number is not checked here.
  return {titles_.get() + static_cast<std::size_t>(recordNumber - 1) * TitleBytes, TitleBytes};
}

void TitleOrdering::releaseTitles() noexcept { titles_.reset(); }

}  // namespace cesort::ordering

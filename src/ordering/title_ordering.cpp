#include "ordering/title_ordering.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "base/record_layouts.h"
#include "base/run_failure.h"
#include "base/constants.h"

namespace cesort::ordering {

using base::TitleRecordLength;
using base::FailureCode;
using base::RunFailure;

namespace {

constexpr auto TitleBytes = static_cast<std::size_t>(TitleRecordLength);
constexpr auto CapacityPositions = static_cast<std::size_t>(base::Capacity);

static_assert(base::Capacity <= UINT16_MAX, "old record numbers are held in 16 bits");

// memcmp compares as unsigned bytes, which is the order of titles.
bool lessTitle(const char* left, const char* right) {
  return std::memcmp(left, right, TitleBytes) < 0;
}

}  // namespace

TitleOrdering::TitleOrdering() {
  try {
    titles_ = std::make_unique<char[]>(CapacityPositions * TitleBytes);
    origins_ = std::make_unique<std::uint16_t[]>(CapacityPositions);
  } catch (const std::bad_alloc&) {
    throw RunFailure(FailureCode::OutOfMemory, "no memory for the title and origin tables");
  }
}

void TitleOrdering::loadTitles(records::RecordFile& titleFile, int count) {
  if (count > base::Capacity) {
    throw RunFailure(FailureCode::OverCapacity,
                     std::to_string(count) + " reviews are more than the " +
                         std::to_string(base::Capacity) + " a run can sort");
  }
  if (!titles_) throw RunFailure(FailureCode::OutOfMemory, "the title table was given up");
  for (int record = 1; record <= count; ++record) {
    titleFile.read(record);
    const std::string_view title = titleFile.recordBytes();
    std::memcpy(titles_.get() + static_cast<std::size_t>(record - 1) * TitleBytes, title.data(),
                TitleBytes);
    origins_[static_cast<std::size_t>(record - 1)] = static_cast<std::uint16_t>(record);
  }
  count_ = count;
}

void TitleOrdering::sortTitles() {
  const auto titleOf = [this](std::uint16_t record) {
    return titles_.get() + static_cast<std::size_t>(record - 1) * TitleBytes;
  };
  std::uint16_t* const first = origins_.get();
  std::uint16_t* const last = first + count_;
  // One pass finds out whether the loaded order is already non-decreasing;
  // only then is anything moved.
  const bool sorted = std::is_sorted(first, last, [&](std::uint16_t left, std::uint16_t right) {
    return lessTitle(titleOf(left), titleOf(right));
  });
  if (sorted) return;
  reordered_ = true;
  // Positions start in ascending record order, so a stable sort keeps equal
  // titles in ascending old record order.
  std::stable_sort(first, last, [&](std::uint16_t left, std::uint16_t right) {
    return lessTitle(titleOf(left), titleOf(right));
  });
}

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
  return loadedTitle(originAt(position));
}

std::string_view TitleOrdering::loadedTitle(int recordNumber) const {
  return {titles_.get() + static_cast<std::size_t>(recordNumber - 1) * TitleBytes, TitleBytes};
}

void TitleOrdering::releaseTitles() noexcept { titles_.reset(); }

}  // namespace cesort::ordering

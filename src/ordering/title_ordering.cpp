#include "ordering/title_ordering.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>
#include <stdexcept>
#include <string>

#include "base/constants.h"
#include "base/record_layouts.h"
#include "base/run_failure.h"

namespace cesort::ordering {

using base::FailureCode;
using base::RunFailure;
using base::TitleRecordLength;

namespace {

constexpr auto TitleBytes = static_cast<std::size_t>(TitleRecordLength);
constexpr auto CapacityPositions = static_cast<std::size_t>(base::Capacity);

static_assert(base::Capacity <= UINT16_MAX, "old record numbers are held in 16 bits");

// memcmp compares as unsigned bytes, which is the order of titles.
bool lessTitle(const char* left, const char* right) {
  return std::memcmp(left, right, TitleBytes) < 0;
}

// The first eight bytes of a title as one number whose order is theirs.
std::uint64_t headOf(const char* title) {
  std::uint64_t head = 0;
  for (std::size_t at = 0; at < sizeof head; ++at) {
    head = head << 8U | static_cast<unsigned char>(title[at]);
  }
  return head;
}

// A position in the sort: its title's head and its old record number.
struct SortKey {
  std::uint64_t head;
  std::uint16_t origin;
};

}  // namespace

TitleOrdering::TitleOrdering() {
  try {
    // Not value-initialised: the load fills every position the run uses.
    titles_.reset(new char[CapacityPositions * TitleBytes]);
    origins_.reset(new std::uint16_t[CapacityPositions]);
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
  // Most comparisons are settled by the titles' heads, held next to the
  // positions; the rest of the title, then the old record number, settle the
  // others. With the record number last, no two keys are equal, so the order
  // is the one stable order: equal titles in ascending old record order.
  const std::unique_ptr<SortKey[]> keys(new SortKey[static_cast<std::size_t>(count_)]);
  SortKey* const keysEnd = keys.get() + count_;
  for (int position = 0; position < count_; ++position) {
    keys[static_cast<std::size_t>(position)] = {headOf(titleOf(first[position])), first[position]};
  }
  constexpr std::size_t HeadBytes = sizeof(std::uint64_t);
  std::sort(keys.get(), keysEnd, [&](const SortKey& left, const SortKey& right) {
    if (left.head != right.head) return left.head < right.head;
    const int rest = std::memcmp(titleOf(left.origin) + HeadBytes,
                                 titleOf(right.origin) + HeadBytes, TitleBytes - HeadBytes);
    if (rest != 0) return rest < 0;
    return left.origin < right.origin;
  });
  std::transform(keys.get(), keysEnd, first, [](const SortKey& key) { return key.origin; });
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

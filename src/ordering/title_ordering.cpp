#include "ordering/title_ordering.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/constants.h"
#include "base/record_layouts.h"
#include "base/title_rules.h"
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

// The titles of old record numbers: record r's title at (r - 1) x 60.
class TitleTable {
 public:
  explicit TitleTable(const char* titles) : titles_(titles) {}

  const char* of(std::uint16_t record) const {
    return titles_ + static_cast<std::size_t>(record - 1) * TitleBytes;
  }

  unsigned char byteOf(std::uint16_t record, std::size_t at) const {
    return static_cast<unsigned char>(of(record)[at]);
  }

 private:
  const char* titles_;
};

// Groups this small are put in order by insertion.
constexpr std::size_t InsertionLimit = 16;

// Where two titles first differ, looking from byte `from` on; TitleBytes when
// they do not.
std::size_t firstDifference(const char* left, const char* right, std::size_t from) {
  constexpr std::size_t Word = sizeof(std::uint64_t);
  std::size_t at = from;
  for (; at + Word <= TitleBytes; at += Word) {
    std::uint64_t leftWord = 0;
    std::uint64_t rightWord = 0;
    std::memcpy(&leftWord, left + at, Word);
    std::memcpy(&rightWord, right + at, Word);
    if (leftWord != rightWord) break;
  }
  while (at < TitleBytes && left[at] == right[at]) ++at;
  return at;
}

// Room for one group's bytes and old record numbers while they are dealt
// out to their buckets.
struct DealScratch {
  explicit DealScratch(std::size_t count)
      : digits(new unsigned char[count]), records(new std::uint16_t[count]) {}

  std::unique_ptr<unsigned char[]> digits;
  std::unique_ptr<std::uint16_t[]> records;
};

// Puts the old record numbers of a group whose titles agree on their first
// `depth` bytes in ascending title order, equal titles in ascending old record
// order: by the titles' byte at depth (each title's byte looked up once, the
// numbers dealt out in order to their byte's bucket and back), then each
// bucket the same way one byte further on, down to groups small enough to
// insert.
void sortGroup(std::uint16_t* records, std::size_t count, std::size_t depth,
               const TitleTable& titles, DealScratch& scratch) {
  constexpr std::size_t Digits = 256;
  while (count > InsertionLimit && depth < TitleBytes) {
    std::array<std::uint32_t, Digits> sizes{};
    unsigned char* const digits = scratch.digits.get();
    unsigned char lowest = UCHAR_MAX;
    unsigned char highest = 0;
    for (std::size_t at = 0; at < count; ++at) {
      const unsigned char digit = titles.byteOf(records[at], depth);
      digits[at] = digit;
      ++sizes[digit];
      lowest = std::min(lowest, digit);
      highest = std::max(highest, digit);
    }
    if (lowest == highest) {
      // The whole group shares this byte: the bytes it shares after it are
      // stepped over at once.
      std::size_t shared = TitleBytes;
      for (std::size_t at = 1; at < count && shared > depth + 1; ++at) {
        shared = std::min(
            shared, firstDifference(titles.of(records[0]), titles.of(records[at]), depth + 1));
      }
      depth = shared;
      continue;
    }
    std::array<std::uint32_t, Digits> next{};
    std::uint32_t start = 0;
    for (std::size_t digit = lowest; digit <= highest; ++digit) {
      next[digit] = start;
      start += sizes[digit];
    }
    // Dealt out in order, so equal bytes keep the order they had.
    std::uint16_t* const dealt = scratch.records.get();
    for (std::size_t at = 0; at < count; ++at) dealt[next[digits[at]]++] = records[at];
    std::copy(dealt, dealt + count, records);
    for (std::size_t digit = lowest, first = 0; digit <= highest; first += sizes[digit], ++digit) {
      if (sizes[digit] > 1) sortGroup(records + first, sizes[digit], depth + 1, titles, scratch);
    }
    return;
  }
  if (depth == TitleBytes) {
    // Equal titles: ascending old record numbers.
    std::sort(records, records + count);
    return;
  }
  const auto less = [&](std::uint16_t left, std::uint16_t right) {
    const int rest =
        std::memcmp(titles.of(left) + depth, titles.of(right) + depth, TitleBytes - depth);
    return rest != 0 ? rest < 0 : left < right;
  };
  for (std::size_t at = 1; at < count; ++at) {
    const std::uint16_t record = records[at];
    std::size_t to = at;
    for (; to > 0 && less(record, records[to - 1]); --to) records[to] = records[to - 1];
    records[to] = record;
  }
}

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
  // Titles in strictly descending order, reversed, are in the stable order.
  const bool descending =
      std::adjacent_find(first, last, [&](std::uint16_t left, std::uint16_t right) {
        return !lessTitle(titleOf(right), titleOf(left));
      }) == last;
  if (descending) {
    std::reverse(first, last);
    return;
  }
  // Byte by byte, in place: whole titles are compared only among the few
  // that share a long beginning.
  DealScratch scratch(static_cast<std::size_t>(count_));
  sortGroup(first, static_cast<std::size_t>(count_), 0, TitleTable(titles_.get()), scratch);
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

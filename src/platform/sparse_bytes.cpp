/*
 * Keeps a byte sequence as a map from start offset to a string of data, with everything between
 * the strings up to size_ reading as zero. Lookups use upper_bound and then step back one entry,
 * since the stretch that covers an offset may start before it. write merges and resize trims so
 * that stretches stay non-empty, apart from each other and inside size_; the reading methods
 * depend on that.
 */
#include "platform/sparse_bytes.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace cesort::platform {

SparseBytes::SparseBytes(std::string_view bytes) : size_(bytes.size()) {
  if (!bytes.empty()) stretches_.emplace(0, std::string(bytes));
}

// No byte is counted twice, because stretches do not overlap.
std::uint64_t SparseBytes::dataBytes() const noexcept {
  std::uint64_t total = 0;
  for (const auto& [start, bytes] : stretches_) total += bytes.size();
  return total;
}

std::size_t SparseBytes::read(std::uint64_t offset, std::span<std::byte> out) const {
  if (offset >= size_) return 0;
  // The minimum is taken in 64 bits before narrowing, and offset + count cannot overflow because
  // it is at most size_.
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size_ - offset));
  const std::uint64_t end = offset + count;
  std::fill_n(out.begin(), count, std::byte{0});
  // The stretch offset lies in, if any, and every one that starts before end.
  auto stretch = stretches_.upper_bound(offset);
  if (stretch != stretches_.begin()) --stretch;
  for (; stretch != stretches_.end() && stretch->first < end; ++stretch) {
    const std::uint64_t from = std::max(offset, stretch->first);
    const std::uint64_t to = std::min(end, stretch->first + stretch->second.size());
    // The stretch stepped back to may end at or before offset and then has nothing to give. With
    // data at 0 to 3 and a length of 10, reading 4 bytes at 2 copies one byte and leaves three
    // zeros.
    if (from >= to) continue;
    std::memcpy(out.data() + (from - offset), stretch->second.data() + (from - stretch->first),
                static_cast<std::size_t>(to - from));
  }
  return count;
}

void SparseBytes::write(std::uint64_t offset, std::span<const std::byte> data) {
  // Only the length may grow here; a new entry would be an empty stretch.
  if (data.empty()) {
    size_ = std::max(size_, offset);
    return;
  }
  const std::uint64_t end = offset + data.size();
  // The stretch the write continues or lands in, else a new one.
  auto stretch = stretches_.upper_bound(offset);
  // The test is >=, so a write starting exactly where a stretch ends extends it. Otherwise no
  // stretch starts at offset, and emplace does insert a new one.
  if (stretch != stretches_.begin() &&
      std::prev(stretch)->first + std::prev(stretch)->second.size() >= offset) {
    --stretch;
  } else {
    stretch = stretches_.emplace(offset, std::string()).first;
  }
  std::string& bytes = stretch->second;
  const std::uint64_t start = stretch->first;
  // Every later stretch the write reaches or touches becomes part of it.
  for (auto next = std::next(stretch); next != stretches_.end() && next->first <= end;) {
    const std::uint64_t nextEnd = next->first + next->second.size();
    // Only the last stretch absorbed can reach past end, and its tail is kept. With data at 0 to 4
    // and 6 to 10, writing 3 bytes at 4 gives end 7: bytes grows to 7, takes the 3 bytes from 7
    // on, and one stretch of 10 remains.
    if (nextEnd > end) {
      bytes.resize(static_cast<std::size_t>(end - start));
      bytes.append(next->second, static_cast<std::size_t>(end - next->first));
    }
    next = stretches_.erase(next);
  }
  // Only ever grows, so a write inside a stretch leaves the data behind it in place.
  if (bytes.size() < end - start) bytes.resize(static_cast<std::size_t>(end - start));
  std::memcpy(bytes.data() + (offset - start), data.data(), data.size());
  size_ = std::max(size_, end);
}

void SparseBytes::resize(std::uint64_t length) {
  if (length < size_) {
    // Stretches starting at or past length go whole; of the rest, only the last can cross it.
    // Cutting 2 to 8 at length 5 keeps 3 bytes. The cut bytes must go, or a later growth would
    // show them again instead of zeros.
    auto stretch = stretches_.lower_bound(length);
    stretches_.erase(stretch, stretches_.end());
    if (!stretches_.empty()) {
      auto& [start, bytes] = *std::prev(stretches_.end());
      if (start + bytes.size() > length) bytes.resize(static_cast<std::size_t>(length - start));
    }
  }
  size_ = length;
}

std::optional<DataRange> SparseBytes::nextData(std::uint64_t offset) const {
  auto stretch = stretches_.upper_bound(offset);
  // Here the test is >, unlike in write: a stretch ending at offset has no byte left to give. For
  // data at 2 to 8, offset 5 gives 5 to 8, and offset 8 moves on to the next stretch.
  if (stretch != stretches_.begin() &&
      std::prev(stretch)->first + std::prev(stretch)->second.size() > offset) {
    --stretch;
  }
  if (stretch == stretches_.end()) return std::nullopt;
  return DataRange{std::max(offset, stretch->first), stretch->first + stretch->second.size()};
}

std::uint64_t SparseBytes::dataWithin(std::uint64_t start, std::uint64_t end) const {
  std::uint64_t total = 0;
  for (std::optional<DataRange> range = nextData(start); range && range->start < end;
       range = nextData(range->end)) {
    // For data at 2 to 8 and 10 to 12, the range 5 to 11 counts 3 + 1 = 4.
    total += std::min(end, range->end) - range->start;
  }
  return total;
}

std::vector<DataRange> SparseBytes::dataRanges() const {
  std::vector<DataRange> ranges;
  for (const auto& [start, bytes] : stretches_) ranges.push_back({start, start + bytes.size()});
  return ranges;
}

std::string SparseBytes::whole() const {
  std::string bytes(static_cast<std::size_t>(size_), '\0');
  for (const auto& [start, data] : stretches_) {
    // Replaces as many bytes as it inserts, so the length stays size_.
    bytes.replace(static_cast<std::size_t>(start), data.size(), data);
  }
  return bytes;
}

bool SparseBytes::operator==(const SparseBytes& other) const {
  if (size_ != other.size_) return false;
  // Compared a piece at a time, where either holds data; where both hold a
  // hole, both read as zero bytes.
  constexpr std::size_t Piece = 64 * 1024;
  std::vector<std::byte> mine(Piece);
  std::vector<std::byte> theirs(Piece);
  for (std::uint64_t offset = 0; offset < size_;) {
    const std::optional<DataRange> a = nextData(offset);
    const std::optional<DataRange> b = other.nextData(offset);
    if (!a && !b) return true;
    // Jumps over what is a hole in both. Since one side has data ahead, offset stays below size_
    // and count is at least 1, so the loop advances.
    offset = std::min(a ? a->start : size_, b ? b->start : size_);
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(Piece, size_ - offset));
    read(offset, std::span(mine).first(count));
    other.read(offset, std::span(theirs).first(count));
    if (std::memcmp(mine.data(), theirs.data(), count) != 0) return false;
    offset += count;
  }
  return true;
}

}  // namespace cesort::platform

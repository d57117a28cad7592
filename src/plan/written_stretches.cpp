/*
 * Tracks where a file holds data as half-open ranges in a map ordered by start; write merges and
 * resize trims so that ranges stay disjoint and apart, which lets nextData check just one earlier
 * range.
 */
#include "plan/written_stretches.h"

#include <algorithm>
#include <iterator>

namespace cesort::plan {

std::uint64_t WrittenStretches::dataBytes() const noexcept {
  std::uint64_t total = 0;
  for (const auto& [start, end] : stretches_) total += end - start;
  return total;
}

void WrittenStretches::write(std::uint64_t offset, std::uint64_t count) {
  std::uint64_t start = offset;
  std::uint64_t end = offset + count;
  size_ = std::max(size_, end);
  if (count == 0) return;
  // The stretch before that reaches or touches offset, and every later one
  // that starts within or at the end of the write, become one with it.
  auto stretch = stretches_.upper_bound(offset);
  if (stretch != stretches_.begin() && std::prev(stretch)->second >= offset) --stretch;
  // With 0-4 and 6-8 kept, writing 2 bytes at 4 steps back to 0-4, then absorbs 6-8 too, leaving
  // 0-8.
  while (stretch != stretches_.end() && stretch->first <= end) {
    start = std::min(start, stretch->first);
    end = std::max(end, stretch->second);
    stretch = stretches_.erase(stretch);
  }
  stretches_.emplace(start, end);
}

void WrittenStretches::resize(std::uint64_t length) {
  if (length < size_) {
    stretches_.erase(stretches_.lower_bound(length), stretches_.end());
    if (!stretches_.empty()) {
      // The stretches left all start below length, so only the last can reach past it, and
      // trimming never empties it.
      std::uint64_t& end = std::prev(stretches_.end())->second;
      end = std::min(end, length);
    }
  }
  size_ = length;
}

std::optional<platform::DataRange> WrittenStretches::nextData(std::uint64_t offset) const {
  auto stretch = stretches_.upper_bound(offset);
  // Ends are exclusive, so a stretch ending exactly at offset holds no data there and is passed
  // over.
  if (stretch != stretches_.begin() && std::prev(stretch)->second > offset) --stretch;
  if (stretch == stretches_.end()) return std::nullopt;
  return platform::DataRange{std::max(offset, stretch->first), stretch->second};
}

}  // namespace cesort::plan

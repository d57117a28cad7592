#include "rewrite/copy_windows.h"

#include <algorithm>

#include "records/record_sweep.h"

namespace cesort::rewrite {

int windowRecords(std::size_t windowBytes, std::size_t recordLength, int count) {
  if (count == 0) return 0;
  const int largest = std::clamp(static_cast<int>(windowBytes / recordLength), 1, count);
  const int windows = (count + largest - 1) / largest;
  return (count + windows - 1) / windows;
}

CopyWindows::CopyWindows(const NewNumberTable& newNumbers, std::size_t recordLength)
    : newNumbers_(newNumbers),
      numbers_(new std::uint16_t[static_cast<std::size_t>(newNumbers.kept())]) {
  const int kept = newNumbers.kept();
  cut(windowRecords(LargeWindowBytes, recordLength, kept));
  const int largeReads = readsAtMost(recordLength);
  const int largePerWindow = perWindow_;
  cut(windowRecords(CachedWindowBytes, recordLength, kept));
  const int cachedReads = readsAtMost(recordLength);
  if (static_cast<long long>(cachedReads - largeReads) * ReviewsPerExtraRead <= kept) {
    windowBytes_ = CachedWindowBytes;
  } else {
    windowBytes_ = LargeWindowBytes;
    cut(largePerWindow);
  }
}

void CopyWindows::cut(int perWindow) {
  perWindow_ = perWindow;
  starts_.clear();
  if (perWindow == 0) return;
  const int kept = newNumbers_.kept();
  const auto windows = static_cast<std::size_t>((kept + perWindow - 1) / perWindow);
  starts_.assign(windows + 1, 0);
  const auto windowOf = [&](int newNumber) {
    return static_cast<std::size_t>((newNumber - 1) / perWindow);
  };
  // A counting sort by window: the old record numbers are visited in
  // ascending order, so each window's come out ascending.
  for (int oldNumber = 1; oldNumber <= newNumbers_.count(); ++oldNumber) {
    if (const std::optional<int> newNumber = newNumbers_.of(oldNumber)) {
      ++starts_[windowOf(*newNumber) + 1];
    }
  }
  for (std::size_t window = 1; window <= windows; ++window) starts_[window] += starts_[window - 1];
  std::vector<std::size_t> next(starts_.begin(), starts_.end() - 1);
  for (int oldNumber = 1; oldNumber <= newNumbers_.count(); ++oldNumber) {
    if (const std::optional<int> newNumber = newNumbers_.of(oldNumber)) {
      numbers_[next[windowOf(*newNumber)]++] = static_cast<std::uint16_t>(oldNumber);
    }
  }
}

int CopyWindows::readsAtMost(std::size_t recordLength) const {
  int reads = 0;
  for (std::size_t window = 0; window + 1 < starts_.size(); ++window) {
    reads += records::RecordSweep::readsAtMost(sweepOf(static_cast<int>(window)), recordLength);
  }
  return reads;
}

std::span<const std::uint16_t> CopyWindows::sweepOf(int window) const {
  const auto at = static_cast<std::size_t>(window);
  return {numbers_.get() + starts_[at], starts_[at + 1] - starts_[at]};
}

}  // namespace cesort::rewrite

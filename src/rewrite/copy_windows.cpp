/*
 * Plans the windows at the small size first, bounds the reads their sweeps would need, and plans
 * again at the large size when too few reviews share a read. A plan groups the old record numbers
 * by the window their new number falls in, in one flat array with start offsets. The spans handed
 * out point into that array, so they must not outlive the object.
 */
#include "rewrite/copy_windows.h"

#include <algorithm>
#include <utility>

#include "records/record_sweep.h"

namespace cesort::rewrite {

int windowRecords(std::size_t windowBytes, std::size_t recordLength, int count) {
  if (count == 0) return 0;
  // The clamp needs count to be at least 1, hence the return above, and allows one record even
  // when it is longer than the window. For 9 records with room for 8, there are 2 windows of 5 and
  // 4 rather than 8 and 1.
  const int largest = std::clamp(static_cast<int>(windowBytes / recordLength), 1, count);
  const int windows = (count + largest - 1) / largest;
  return (count + windows - 1) / windows;
}

CopyWindows::CopyWindows(const NewNumberTable& newNumbers, std::size_t recordLength) {
  const int kept = newNumbers.kept();
  windowBytes_ = CachedWindowBytes;
  sweeps_ = planSweeps(newNumbers, windowRecords(CachedWindowBytes, recordLength, kept));
  if (sweeps_.starts.size() <= 2) return;  // one window, or none
  const int reads = readsAtMost(sweeps_, recordLength);
  // With 1000 kept reviews, 250 reads keep the small windows and 251 change to the large ones.
  if (static_cast<long long>(reads) * ReviewsPerRead > kept) {
    windowBytes_ = LargeWindowBytes;
    sweeps_ = planSweeps(newNumbers, windowRecords(LargeWindowBytes, recordLength, kept));
  }
}

CopyWindows::WindowSweeps CopyWindows::planSweeps(const NewNumberTable& newNumbers, int perWindow) {
  WindowSweeps sweeps;
  sweeps.perWindow = perWindow;
  const int kept = newNumbers.kept();
  // Left uninitialised: the second pass below writes one entry for each kept review, which fills
  // it.
  sweeps.numbers = std::make_unique_for_overwrite<std::uint16_t[]>(static_cast<std::size_t>(kept));
  // With nothing kept, starts stays empty, so no window may be asked for.
  if (perWindow == 0) return sweeps;
  // The window of each new record number, without a division for each.
  std::vector<std::uint16_t> windowOf(static_cast<std::size_t>(kept) + 1);
  std::uint16_t windows = 0;
  // New numbers begin at 1, so entry 0 is unused. With 9 kept and 5 per window, 1 to 5 map to
  // window 0 and 6 to 9 to window 1.
  for (int first = 1; first <= kept; first += perWindow, ++windows) {
    std::fill_n(windowOf.begin() + first, std::min(perWindow, kept - first + 1), windows);
  }
  // A counting sort by window: the old record numbers are visited in
  // ascending order, so each window's come out ascending.
  sweeps.starts.assign(std::size_t{windows} + 1, 0);
  for (int oldNumber = 1; oldNumber <= newNumbers.count(); ++oldNumber) {
    if (const std::optional<int> newNumber = newNumbers.of(oldNumber)) {
      // Counted one place up, so that the running sum turns counts into starts: 0, 5, 4 becomes 0,
      // 5, 9.
      ++sweeps.starts[windowOf[static_cast<std::size_t>(*newNumber)] + std::size_t{1}];
    }
  }
  for (std::size_t window = 1; window <= windows; ++window) {
    sweeps.starts[window] += sweeps.starts[window - 1];
  }
  // A separate write position for each window keeps starts intact; the last start is only an end
  // and is left out.
  std::vector<std::size_t> next(sweeps.starts.begin(), sweeps.starts.end() - 1);
  for (int oldNumber = 1; oldNumber <= newNumbers.count(); ++oldNumber) {
    if (const std::optional<int> newNumber = newNumbers.of(oldNumber)) {
      sweeps.numbers[next[windowOf[static_cast<std::size_t>(*newNumber)]]++] =
          static_cast<std::uint16_t>(oldNumber);
    }
  }
  return sweeps;
}

int CopyWindows::readsAtMost(const WindowSweeps& sweeps, std::size_t recordLength) {
  int reads = 0;
  for (std::size_t window = 0; window + 1 < sweeps.starts.size(); ++window) {
    reads += records::RecordSweep::readsAtMost({sweeps.numbers.get() + sweeps.starts[window],
                                                sweeps.starts[window + 1] - sweeps.starts[window]},
                                               recordLength);
  }
  return reads;
}

std::size_t CopyWindows::gapLimit() const noexcept {
  return windowBytes_ == LargeWindowBytes ? LargeWindowGapLimit : records::RecordSweep::GapLimit;
}

std::span<const std::uint16_t> CopyWindows::sweepOf(int window) const {
  const auto at = static_cast<std::size_t>(window);
  return {sweeps_.numbers.get() + sweeps_.starts[at], sweeps_.starts[at + 1] - sweeps_.starts[at]};
}

}  // namespace cesort::rewrite

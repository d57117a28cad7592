// CopyWindows: how the review work file is cut into windows of consecutive
// records, and which reviews the sweep of each window reads.
//
// A window is filled by one ascending sweep of the review file (RecordSweep)
// and written in one call. Its size is chosen per run from two:
// - CachedWindowBytes, for reviews that move in runs (a reversed or nearly
//   sorted file), whose sweeps take at least ReviewsPerRead reviews a read:
//   small enough to stay in the processor's cache from the sweep that fills
//   it to the write that empties it, so that neither goes out to main memory,
//   and large enough for few writes, as a disk's file system writes and
//   flushes a file at less cost in fewer, longer calls;
// - LargeWindowBytes, one huge page (platform/buffer_memory.h), for reviews
//   scattered over the file, whose small windows' sweeps would read one or
//   two at a time. A large window takes in a third or more of 5000 reviews,
//   so its sweep finds them close together: it reads through every gap of up
//   to LargeWindowGapLimit, which costs less than the calls that would step
//   over them, and makes a handful of reads, each of as many pieces as a read
//   may have. Each of these sweeps reads most of the file: fewer, larger
//   windows would read less, but a third of 5000 reviews is what a run's
//   memory allows.
// When one small window holds every review, it is the only window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "rewrite/new_number_table.h"

namespace cesort::rewrite {

// How many records of recordLength bytes a window of at most windowBytes
// holds when count records are cut into as few windows as that allows, all
// of about one size; 0 for no records.
int windowRecords(std::size_t windowBytes, std::size_t recordLength, int count);

class CopyWindows {
 public:
  static constexpr std::size_t CachedWindowBytes = std::size_t{512} << 10;
  static constexpr std::size_t LargeWindowBytes = std::size_t{2} << 20;
  static constexpr std::size_t LargeWindowGapLimit = std::size_t{16} << 10;
  static constexpr int ReviewsPerRead = 4;

  // The windows of the kept reviews of newNumbers, records recordLength
  // bytes long. Failure: std::bad_alloc.
  CopyWindows(const NewNumberTable& newNumbers, std::size_t recordLength);

  // The most bytes a window holds, the size chosen.
  std::size_t windowBytes() const noexcept { return windowBytes_; }

  // The gap limit of the windows' sweeps (RecordSweep).
  std::size_t gapLimit() const noexcept;

  // Kept reviews per window; the last may hold fewer.
  int perWindow() const noexcept { return sweeps_.perWindow; }

  // The old record numbers that window number `window` (from 0) takes, in
  // ascending order: the order of its sweep.
  std::span<const std::uint16_t> sweepOf(int window) const;

 private:
  // The sweeps of windows of perWindow reviews: the kept reviews' old record
  // numbers grouped by window, each window's ascending, window w's from
  // starts[w] to starts[w + 1].
  struct WindowSweeps {
    int perWindow = 0;
    std::unique_ptr<std::uint16_t[]> numbers;
    std::vector<std::size_t> starts;
  };

  static WindowSweeps planSweeps(const NewNumberTable& newNumbers, int perWindow);

  // The reads all these sweeps make at most.
  static int readsAtMost(const WindowSweeps& sweeps, std::size_t recordLength);

  std::size_t windowBytes_ = 0;
  WindowSweeps sweeps_;
};

}  // namespace cesort::rewrite

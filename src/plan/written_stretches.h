// WrittenStretches: the shape of a file the dry run writes and never reads
// back: its length and where it holds data, without the bytes. A run's work
// files (the copy in title order, the latest list's copy) are written once,
// checksummed as they are written, renamed and never read; the overlay
// keeps of them only this, so that a plan holds what a run holds, not the
// files it writes.
//
// As a file system keeps a file: a write makes its stretch data, a length
// set past the end or a write past the end leaves a hole, and stretches
// that touch are one. Nothing here fails but an allocation
// (std::bad_alloc).
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "platform/file_system.h"

namespace cesort::plan {

class WrittenStretches {
 public:
  // The length, holes included.
  std::uint64_t size() const noexcept { return size_; }
  // The bytes written and kept as data: what the file takes on the disk.
  std::uint64_t dataBytes() const noexcept;

  // count bytes written at offset, the length extended where needed.
  void write(std::uint64_t offset, std::uint64_t count);
  // The length made length: data past it goes, a longer one ends in a hole.
  void resize(std::uint64_t length);
  // The first stretch of data at or after offset, cut at offset; none when
  // only a hole lies from offset on.
  std::optional<platform::DataRange> nextData(std::uint64_t offset) const;

 private:
  // Each stretch's end by its start; none overlaps or touches another, and
  // none reaches past size_.
  std::map<std::uint64_t, std::uint64_t> stretches_;
  std::uint64_t size_ = 0;
};

}  // namespace cesort::plan

// RecordSweep: one ascending sweep over a record file that reads chosen
// records, each straight into its own place in memory.
//
// The records are added in ascending record order, each with the place, one
// record long, that it goes to. They are read by scattered reads
// (BufferedFile::readScattered), each over one ascending stretch of the
// file: the bytes between two chosen records, a gap, go into one scratch
// buffer when the gap is at most the sweep's gap limit; a longer gap, or a read
// that would need more than platform::MaxReadPieces pieces, ends the read, and
// the next record starts another. Two records next to each other in the file
// whose places lie next to each other in memory are one piece. Bytes beyond
// the end of the file read as zero bytes. A failed read raises ReadFailed.
//
// A place must stay valid, and must not be used, until the sweep has read
// it: by finish() at the latest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "records/record_file.h"

namespace cesort::records {

class RecordSweep {
 public:
  // The gap limit of a sweep that is given none: a gap up to this long is
  // read through rather than skipped, as reading it costs less than one more
  // call of the system.
  static constexpr std::size_t GapLimit = std::size_t{4} * 1024;

  // Makes the sweep's piece list and a scratch buffer of gapLimit bytes
  // (failure: std::bad_alloc).
  explicit RecordSweep(const RecordFile& file, std::size_t gapLimit = GapLimit);

  // Record recordNumber, above every record added since the sweep began,
  // goes to place. Throws std::invalid_argument for a place that is not one
  // record long, std::logic_error for a record out of order.
  void add(int recordNumber, std::span<std::byte> place);

  // Reads every record added and not yet read. Then the sweep begins again:
  // the next record added may be any.
  void finish();

  // How many reads a sweep with gapLimit over these records, in ascending
  // order, of a file of recordLength-byte records makes at most, worked out
  // without reading: as many as when no two places lie next to each other.
  static int readsAtMost(std::span<const std::uint16_t> records, std::size_t recordLength,
                         std::size_t gapLimit = GapLimit);

 private:
  void readPieces();

  RecordFile file_;
  std::size_t gapLimit_;
  std::unique_ptr<std::byte[]> scratch_;
  std::vector<std::span<std::byte>> pieces_;
  // The read being gathered covers the file from start_ to next_.
  std::uint64_t start_ = 0;
  std::uint64_t next_ = 0;
  // The record added last since the sweep began, 0 for none.
  int last_ = 0;
};

}  // namespace cesort::records

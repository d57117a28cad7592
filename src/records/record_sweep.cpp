/*
 * Gathers records into a list of memory pieces that together cover one unbroken stretch of the
 * file, and reads them with one scattered call. add extends the list or first reads it out through
 * readPieces when the next record does not fit; finish reads what remains, so the last records
 * arrive only then. readsAtMost repeats the same decisions on numbers alone, and must be changed
 * together with add.
 */
#include "records/record_sweep.h"

#include <stdexcept>

namespace cesort::records {

RecordSweep::RecordSweep(const RecordFile& file, std::size_t gapLimit)
    : file_(file),
      gapLimit_(gapLimit),
      scratch_(std::make_unique_for_overwrite<std::byte[]>(gapLimit)) {
  pieces_.reserve(platform::MaxReadPieces);
}

void RecordSweep::add(int recordNumber, std::span<std::byte> place) {
  if (place.size() != static_cast<std::size_t>(file_.recordLength())) {
    throw std::invalid_argument("a record's place is one record long");
  }
  // Also refuses a repeated record. As the order ascends, offset is never below next_, and the
  // unsigned subtraction below cannot wrap.
  if (recordNumber <= last_) throw std::logic_error("a sweep reads records in ascending order");
  last_ = recordNumber;
  const std::uint64_t offset = file_.offsetOf(recordNumber);

  std::uint64_t gap = 0;
  if (!pieces_.empty()) {
    gap = offset - next_;
    // A gap needs a piece of its own besides the record's. With 100-byte records, record 4 after
    // record 1 leaves a gap of 300 - 100 = 200 bytes and adds two pieces.
    const std::size_t needed = pieces_.size() + (gap > 0 ? 2 : 1);
    if (gap > gapLimit_ || needed > platform::MaxReadPieces) {
      readPieces();
      gap = 0;
    }
  }
  if (pieces_.empty()) {
    start_ = offset;
    pieces_.push_back(place);
  } else if (gap > 0) {
    // Every gap is read into the start of the same scratch buffer, since its bytes are never used.
    pieces_.emplace_back(scratch_.get(), static_cast<std::size_t>(gap));
    pieces_.push_back(place);
  } else if (std::span<std::byte>& previous = pieces_.back();
             previous.data() != scratch_.get() &&
             previous.data() + previous.size() == place.data()) {
    previous = std::span<std::byte>(previous.data(), previous.size() + place.size());
  } else {
    pieces_.push_back(place);
  }
  next_ = offset + place.size();
}

int RecordSweep::readsAtMost(std::span<const std::uint16_t> records, std::size_t recordLength,
                             std::size_t gapLimit) {
  // The same rules as add(), with a piece for every record.
  int reads = 0;
  std::size_t pieces = 0;
  std::uint64_t next = 0;
  for (const std::uint16_t record : records) {
    const std::uint64_t offset = std::uint64_t{record - 1U} * recordLength;
    const std::uint64_t gap = pieces > 0 ? offset - next : 0;
    // For 100-byte records 1, 2 and 60 and a limit of 4096, the gap before record 60 is 5900 - 200
    // = 5700 bytes, so the result is 2 reads.
    if (pieces > 0 && (gap > gapLimit || pieces + (gap > 0 ? 2 : 1) > platform::MaxReadPieces)) {
      pieces = 0;
    }
    if (pieces == 0) ++reads;
    pieces += pieces > 0 && gap > 0 ? 2 : 1;
    next = offset + recordLength;
  }
  return reads;
}

void RecordSweep::finish() {
  readPieces();
  last_ = 0;
}

void RecordSweep::readPieces() {
  if (pieces_.empty()) return;
  // The pieces are given up whether or not the read succeeds.
  try {
    file_.file().readScattered(start_, pieces_);
  } catch (...) {
    // Keeping the pieces would let a later read write into places the caller may have released by
    // then.
    pieces_.clear();
    throw;
  }
  pieces_.clear();
}

}  // namespace cesort::records

// RecordFile: an open file of fixed-length records, addressed by number.
//
// Records are numbered from 1; record n occupies the bytes from
// (n - 1) x record length up to n x record length. The file is nothing but its
// records: no header, no separator. Records are read and written whole, as
// bytes: nothing is converted, terminated or trimmed; the fields within them
// are the business of whoever reads fields (see FieldLayout). A RecordFile is
// a view of a BufferedFile, which does the reading, writing and gathering,
// and is valid as long as that file is open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "records/buffered_file.h"

namespace cesort::records {

// The largest record count a file may have.
inline constexpr int MaxRecordCount = 32767;

class RecordFile {
 public:
  // Throws std::invalid_argument for a record length below 1.
  RecordFile(BufferedFile& file, int recordLength);

  BufferedFile& file() const noexcept { return *file_; }
  int recordLength() const noexcept { return static_cast<int>(recordLength_); }

  // Where record n (n >= 1) starts. Throws std::out_of_range below 1.
  std::uint64_t offsetOf(int recordNumber) const;

  // The file's length divided by the record length, rounded to the nearest
  // whole number: a trailing fragment of at least half a record counts as
  // one more record. Above MaxRecordCount the count does not fit:
  // TooManyRecords.
  int recordCount() const;

  // The record count of a file of length bytes, as recordCount gives it.
  int recordCountFor(std::uint64_t length) const;

  // Fills out, a whole number of records long, with the records from number
  // first on, in one read. Bytes that lie beyond the end of the file read as
  // zero bytes; that is no failure and leaves the file as it is.
  void readRecords(int first, std::span<std::byte> out) const;

  // Gathers count records from number first on in the file's run
  // (BufferedFile::gather): fill is called with room for them and fills it.
  template <typename Fill>
  void gatherRecords(int first, int count, Fill&& fill) const {
    file_->gather(offsetOf(first), lengthOf(count), std::forward<Fill>(fill));
  }

 private:
  std::size_t lengthOf(int count) const;

  BufferedFile* file_;
  std::size_t recordLength_;
};

}  // namespace cesort::records

/*
 * Translates record numbers and counts into byte offsets and lengths, and leaves the input and
 * output to the BufferedFile it points to. It keeps only that pointer and the record length, so
 * copies are cheap and share the same file.
 */
#include "records/record_file.h"

#include <stdexcept>
#include <string>

#include "base/run_failure.h"
#include "base/title_rules.h"

namespace cesort::records {

using base::FailureCode;
using base::RunFailure;

RecordFile::RecordFile(BufferedFile& file, int recordLength)
    : file_(&file), recordLength_(static_cast<std::size_t>(recordLength)) {
  if (recordLength < 1) throw std::invalid_argument("a record is at least 1 byte long");
}

std::uint64_t RecordFile::offsetOf(int recordNumber) const {
  if (recordNumber < 1) throw std::out_of_range("record numbers start at 1");
  // Widened before the multiplication, so the offset is worked out in 64 bits: record 3 of
  // 100-byte records starts at 200.
  return static_cast<std::uint64_t>(recordNumber - 1) * recordLength_;
}

int RecordFile::recordCount() const { return recordCountFor(file_->length()); }

int RecordFile::recordCountFor(std::uint64_t length) const {
  const std::uint64_t count = base::recordCountFor(length, recordLength_);
  // Compared at full width, before the cast to int could cut a huge count down to a plausible one.
  if (count > static_cast<std::uint64_t>(MaxRecordCount)) {
    throw RunFailure(
        FailureCode::TooManyRecords,
        file_->name() + " is too long for a record count: " + std::to_string(count) + " records");
  }
  return static_cast<int>(count);
}

void RecordFile::readRecords(int first, std::span<std::byte> out) const {
  if (out.size() % recordLength_ != 0) {
    throw std::invalid_argument("records of " + file_->name() + " are read whole");
  }
  file_->read(offsetOf(first), out);
}

std::size_t RecordFile::lengthOf(int count) const {
  // Cast to an unsigned size, a negative count would become an enormous length.
  if (count < 0) throw std::invalid_argument("no negative record count");
  return static_cast<std::size_t>(count) * recordLength_;
}

}  // namespace cesort::records

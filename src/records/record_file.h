// RecordFile: one open file of fixed-length records, addressed by number.
//
// Records are numbered from 1; record n occupies the bytes from
// (n - 1) x record length up to n x record length. The file is nothing but its
// records: no header, no separator. The file owns one record buffer of exactly
// one record length: a read fills all of it, a write writes all of it, and the
// fields of the bound layout are windows onto it. Field contents are bytes:
// nothing is converted, terminated or trimmed.
//
// Every operation either completes or raises RunFailure; nothing is retried.
// A RecordFile is made and closed only by the OpenFileList that holds it.
//
// Reads and writes address their record's offset directly and never assume an
// order. Two things spare system calls without changing a result: a file no
// longer than WholeFileLimit is read once, whole, at its first read, and its
// later reads are served from that copy, which writes keep current; and a
// file told to gatherWrites() collects records written one after another and
// writes them in runs of up to WriteRunLimit bytes, all of them by the next
// flush(), read or close.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "records/field_layout.h"

namespace cesort::records {

// The largest record count a file may have.
inline constexpr int MaxRecordCount = 32767;

// Files up to this length are read whole at their first read.
inline constexpr std::uint64_t WholeFileLimit = std::uint64_t{512} * 1024;

// Gathered writes go to the file in runs of at most about this many bytes.
inline constexpr std::size_t WriteRunLimit = std::size_t{128} * 1024;

class RecordFile {
 public:
  RecordFile(platform::FileSystem& fileSystem, platform::FileHandle handle, std::string name,
             int recordLength);
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  const std::string& name() const noexcept { return name_; }
  int recordLength() const noexcept { return static_cast<int>(buffer_.size()); }
  platform::FileHandle handle() const noexcept { return handle_; }

  // Whether a record has been written since the file was opened.
  bool written() const noexcept { return written_; }

  // Binds the layout to the record buffer. Throws std::invalid_argument when
  // the layout is wider than a record.
  void setLayout(const FieldLayout& layout);

  // The file's present length in bytes.
  std::uint64_t byteLength();

  // The length divided by the record length, rounded to the nearest whole
  // number: a trailing fragment of at least half a record counts as one more
  // record. Above MaxRecordCount the count does not fit: TooManyRecords.
  int recordCount();

  // Fills the record buffer with record n (n >= 1). Bytes that lie beyond the
  // end of the file read as zero bytes; that is no failure and leaves the
  // file as it is.
  void read(int recordNumber);

  // Writes the record buffer as record n (n >= 1), in place or at the end.
  // With gathered writes, a failure may be raised by a later write, by
  // flush(), or by the read or close that follows.
  void write(int recordNumber);

  // From now on, records written one after another at increasing offsets are
  // gathered and written together.
  void gatherWrites() noexcept { gather_ = true; }

  // Writes whatever gathered records are still in memory. Failure:
  // WriteFailed.
  void flush();

  // A copy of all bytes of the field, trailing spaces included.
  std::string fieldText(int field) const;

  // Copies text into the field from its first byte on and fills the rest with
  // spaces; a longer text keeps as many first bytes as the field is wide.
  void setFieldLeft(int field, std::string_view text);

  // Fills the field with spaces and copies text so that its last byte lands
  // on the field's last byte; a longer text keeps its last bytes.
  void setFieldRight(int field, std::string_view text);

  // The field read as a decimal number (parseNumber): blank or zero-filled
  // fields read as 0.
  double fieldNumber(int field) const;

  // The whole record buffer.
  std::string_view recordBytes() const noexcept { return buffer_; }

  // Reads up to out.size() bytes at a byte offset, past records and the
  // read cache, and returns how many there were. Failure: ReadFailed.
  std::size_t readBytes(std::uint64_t offset, std::span<std::byte> out);

  // The whole file's bytes, read from the disk. Failure: ReadFailed.
  std::string readAll();

  // Writes bytes at a byte offset, past records (any gathered records are
  // written first). Failure: WriteFailed.
  void writeBytes(std::uint64_t offset, std::string_view bytes);

  // Which file this is and its present state. Failure: ReadFailed.
  platform::FileStatus status();

  // Gives the file the permission bits (failure: ReplaceFailed), owner and
  // group of status, changing each only where it differs (failure:
  // OwnerNotKept).
  void takeAttributesOf(const platform::FileStatus& status);

  // Takes the file's exclusive lock, waiting up to wait; false when the wait
  // ran out. Closing the file gives the lock up. Failure: LockFailed.
  bool lock(std::chrono::milliseconds wait);

 private:
  std::string_view fieldView(int field) const;
  FieldWindow windowOf(int field) const;
  std::uint64_t offsetOf(int recordNumber) const;
  void loadWholeFile();

  platform::FileSystem& fileSystem_;
  platform::FileHandle handle_;
  std::string name_;
  std::string buffer_;
  std::optional<FieldLayout> layout_;
  bool written_ = false;

  // The whole file, when it was short enough to be read whole.
  bool wholeFileTried_ = false;
  std::optional<std::string> wholeFile_;

  // Gathered records not yet written, starting at pendingOffset_.
  bool gather_ = false;
  std::string pending_;
  std::uint64_t pendingOffset_ = 0;
};

}  // namespace cesort::records

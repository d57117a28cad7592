#include "records/record_file.h"

#include <algorithm>
#include <span>
#include <stdexcept>
#include <utility>

#include "base/run_failure.h"
#include "records/number_text.h"
#include "records/system_call.h"

namespace cesort::records {

using base::FailureCode;
using base::RunFailure;

RecordFile::RecordFile(platform::FileSystem& fileSystem, platform::FileHandle handle,
                       std::string name, int recordLength)
    : fileSystem_(fileSystem),
      handle_(handle),
      name_(std::move(name)),
      buffer_(static_cast<std::size_t>(recordLength), '\0') {}

void RecordFile::setLayout(const FieldLayout& layout) {
  if (layout.totalWidth() > buffer_.size()) {
    throw std::invalid_argument("the layout is wider than a record of " + name_);
  }
  layout_ = layout;
}

std::uint64_t RecordFile::byteLength() {
  flush();
  return systemCall(FailureCode::ReadFailed, [&] { return fileSystem_.size(handle_); });
}

int RecordFile::recordCount() {
  const std::uint64_t length = byteLength();
  const std::uint64_t recordLength = buffer_.size();
  // The nearest whole number to length / recordLength, computed exactly: a
  // remainder of at least half a record rounds up.
  const std::uint64_t count =
      length / recordLength + (2 * (length % recordLength) >= recordLength ? 1 : 0);
  if (count > static_cast<std::uint64_t>(MaxRecordCount)) {
    throw RunFailure(FailureCode::TooManyRecords, name_ + " is too long for a record count: " +
                                                      std::to_string(count) + " records");
  }
  return static_cast<int>(count);
}

void RecordFile::read(int recordNumber) {
  flush();
  if (!wholeFileTried_) loadWholeFile();
  const std::uint64_t offset = offsetOf(recordNumber);
  std::size_t got = 0;
  if (wholeFile_) {
    if (offset < wholeFile_->size()) {
      got = wholeFile_->copy(buffer_.data(), buffer_.size(), static_cast<std::size_t>(offset));
    }
  } else {
    got = systemCall(FailureCode::ReadFailed, [&] {
      return fileSystem_.readAt(handle_, offset, std::as_writable_bytes(std::span(buffer_)));
    });
  }
  std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(got), buffer_.end(), '\0');
}

void RecordFile::loadWholeFile() {
  wholeFileTried_ = true;
  const std::uint64_t length = byteLength();
  if (length > WholeFileLimit) return;
  std::string bytes(static_cast<std::size_t>(length), '\0');
  const std::size_t got = systemCall(FailureCode::ReadFailed, [&] {
    return fileSystem_.readAt(handle_, 0, std::as_writable_bytes(std::span(bytes)));
  });
  bytes.resize(got);
  wholeFile_ = std::move(bytes);
}

void RecordFile::write(int recordNumber) {
  const std::uint64_t offset = offsetOf(recordNumber);
  if (gather_) {
    if (!pending_.empty() && offset != pendingOffset_ + pending_.size()) flush();
    if (pending_.empty()) pendingOffset_ = offset;
    pending_ += buffer_;
    if (pending_.size() >= WriteRunLimit) flush();
  } else {
    systemCall(FailureCode::WriteFailed,
               [&] { fileSystem_.writeAt(handle_, offset, std::as_bytes(std::span(buffer_))); });
  }
  written_ = true;
  if (wholeFile_) {
    const auto at = static_cast<std::size_t>(offset);
    if (wholeFile_->size() < at + buffer_.size()) wholeFile_->resize(at + buffer_.size(), '\0');
    wholeFile_->replace(at, buffer_.size(), buffer_);
  }
}

void RecordFile::flush() {
  if (pending_.empty()) return;
  // The gathered records are written once: after a failure they are given
  // up, not tried again by a later flush or close.
  const std::string run = std::exchange(pending_, {});
  systemCall(FailureCode::WriteFailed,
             [&] { fileSystem_.writeAt(handle_, pendingOffset_, std::as_bytes(std::span(run))); });
}

std::size_t RecordFile::readBytes(std::uint64_t offset, std::span<std::byte> out) {
  flush();
  return systemCall(FailureCode::ReadFailed,
                    [&] { return fileSystem_.readAt(handle_, offset, out); });
}

std::string RecordFile::readAll() {
  std::string bytes(static_cast<std::size_t>(byteLength()), '\0');
  bytes.resize(readBytes(0, std::as_writable_bytes(std::span(bytes))));
  return bytes;
}

void RecordFile::writeBytes(std::uint64_t offset, std::string_view bytes) {
  flush();
  systemCall(FailureCode::WriteFailed,
             [&] { fileSystem_.writeAt(handle_, offset, std::as_bytes(std::span(bytes))); });
  written_ = true;
  wholeFileTried_ = false;
  wholeFile_.reset();
}

platform::FileStatus RecordFile::status() {
  return systemCall(FailureCode::ReadFailed, [&] { return fileSystem_.status(handle_); });
}

void RecordFile::takeAttributesOf(const platform::FileStatus& wanted) {
  const platform::FileStatus present = status();
  if (present.owner != wanted.owner || present.group != wanted.group) {
    systemCall(FailureCode::OwnerNotKept,
               [&] { fileSystem_.setOwner(handle_, wanted.owner, wanted.group); });
  }
  // Giving a file another owner may clear its set-user and set-group bits,
  // so the bits are given after the owner.
  if (present.mode != wanted.mode || present.owner != wanted.owner ||
      present.group != wanted.group) {
    systemCall(FailureCode::ReplaceFailed, [&] { fileSystem_.setMode(handle_, wanted.mode); });
  }
}

bool RecordFile::lock(std::chrono::milliseconds wait) {
  return systemCall(FailureCode::LockFailed, [&] { return fileSystem_.lockFile(handle_, wait); });
}

std::string RecordFile::fieldText(int field) const { return std::string(fieldView(field)); }

void RecordFile::setFieldLeft(int field, std::string_view text) {
  const FieldWindow window = windowOf(field);
  const std::size_t kept = std::min(text.size(), window.width);
  buffer_.replace(window.offset, kept, text.substr(0, kept));
  std::fill_n(buffer_.begin() + static_cast<std::ptrdiff_t>(window.offset + kept),
              window.width - kept, ' ');
}

void RecordFile::setFieldRight(int field, std::string_view text) {
  const FieldWindow window = windowOf(field);
  const std::size_t kept = std::min(text.size(), window.width);
  const std::size_t pad = window.width - kept;
  std::fill_n(buffer_.begin() + static_cast<std::ptrdiff_t>(window.offset), pad, ' ');
  buffer_.replace(window.offset + pad, kept, text.substr(text.size() - kept));
}

double RecordFile::fieldNumber(int field) const { return parseNumber(fieldView(field)); }

std::string_view RecordFile::fieldView(int field) const {
  const FieldWindow window = windowOf(field);
  return std::string_view(buffer_).substr(window.offset, window.width);
}

FieldWindow RecordFile::windowOf(int field) const {
  if (!layout_) throw std::logic_error("no layout is bound to " + name_);
  return layout_->window(field);
}

std::uint64_t RecordFile::offsetOf(int recordNumber) const {
  if (recordNumber < 1) throw std::out_of_range("record numbers start at 1");
  return static_cast<std::uint64_t>(recordNumber - 1) * buffer_.size();
}

}  // namespace cesort::records

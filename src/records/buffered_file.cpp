/*
 * Passes each operation on one open file to the platform's file system through systemCall, keeping
 * at most one gathered stretch in memory between calls. The gather template in the header takes
 * room from roomFor and adds to gatheredLength_ once the room is filled; writeGathered empties the
 * stretch again. Operations that depend on the file's content or length call writeGathered first,
 * so they see the gathered bytes in place.
 */
#include "records/buffered_file.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "base/run_failure.h"
#include "records/failure_codes.h"

namespace cesort::records {

using platform::FileOperation;

BufferedFile::BufferedFile(platform::FileSystem& fileSystem, platform::FileHandle handle,
                           std::string name)
    : fileSystem_(fileSystem), handle_(handle), name_(std::move(name)) {}

std::uint64_t BufferedFile::length() {
  writeGathered();
  return systemCall(FileOperation::Size, [&] { return fileSystem_.size(handle_); });
}

std::size_t BufferedFile::read(std::uint64_t offset, std::span<std::byte> out) {
  writeGathered();
  const std::size_t got =
      systemCall(FileOperation::Read, [&] { return fileSystem_.readAt(handle_, offset, out); });
  // Needed because the buffer may hold old data: with 512 bytes asked for and 200 read, bytes 200
  // to 511 are cleared.
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(got), out.end(), std::byte{0});
  return got;
}

std::size_t BufferedFile::readScattered(std::uint64_t offset,
                                        std::span<const std::span<std::byte>> pieces) {
  writeGathered();
  const std::size_t got = systemCall(
      FileOperation::Read, [&] { return fileSystem_.readScattered(handle_, offset, pieces); });
  // Shares the count out over the pieces in order: 700 bytes read into three pieces of 512 fill
  // the first, put 188 in the second, whose other 324 are cleared, and leave the third all zero.
  std::size_t left = got;
  for (const std::span<std::byte> piece : pieces) {
    const std::size_t filled = std::min(left, piece.size());
    left -= filled;
    std::fill(piece.begin() + static_cast<std::ptrdiff_t>(filled), piece.end(), std::byte{0});
  }
  return got;
}

std::optional<platform::DataRange> BufferedFile::nextData(std::uint64_t offset) {
  writeGathered();
  return systemCall(FileOperation::FindData, [&] { return fileSystem_.nextData(handle_, offset); });
}

void BufferedFile::setLength(std::uint64_t length) {
  writeGathered();
  systemCall(FileOperation::SetLength, [&] { fileSystem_.setLength(handle_, length); });
}

void BufferedFile::write(std::uint64_t offset, std::span<const std::byte> bytes) {
  // Keeps the order of the calls: where the two overlap, these later bytes must land on top of the
  // gathered ones.
  writeGathered();
  systemCall(FileOperation::Write, [&] { fileSystem_.writeAt(handle_, offset, bytes); });
}

void BufferedFile::write(std::uint64_t offset, std::string_view bytes) {
  write(offset, std::as_bytes(std::span(bytes)));
}

void BufferedFile::append(std::string_view bytes) {
  writeGathered();
  systemCall(FileOperation::Write,
             [&] { fileSystem_.appendTo(handle_, std::as_bytes(std::span(bytes))); });
}

void BufferedFile::gatherWrites(GatherBuffer buffer) {
  // Must come before the new buffer moves in, which frees the old one while gatheredLength_ would
  // still count its bytes.
  writeGathered();
  gathered_ = std::move(buffer);
}

std::span<std::byte> BufferedFile::roomFor(std::uint64_t offset, std::size_t length) {
  if (!gathered_.bytes) throw std::logic_error(name_ + " does not gather its writes");
  if (length > gathered_.size) {
    throw std::invalid_argument("more than a stretch of " + name_ + " holds");
  }
  // With 300 bytes gathered from offset 1000 in a buffer of 512, 200 more at 1300 join the
  // stretch; 300 more at 1300, or any at 1400, send it out first.
  if (gatheredLength_ > 0 &&
      (offset != gatheredOffset_ + gatheredLength_ || gatheredLength_ + length > gathered_.size)) {
    writeGathered();
  }
  if (gatheredLength_ == 0) gatheredOffset_ = offset;
  return {gathered_.bytes.get() + gatheredLength_, length};
}

void BufferedFile::writeGathered() {
  if (gatheredLength_ == 0) return;
  // The exchange gives the span the old length and sets the member to 0 before the write starts,
  // so a write that throws leaves an empty stretch behind.
  const std::span<const std::byte> stretch(gathered_.bytes.get(),
                                           std::exchange(gatheredLength_, 0));
  systemCall(FileOperation::Write, [&] { fileSystem_.writeAt(handle_, gatheredOffset_, stretch); });
}

void BufferedFile::sync() {
  writeGathered();
  systemCall(FileOperation::Sync, [&] { fileSystem_.sync(handle_); });
}

GatherBuffer BufferedFile::stopGathering() {
  try {
    writeGathered();
  } catch (...) {
    gathered_ = {};
    throw;
  }
  return std::exchange(gathered_, {});
}

platform::FileStatus BufferedFile::status() {
  // Does not write the gathered stretch first, so the answer describes the file without those
  // bytes.
  return systemCall(FileOperation::Status, [&] { return fileSystem_.status(handle_); });
}

void BufferedFile::takeAttributesOf(std::string_view fromName, const platform::FileStatus& from) {
  systemCall(FileOperation::ChangeMode,
             [&] { fileSystem_.giveAttributesOf(handle_, std::string(fromName), from); });
}

}  // namespace cesort::records

#include "records/buffered_file.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "base/run_failure.h"
#include "records/system_call.h"

namespace cesort::records {

using base::FailureCode;

BufferedFile::BufferedFile(platform::FileSystem& fileSystem, platform::FileHandle handle,
                           std::string name)
    : fileSystem_(fileSystem), handle_(handle), name_(std::move(name)) {}

std::uint64_t BufferedFile::length() {
  flush();
  return systemCall(FailureCode::ReadFailed, [&] { return fileSystem_.size(handle_); });
}

std::size_t BufferedFile::read(std::uint64_t offset, std::span<std::byte> out) {
  flush();
  const std::size_t got =
      systemCall(FailureCode::ReadFailed, [&] { return fileSystem_.readAt(handle_, offset, out); });
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(got), out.end(), std::byte{0});
  return got;
}

std::size_t BufferedFile::readScattered(std::uint64_t offset,
                                        std::span<const std::span<std::byte>> pieces) {
  flush();
  const std::size_t got = systemCall(
      FailureCode::ReadFailed, [&] { return fileSystem_.readScattered(handle_, offset, pieces); });
  std::size_t left = got;
  for (const std::span<std::byte> piece : pieces) {
    const std::size_t filled = std::min(left, piece.size());
    left -= filled;
    std::fill(piece.begin() + static_cast<std::ptrdiff_t>(filled), piece.end(), std::byte{0});
  }
  return got;
}

std::string BufferedFile::readAll() {
  std::string bytes(static_cast<std::size_t>(length()), '\0');
  bytes.resize(read(0, std::as_writable_bytes(std::span(bytes))));
  return bytes;
}

void BufferedFile::write(std::uint64_t offset, std::span<const std::byte> bytes) {
  flush();
  written_ = true;
  systemCall(FailureCode::WriteFailed, [&] { fileSystem_.writeAt(handle_, offset, bytes); });
}

void BufferedFile::write(std::uint64_t offset, std::string_view bytes) {
  write(offset, std::as_bytes(std::span(bytes)));
}

void BufferedFile::gatherWrites(RunBuffer buffer) {
  flush();
  run_ = std::move(buffer);
}

std::span<std::byte> BufferedFile::roomFor(std::uint64_t offset, std::size_t length) {
  if (!run_.bytes) throw std::logic_error(name_ + " does not gather its writes");
  if (length > run_.size) throw std::invalid_argument("more than a run of " + name_ + " holds");
  if (runLength_ > 0 && (offset != runOffset_ + runLength_ || runLength_ + length > run_.size)) {
    flush();
  }
  if (runLength_ == 0) runOffset_ = offset;
  return {run_.bytes.get() + runLength_, length};
}

void BufferedFile::flush() {
  if (runLength_ == 0) return;
  const std::span<const std::byte> run(run_.bytes.get(), std::exchange(runLength_, 0));
  systemCall(FailureCode::WriteFailed, [&] { fileSystem_.writeAt(handle_, runOffset_, run); });
}

RunBuffer BufferedFile::stopGathering() {
  try {
    flush();
  } catch (...) {
    run_ = {};
    throw;
  }
  return std::exchange(run_, {});
}

platform::FileStatus BufferedFile::status() {
  return systemCall(FailureCode::ReadFailed, [&] { return fileSystem_.status(handle_); });
}

void BufferedFile::takeAttributesOf(const platform::FileStatus& wanted) {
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

bool BufferedFile::lock(std::chrono::milliseconds wait) {
  return systemCall(FailureCode::LockFailed, [&] { return fileSystem_.lockFile(handle_, wait); });
}

}  // namespace cesort::records

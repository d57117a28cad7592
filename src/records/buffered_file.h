// BufferedFile: one open file of a run, read and written by byte offset, with
// its writes gathered in memory.
//
// The layer below record addressing: it knows bytes, not records. Reads
// fill the whole buffer they are given: bytes that lie beyond the end of the
// file read as zero bytes, which is no failure and leaves the file as it is.
// A file told to gatherWrites() collects what is gathered at one ascending
// stretch of offsets in a buffer it is lent and writes the stretch in one
// call when the next room gathered does not continue it or would grow it
// past the buffer, and before any read, length, sync or close; a stretch is
// written once: after a failure it is given up, not tried again later.
// Nothing written is stored on the disk for certain until sync() returns.
//
// Every operation either completes or raises RunFailure with the code of its
// operation (records/failure_codes.h); nothing is retried. A BufferedFile is
// opened by the Directory and closed only by the OpenFiles that holds it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/buffer_memory.h"
#include "platform/file_system.h"

namespace cesort::records {

// A buffer that a file gathers its writes in, lent to one file at a time.
struct GatherBuffer {
  platform::BufferBytes bytes;
  std::size_t size = 0;

  // A buffer of size bytes, not initialised: every byte of a stretch is
  // filled before it is written. Failure: std::bad_alloc.
  static GatherBuffer make(std::size_t size) { return {platform::allocateBuffer(size), size}; }
};

class BufferedFile {
 public:
  BufferedFile(platform::FileSystem& fileSystem, platform::FileHandle handle, std::string name);
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  const std::string& name() const noexcept { return name_; }
  platform::FileHandle handle() const noexcept { return handle_; }

  // The file's present length in bytes, gathered bytes included.
  std::uint64_t length();

  // Fills out with the bytes from offset on and returns how many came from
  // the file; the rest of out is zero bytes.
  std::size_t read(std::uint64_t offset, std::span<std::byte> out);

  // Fills the pieces, one after another, with the bytes from offset on, in
  // one read of the file system (at most platform::MaxReadPieces pieces), and
  // returns how many came from the file; every byte of the pieces beyond
  // them is made a zero byte.
  std::size_t readScattered(std::uint64_t offset, std::span<const std::span<std::byte>> pieces);

  // The first stretch of data at or after offset, none where only a hole
  // follows (platform::FileSystem::nextData). Failure: ReadFailed.
  std::optional<platform::DataRange> nextData(std::uint64_t offset);

  // Makes the file length bytes long, ending in a hole where that is
  // longer. Failure: WriteFailed.
  void setLength(std::uint64_t length);

  // Hints that the whole file will be read soon, so that the system reads it
  // from the disk ahead of the reads. Never fails.
  void willReadWhole() { fileSystem_.willReadWhole(handle_); }

  // Writes bytes at offset at once (anything gathered first), extending the
  // file where needed.
  void write(std::uint64_t offset, std::span<const std::byte> bytes);
  void write(std::uint64_t offset, std::string_view bytes);
  // Writes bytes at the file's end as it stands then, in one step no other
  // process's append comes between. Failure: WriteFailed.
  void append(std::string_view bytes);

  // From now on, writes are gathered in stretches in buffer, a stretch at
  // most as long as the buffer, until stopGathering gives the buffer back.
  void gatherWrites(GatherBuffer buffer);

  // Gathers length bytes (at most the buffer's size) at offset: fill is
  // called with room for them in the stretch and fills all of it; then they
  // are part of the stretch, written with it. Room that fill leaves by an
  // exception is never written. Only while gathering; a stretch this does
  // not continue, or that it would grow past the buffer, is written first.
  template <typename Fill>
  void gather(std::uint64_t offset, std::size_t length, Fill&& fill) {
    const std::span<std::byte> room = roomFor(offset, length);
    fill(room);
    gatheredLength_ += room.size();
  }

  // Writes whatever is gathered.
  void writeGathered();

  // Writes whatever is gathered and flushes the file's data to the disk:
  // when it returns, every byte written is stored. Failure: WriteFailed,
  // CloseFailed.
  void sync();

  // Writes whatever is gathered and gives the buffer back; writes go to the
  // file at once again. A failed write gives the buffer up with its
  // stretch. Without gathering it gives back an empty buffer.
  GatherBuffer stopGathering();

  // Which file this is and its present state. Failure: ReadFailed.
  platform::FileStatus status();

  // Gives the file what the file under fromName, of status from, carries
  // (platform::FileSystem::giveAttributesOf: on POSIX its owner and group,
  // then its permission bits; on Windows its owner and DACL, then its
  // attributes), changing each only where it differs. Failure: ReadFailed
  // (the look at this file), OwnerNotKept (the owner, or on Windows the
  // security descriptor, where the user may not give it), ReplaceFailed
  // (the bits or attributes).
  void takeAttributesOf(std::string_view fromName, const platform::FileStatus& from);

 private:
  platform::FileSystem& fileSystem_;
  platform::FileHandle handle_;
  std::string name_;

  std::span<std::byte> roomFor(std::uint64_t offset, std::size_t length);

  // The gathered stretch: gatheredLength_ bytes from gatheredOffset_ on, at
  // the start of gathered_.
  GatherBuffer gathered_;
  std::size_t gatheredLength_ = 0;
  std::uint64_t gatheredOffset_ = 0;
};

}  // namespace cesort::records

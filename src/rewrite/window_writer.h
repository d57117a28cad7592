// WindowWriter: writes the windows of a work file one after another, in
// order, and takes their checksum, while the next window is being filled.
//
// Two buffers of one window's size take turns: the window filled in one is
// written while the other is filled. In the background (where the file
// system allows a read and a write at once) the writes are made by a thread
// of the writer's own; otherwise each is made as it is handed over, so that
// the calls come in the order they would without a writer: a window's reads,
// then its write. What a run reports is the same either way: a failed write
// fails the copy with WriteFailed, and nothing after it is written; a failure
// of the filling that comes after a failed write gives way to the write's
// (yieldToEarlierFailure), as it would had the write come first.
//
// While writes are under way in the background, the caller opens, creates
// and closes no file: it only reads files already open, and none but the
// writer touches the work file.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "records/buffered_file.h"
#include "rewrite/checksum.h"
#include "rewrite/commit_record.h"

namespace cesort::rewrite {

class WindowWriter {
 public:
  // A writer of windows of at most windowBytes into work. A thread that
  // cannot be had leaves the writes to be made as they are handed over.
  // Failure: std::bad_alloc.
  WindowWriter(records::BufferedFile& work, std::size_t windowBytes, bool inBackground);
  WindowWriter(const WindowWriter&) = delete;
  WindowWriter& operator=(const WindowWriter&) = delete;

  // Waits for the thread; writes handed over and not yet begun are given up.
  ~WindowWriter();

  // Whether the writes are made by a thread of their own.
  bool inBackground() const noexcept { return thread_.joinable(); }

  // The buffer to fill next, windowBytes long, once the write of the window
  // it held last is done. Throws the failure of a write, if one failed.
  std::span<std::byte> buffer();

  // Hands over the buffer buffer() gave, its first length bytes filled, to be
  // written at offset. Made at once: throws the write's failure.
  void write(std::uint64_t offset, std::size_t length);

  // Waits for every write handed over; throws the failure of the first that
  // failed. The length and checksum of all that was written.
  FileDigest finish();

  // For a failure of the filling: waits for the writes handed over and throws
  // the failure of one that failed; returns when none did, for the caller to
  // throw its own.
  void yieldToEarlierFailure();

 private:
  struct Window {
    std::unique_ptr<std::byte[]> bytes;
    std::uint64_t offset = 0;
    std::size_t length = 0;
    bool handedOver = false;  // and not yet written
  };

  void writeWindow(const Window& window);
  void writeInTurn();
  // Waits, with the lock held, until no write is pending or one failed.
  void awaitWrites(std::unique_lock<std::mutex>& lock);
  void rethrowFailure();

  records::BufferedFile& work_;
  std::size_t windowBytes_;
  std::array<Window, 2> windows_;
  std::size_t nextToFill_ = 0;
  std::size_t nextToWrite_ = 0;
  Checksum checksum_;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace cesort::rewrite

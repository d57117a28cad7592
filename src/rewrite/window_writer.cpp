/*
 * Two buffers pass back and forth between the caller that fills them and a thread that writes
 * them; without a thread, write() does the writing itself. A caller repeats buffer(), fill and
 * write(), then takes the digest from finish(). handedOver says who owns a buffer: while it is set
 * the window is the thread's, otherwise the caller's. The checksum is updated outside the lock,
 * because one window is written at a time and finish() waits before reading it.
 */
#include "rewrite/window_writer.h"

#include <string_view>
#include <system_error>
#include <utility>

namespace cesort::rewrite {

WindowWriter::WindowWriter(records::BufferedFile& work, std::size_t windowBytes, bool inBackground)
    : work_(work), windowBytes_(windowBytes) {
  // This form of new leaves the bytes unset, so the caller must fill every byte of the length it
  // hands over.
  for (Window& window : windows_) window.bytes.reset(new std::byte[windowBytes]);
  if (!inBackground) return;
  try {
    thread_ = std::thread([this] { writeInTurn(); });
  } catch (const std::system_error&) {
    // No thread to be had: each write is made as it is handed over.
  }
}

WindowWriter::~WindowWriter() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void WindowWriter::writeWindow(const Window& window) {
  const std::span<const std::byte> bytes(window.bytes.get(), window.length);
  checksum_.update({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  work_.write(window.offset, bytes);
}

void WindowWriter::writeInTurn() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || windows_[nextToWrite_].handedOver; });
    // Tested before the window is looked at, so a stop drops one that is handed over but not
    // begun.
    if (stopping_) return;
    Window& window = windows_[nextToWrite_];
    // Unlocked for the write, so that the caller can fill the other buffer meanwhile; handedOver
    // stays set and keeps it out of this one.
    lock.unlock();
    std::exception_ptr failure;
    try {
      writeWindow(window);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    window.handedOver = false;
    nextToWrite_ = (nextToWrite_ + 1) % windows_.size();
    if (failure) {
      // Nothing after a failed write is written.
      failure_ = failure;
      changed_.notify_all();
      return;
    }
    changed_.notify_all();
  }
}

void WindowWriter::awaitWrites(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [&] {
    // Comes first because the thread has ended after a failure: a window still handed over would
    // never be cleared, and the wait would not end.
    if (failure_) return true;
    for (const Window& window : windows_) {
      if (window.handedOver) return false;
    }
    return true;
  });
}

void WindowWriter::rethrowFailure() {
  if (failure_) std::rethrow_exception(failure_);
}

std::span<std::byte> WindowWriter::buffer() {
  Window& window = windows_[nextToFill_];
  if (thread_.joinable()) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return failure_ || !window.handedOver; });
    rethrowFailure();
  }
  return {window.bytes.get(), windowBytes_};
}

void WindowWriter::write(std::uint64_t offset, std::size_t length) {
  Window& window = windows_[nextToFill_];
  // Both indexes start at 0 and step 0, 1, 0, 1, so windows are written in the order they were
  // filled.
  nextToFill_ = (nextToFill_ + 1) % windows_.size();
  window.offset = offset;
  window.length = length;
  if (!thread_.joinable()) {
    writeWindow(window);
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    window.handedOver = true;
  }
  changed_.notify_all();
}

FileDigest WindowWriter::finish() {
  if (thread_.joinable()) {
    std::unique_lock<std::mutex> lock(mutex_);
    awaitWrites(lock);
    rethrowFailure();
  }
  return FileDigest{checksum_.length(), checksum_.value()};
}

void WindowWriter::yieldToEarlierFailure() {
  if (!thread_.joinable()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  awaitWrites(lock);
  rethrowFailure();
}

}  // namespace cesort::rewrite

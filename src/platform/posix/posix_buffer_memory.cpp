/*
 * Hands out raw buffers from the C heap, small ones plainly and larger ones in whole aligned huge
 * pages, both released by the same free.
 */
#include <sys/mman.h>

#include <cstdlib>
#include <new>

#include "platform/buffer_memory.h"

namespace cesort::platform {

void BufferRelease::operator()(std::byte* bytes) const noexcept { std::free(bytes); }

BufferBytes allocateBuffer(std::size_t size) {
  if (size <= HugePageBytes / 2) {
    // malloc(0) may return null, which would pass for exhausted memory here.
    void* const bytes = std::malloc(size == 0 ? 1 : size);
    if (bytes == nullptr) throw std::bad_alloc();
    return BufferBytes(static_cast<std::byte*>(bytes));
  }
  // Rounded up to a multiple of the alignment, as aligned_alloc wants: HugePageBytes + 1 bytes
  // become two pages.
  const std::size_t whole = (size + HugePageBytes - 1) / HugePageBytes * HugePageBytes;
  void* const bytes = std::aligned_alloc(HugePageBytes, whole);
  if (bytes == nullptr) throw std::bad_alloc();
  // Only advice: where it is not taken, the pages are ordinary ones.
  static_cast<void>(madvise(bytes, whole, MADV_HUGEPAGE));
  return BufferBytes(static_cast<std::byte*>(bytes));
}

}  // namespace cesort::platform

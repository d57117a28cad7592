#include <malloc.h>

#include <cstdlib>
#include <new>

#include "platform/buffer_memory.h"

namespace cesort::platform {

// Every buffer comes from _aligned_malloc, the small ones too, so that one
// release fits all: Windows gives large pages only to a process holding
// SeLockMemoryPrivilege, so a large buffer is ordinary pages on a huge-page
// boundary.
void BufferRelease::operator()(std::byte* bytes) const noexcept { ::_aligned_free(bytes); }

BufferBytes allocateBuffer(std::size_t size) {
  const std::size_t alignment =
      size <= HugePageBytes / 2 ? alignof(std::max_align_t) : HugePageBytes;
  const std::size_t whole = size <= HugePageBytes / 2
                                ? (size == 0 ? 1 : size)
                                : (size + HugePageBytes - 1) / HugePageBytes * HugePageBytes;
  void* const bytes = ::_aligned_malloc(whole, alignment);
  if (bytes == nullptr) throw std::bad_alloc();
  return BufferBytes(static_cast<std::byte*>(bytes));
}

}  // namespace cesort::platform

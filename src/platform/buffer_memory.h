// Memory for the large buffers of a run, whose pages are taken as they are
// first written.
//
// A buffer of more than half a huge page (2 MiB on x86-64 and on most other
// 64-bit systems) starts at a huge-page boundary and takes whole huge pages,
// and the system is asked to back it by huge pages where it can: one page
// fault then takes in what would otherwise be 512, and the kernel's copies
// into the buffer miss the address cache less often. Where the system has no
// huge pages to give, the buffer is made of ordinary pages as any other.
// Smaller buffers are allocated as usual.
#pragma once

#include <cstddef>
#include <memory>

namespace cesort::platform {

inline constexpr std::size_t HugePageBytes = std::size_t{2} << 20;

struct BufferRelease {
  void operator()(std::byte* bytes) const noexcept;
};

using BufferBytes = std::unique_ptr<std::byte[], BufferRelease>;

// A buffer of at least size bytes, not initialised. Failure: std::bad_alloc.
BufferBytes allocateBuffer(std::size_t size);

}  // namespace cesort::platform

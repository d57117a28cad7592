// Buffers of every size a run asks for hold all their bytes, and a large one
// lies on huge-page boundaries, where the system can back it by huge pages.
#include "platform/buffer_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace cesort::platform {
namespace {

TEST(BufferMemoryTest, EveryByteAskedForIsTheBuffersAndALargeOneStartsAtAHugePage) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{60}, HugePageBytes / 2,
                                 HugePageBytes / 2 + 1, HugePageBytes, HugePageBytes + 1}) {
    SCOPED_TRACE(size);
    const BufferBytes buffer = allocateBuffer(size);
    ASSERT_NE(buffer, nullptr);
    std::memset(buffer.get(), 0x5a, size);
    if (size > 0) {
      EXPECT_EQ(buffer[size - 1], std::byte{0x5a});
    }
    if (size > HugePageBytes / 2) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.get()) % HugePageBytes, 0U);
    }
  }
}

}  // namespace
}  // namespace cesort::platform

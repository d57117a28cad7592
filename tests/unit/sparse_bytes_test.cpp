// A file's bytes in memory with their holes: what writes and lengths make of
// the stretches of data, and that every read gives what a dense copy would.
#include "platform/sparse_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cesort::platform {
namespace {

// The same changes made to a SparseBytes and to a plain string.
class Both {
 public:
  void write(std::uint64_t offset, const std::string& data) {
    sparse.write(offset, data);
    // The string must reach the end of the write first, as replace throws when the offset is past
    // its size; the gap is filled with zeros. Writing 3 bytes at 10 into an empty string makes it
    // 13 long.
    if (dense.size() < offset + data.size()) dense.resize(offset + data.size(), '\0');
    dense.replace(offset, data.size(), data);
  }
  void resize(std::uint64_t length) {
    sparse.resize(length);
    dense.resize(length, '\0');
  }

  SparseBytes sparse;
  std::string dense;
};

TEST(SparseBytesTest, WritesAndLengthsMakeTheStretchesADiskWould) {
  struct Case {
    const char* name;
    std::function<void(Both&)> changes;
    std::vector<DataRange> ranges;
  };
  const Case cases[] = {
      {"a write past the end leaves a hole", [](Both& b) { b.write(10, "abc"); }, {{10, 13}}},
      {"a write that touches a stretch joins it",
       [](Both& b) {
         b.write(0, "ab");
         b.write(2, "cd");
         b.write(8, "x");
         // Joins from the front: this byte ends at 8, where the stretch {8, 9} starts, while the
         // write at 2 joined from behind.
         b.write(7, "y");
       },
       {{0, 4}, {7, 9}}},
      {"a write over several stretches makes one",
       [](Both& b) {
         b.write(0, "ab");
         b.write(5, "cd");
         b.write(10, "ef");
         // Ten bytes from 1 end at 11, inside the last stretch, so its byte at 11 survives and the
         // joined stretch ends at 12.
         b.write(1, "0123456789");
       },
       {{0, 12}}},
      {"a write inside a stretch changes its bytes",
       [](Both& b) {
         b.write(4, "abcdef");
         b.write(5, "XY");
       },
       {{4, 10}}},
      {"a longer length ends in a hole",
       [](Both& b) {
         b.write(0, "ab");
         b.resize(100);
       },
       {{0, 2}}},
      {"a shorter length cuts the data",
       [](Both& b) {
         b.write(0, "abcdef");
         b.write(20, "ghij");
         // Cuts inside the first stretch and drops the second, which lies wholly past the new
         // length.
         b.resize(3);
       },
       {{0, 3}}},
      {"zero bytes written are data", [](Both& b) { b.write(5, std::string(3, '\0')); }, {{5, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Both both;
    c.changes(both);
    EXPECT_EQ(both.sparse.dataRanges(), c.ranges);
    EXPECT_EQ(both.sparse.size(), both.dense.size());
    EXPECT_EQ(both.sparse.whole(), both.dense);
    EXPECT_TRUE(both.sparse == SparseBytes(both.dense)) << "the same bytes, holes or not";
    // Goes one past the size, so that reads at the end and beyond it are checked to give no bytes.
    for (std::uint64_t offset = 0; offset <= both.dense.size() + 1; ++offset) {
      // Filled with a byte no case writes at these places as a zero, so a hole that read left
      // untouched would show as a mismatch.
      std::string piece(5, 'x');
      const std::size_t got = both.sparse.read(offset, std::as_writable_bytes(std::span(piece)));
      const std::string expected = offset < both.dense.size() ? both.dense.substr(offset, 5) : "";
      ASSERT_EQ(piece.substr(0, got), expected) << "at " << offset;
      const std::optional<DataRange> next = both.sparse.nextData(offset);
      std::optional<DataRange> first;
      for (const DataRange& range : c.ranges) {
        // The first stretch ending after the offset is the answer, its start moved up when the
        // offset is inside it. With {0, 4} and {7, 9}, offset 2 gives {2, 4}, 5 gives {7, 9} and 9
        // gives none.
        if (range.end > offset) {
          first = DataRange{std::max(range.start, offset), range.end};
          break;
        }
      }
      ASSERT_EQ(next, first) << "at " << offset;
    }
  }
}

TEST(SparseBytesTest, EqualBytesAreEqualWhereverTheHolesLie) {
  SparseBytes holes;
  holes.write(std::uint64_t{1} << 30, "end");
  SparseBytes zeros;
  zeros.write(std::uint64_t{1} << 29, std::string(4096, '\0'));
  zeros.write(std::uint64_t{1} << 30, "end");
  EXPECT_TRUE(holes == zeros);
  EXPECT_EQ(holes.dataBytes(), 3U);
  zeros.write(std::uint64_t{1} << 29, "x");
  EXPECT_FALSE(holes == zeros);
  SparseBytes longer = holes;
  // The added byte is a hole, so only the length differs.
  longer.resize(holes.size() + 1);
  EXPECT_FALSE(holes == longer);
  EXPECT_EQ(holes.dataWithin(0, std::uint64_t{1} << 31), 3U);
  // The 4096-byte stretch counts only for the 10 bytes inside the window.
  EXPECT_EQ(zeros.dataWithin(std::uint64_t{1} << 29, (std::uint64_t{1} << 29) + 10), 10U);
}

}  // namespace
}  // namespace cesort::platform

// The checksum of the commit record: the same value fed in pieces or whole,
// a change of any byte or of the order of blocks seen, and values that stay
// what they are, since records on the disk hold them.
#include "commit/checksum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace cesort::commit {
namespace {

TEST(ChecksumTest, IsTheSameInPiecesAndTellsEveryByte) {
  std::string bytes;
  for (int i = 0; i < 200; ++i) bytes += static_cast<char>(i * 37);
  const std::uint64_t whole = checksumOf(bytes);
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    Checksum pieces;
    pieces.update(std::string_view(bytes).substr(0, cut));
    pieces.update(std::string_view(bytes).substr(cut));
    EXPECT_EQ(pieces.value(), whole) << cut;
  }
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    std::string altered = bytes;
    altered[at] = static_cast<char>(altered[at] ^ 0x80);
    EXPECT_NE(checksumOf(altered), whole) << at;
  }
  EXPECT_NE(checksumOf(bytes + '\0'), whole);
}

// Commit records hold checksums, so the values stay what they are; and two
// whole blocks that trade places change the value.
TEST(ChecksumTest, KeepsItsValuesAndTellsTheOrderOfBlocks) {
  std::string bytes(1000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + i / 7);
  EXPECT_EQ(checksumOf(""), 0xdcbd0adaaaaf3968ULL);
  EXPECT_EQ(checksumOf("123456789"), 0x95dc35243e4f069fULL);
  EXPECT_EQ(checksumOf(bytes), 0x8b7b4c7ad3489109ULL);
  std::string traded = bytes;
  std::swap_ranges(traded.begin(), traded.begin() + 64, traded.begin() + 128);
  EXPECT_NE(checksumOf(traded), checksumOf(bytes));
}

}  // namespace
}  // namespace cesort::commit

// The checksums of the commit record, the present one (XXH3) and the one
// records of formats 2 and 3 were written with: the same value fed in pieces
// or whole, a change of any byte or of the order of blocks seen, and values
// that stay what they are, since records on the disk hold them.
#include "commit/checksum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "commit/earlier_checksum.h"

namespace cesort::commit {
namespace {

// The value of bytes fed in two pieces, cut at cut, by the kind's class.
std::uint64_t inPieces(ChecksumKind kind, std::string_view bytes, std::size_t cut) {
  const auto feed = [&](auto checksum) {
    checksum.update(bytes.substr(0, cut));
    checksum.update(bytes.substr(cut));
    EXPECT_EQ(checksum.length(), bytes.size());
    return checksum.value();
  };
  return kind == ChecksumKind::Present ? feed(Checksum{}) : feed(EarlierChecksum{});
}

struct KnownValues {
  ChecksumKind kind;
  std::uint64_t empty;
  std::uint64_t digits;  // of "123456789"
  std::uint64_t block;   // of the 1000 bytes below
};

// XXH3's values are the library's own (the empty input's is the one its
// documentation gives); the earlier function's are those records hold.
constexpr KnownValues Known[] = {
    {ChecksumKind::Present, 0x2d06800538d394c2ULL, 0x72dcb18b67a17dffULL, 0xc1feaf92aada9032ULL},
    {ChecksumKind::Earlier, 0xdcbd0adaaaaf3968ULL, 0x95dc35243e4f069fULL, 0x8b7b4c7ad3489109ULL},
};

TEST(ChecksumTest, IsTheSameInPiecesAndTellsEveryByte) {
  // Longer than XXH3's 240-byte short input and its 1024-byte stripe block,
  // so that pieces cross both.
  std::string bytes;
  for (int i = 0; i < 2100; ++i) bytes += static_cast<char>(i * 37 + i / 251);
  for (const KnownValues& known : Known) {
    const std::uint64_t whole = checksumOf(bytes, known.kind);
    for (std::size_t cut = 0; cut <= bytes.size(); cut += cut < 300 ? 1 : 61) {
      EXPECT_EQ(inPieces(known.kind, bytes, cut), whole) << cut;
    }
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      std::string altered = bytes;
      altered[at] = static_cast<char>(altered[at] ^ 0x80);
      EXPECT_NE(checksumOf(altered, known.kind), whole) << at;
    }
    EXPECT_NE(checksumOf(bytes + '\0', known.kind), whole);
  }
}

// Commit records hold checksums, so the values stay what they are; and two
// whole blocks that trade places change the value.
TEST(ChecksumTest, KeepsItsValuesAndTellsTheOrderOfBlocks) {
  std::string bytes(1000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + i / 7);
  for (const KnownValues& known : Known) {
    EXPECT_EQ(checksumOf("", known.kind), known.empty);
    EXPECT_EQ(checksumOf("123456789", known.kind), known.digits);
    EXPECT_EQ(checksumOf(bytes, known.kind), known.block);
    std::string traded = bytes;
    std::swap_ranges(traded.begin(), traded.begin() + 64, traded.begin() + 128);
    EXPECT_NE(checksumOf(traded, known.kind), checksumOf(bytes, known.kind));
  }
  EXPECT_EQ(checksumOf(bytes), checksumOf(bytes, ChecksumKind::Present));
  EXPECT_EQ(earlierChecksumOf(bytes), checksumOf(bytes, ChecksumKind::Earlier));
}

}  // namespace
}  // namespace cesort::commit

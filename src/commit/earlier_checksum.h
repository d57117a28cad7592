// EarlierChecksum: the 64-bit digest the commit records of formats 2 and 3
// were written with, kept only to verify such records (their check lines and
// the digests of the files they name). The present format's is Checksum.
//
// Bytes are taken in 64-byte blocks, a 64-bit word to each of eight
// independent lanes, and each word costs its lane one multiplication: no
// lane's step waits for another's, so the processor multiplies for several
// lanes at once. The multipliers are xxHash64's primes; the steps, and so the
// values, are this checksum's own. Each lane's step is a bijection of its
// state and of its word, so a file that differs from another in one word
// always ends in other lanes. At the end the lanes, the bytes left over and
// the length are mixed into 64 bits. What is fed in pieces gives the same
// value as what is fed at once; the values are part of the commit record's
// format. It guards against torn and mixed-up files, not against anyone
// forging one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cesort::commit {

class EarlierChecksum {
 public:
  EarlierChecksum() noexcept;

  void update(std::string_view bytes) noexcept;

  // The digest of everything fed so far; feeding may go on afterwards.
  std::uint64_t value() const noexcept;

  std::uint64_t length() const noexcept { return length_; }

 private:
  static constexpr std::size_t LaneCount = 8;
  static constexpr std::size_t BlockBytes = LaneCount * sizeof(std::uint64_t);

  void consumeBlocks(const char* blocks, std::size_t count) noexcept;

  std::array<std::uint64_t, LaneCount> lanes_{};
  std::array<char, BlockBytes> tail_{};
  std::size_t tailBytes_ = 0;
  std::uint64_t length_ = 0;
};

// The earlier checksum of bytes fed at once.
std::uint64_t earlierChecksumOf(std::string_view bytes) noexcept;

}  // namespace cesort::commit

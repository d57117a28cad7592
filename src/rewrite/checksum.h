// Checksum: a 64-bit digest of a stream of bytes, for the commit record to
// tell a complete work file or database file from any other.
//
// Bytes are taken in 32-byte blocks by four independent lanes, so that a
// 6 MB review file costs well under a millisecond; what is fed in pieces
// gives the same value as what is fed at once. It guards against torn and
// mixed-up files, not against anyone forging one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cesort::rewrite {

class Checksum {
 public:
  Checksum() noexcept;

  void update(std::string_view bytes) noexcept;

  // The digest of everything fed so far; feeding may go on afterwards.
  std::uint64_t value() const noexcept;

  std::uint64_t length() const noexcept { return length_; }

 private:
  static constexpr std::size_t BlockBytes = 32;

  void consumeBlock(const char* block) noexcept;

  std::array<std::uint64_t, 4> lanes_{};
  std::array<char, BlockBytes> tail_{};
  std::size_t tailBytes_ = 0;
  std::uint64_t length_ = 0;
};

// The checksum of bytes fed at once.
std::uint64_t checksumOf(std::string_view bytes) noexcept;

}  // namespace cesort::rewrite

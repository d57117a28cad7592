// Checksum: a 64-bit digest of a stream of bytes, for the commit record to
// tell a complete work file or database file from any other.
//
// It is xxHash's XXH3 (64 bits, no seed), fed as a stream: what is fed in
// pieces gives the same value as what is fed at once, and the values are
// part of the commit record's format. It guards against torn and mixed-up
// files, not against anyone forging one. Records of the formats before were
// written with another function (commit/earlier_checksum.h); which one a
// digest is of is a ChecksumKind.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cesort::commit {

class Checksum {
 public:
  Checksum() noexcept;

  void update(std::string_view bytes) noexcept;

  // The digest of everything fed so far; feeding may go on afterwards.
  std::uint64_t value() const noexcept;

  std::uint64_t length() const noexcept { return length_; }

 private:
  // XXH3's streaming state, held in place; its size and alignment are
  // checked against the library's where it is used.
  static constexpr std::size_t StateBytes = 640;
  static constexpr std::size_t StateAlignment = 64;

  alignas(StateAlignment) std::array<std::byte, StateBytes> state_{};
  std::uint64_t length_ = 0;
};

// The checksum of bytes fed at once.
std::uint64_t checksumOf(std::string_view bytes) noexcept;

// Which function a digest is of: the present format's (Checksum), or the
// one the records of formats 2 and 3 were written with (EarlierChecksum).
enum class ChecksumKind { Present, Earlier };

// The checksum of that kind of bytes fed at once.
std::uint64_t checksumOf(std::string_view bytes, ChecksumKind kind) noexcept;

}  // namespace cesort::commit

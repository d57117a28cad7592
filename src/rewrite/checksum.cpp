/*
 * Computes a 64-bit digest of bytes that may arrive in portions of any size. update feeds whole
 * blocks into four lanes, one word to each, and keeps an unfinished block in tail_ for the next
 * call. value then combines the lanes, the total length and the tail. How the input is split does
 * not change the digest, because blocks are always counted from the first byte. It detects changes
 * but is no cryptographic hash.
 */
#include "rewrite/checksum.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace cesort::rewrite {

namespace {

constexpr std::uint64_t Prime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t Prime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t Prime3 = 0x165667B19E3779F9ULL;

std::uint64_t load(const char* bytes) noexcept {
  std::uint64_t word = 0;
  // Copied rather than read through a cast pointer, as the bytes may lie at any alignment. The
  // swap below makes the digest the same on machines of either byte order.
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

std::uint64_t mixIn(std::uint64_t lane, std::uint64_t word) noexcept {
  // Unsigned arithmetic wraps by definition, and the digest relies on it.
  return std::rotl(lane + word * Prime2, 31) * Prime1;
}

}  // namespace

Checksum::Checksum() noexcept : lanes_{Prime1 + Prime2, Prime2, 0, 0 - Prime1} {}

void Checksum::consumeBlock(const char* block) noexcept {
  for (std::size_t lane = 0; lane < lanes_.size(); ++lane) {
    lanes_[lane] = mixIn(lanes_[lane], load(block + lane * sizeof(std::uint64_t)));
  }
}

void Checksum::update(std::string_view bytes) noexcept {
  length_ += bytes.size();
  const char* next = bytes.data();
  std::size_t left = bytes.size();
  // A block begun by an earlier call is completed first. If it is still short, all the new bytes
  // are in the tail and nothing else remains to be done.
  if (tailBytes_ > 0) {
    const std::size_t taken = std::min(left, BlockBytes - tailBytes_);
    std::memcpy(tail_.data() + tailBytes_, next, taken);
    tailBytes_ += taken;
    next += taken;
    left -= taken;
    if (tailBytes_ < BlockBytes) return;
    consumeBlock(tail_.data());
    tailBytes_ = 0;
  }
  // The lanes stay in locals over the blocks: the bytes may alias anything,
  // so lanes kept in the object would go to memory after every block.
  std::uint64_t lane0 = lanes_[0];
  std::uint64_t lane1 = lanes_[1];
  std::uint64_t lane2 = lanes_[2];
  std::uint64_t lane3 = lanes_[3];
  constexpr std::size_t Word = sizeof(std::uint64_t);
  for (; left >= BlockBytes; left -= BlockBytes, next += BlockBytes) {
    lane0 = mixIn(lane0, load(next));
    lane1 = mixIn(lane1, load(next + Word));
    lane2 = mixIn(lane2, load(next + 2 * Word));
    lane3 = mixIn(lane3, load(next + 3 * Word));
  }
  lanes_ = {lane0, lane1, lane2, lane3};
  // Fewer bytes than a block are left and the tail is empty here, so they go to its start.
  std::memcpy(tail_.data(), next, left);
  tailBytes_ = left;
}

std::uint64_t Checksum::value() const noexcept {
  // Different rotations make the digest depend on which lane holds which value.
  std::uint64_t digest = std::rotl(lanes_[0], 1) + std::rotl(lanes_[1], 7) +
                         std::rotl(lanes_[2], 12) + std::rotl(lanes_[3], 18);
  digest += length_;
  std::size_t at = 0;
  // Whole words go first, then single bytes: a tail of 13 bytes takes one word and five bytes.
  // Nothing in the object changes, so more updates may follow.
  for (; at + sizeof(std::uint64_t) <= tailBytes_; at += sizeof(std::uint64_t)) {
    digest = std::rotl(digest ^ mixIn(0, load(tail_.data() + at)), 27) * Prime1 + Prime3;
  }
  for (; at < tailBytes_; ++at) {
    // Without the cast to unsigned char, bytes from 0x80 up would be sign-extended where char is
    // signed, and the digest would differ between platforms.
    digest = std::rotl(digest ^ (static_cast<unsigned char>(tail_[at]) * Prime3), 11) * Prime1;
  }
  // The shifts carry high bits down into the low ones, which multiplication alone cannot do.
  digest ^= digest >> 33;
  digest *= Prime2;
  digest ^= digest >> 29;
  digest *= Prime3;
  digest ^= digest >> 32;
  return digest;
}

std::uint64_t checksumOf(std::string_view bytes) noexcept {
  Checksum checksum;
  checksum.update(bytes);
  return checksum.value();
}

}  // namespace cesort::rewrite

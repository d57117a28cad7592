#include "commit/earlier_checksum.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace cesort::commit {

namespace {

// xxHash64's primes PRIME64_1, PRIME64_2 and PRIME64_3: odd, so that
// multiplying a 64-bit word by any of them is a bijection, and with their
// bits well mixed.
constexpr std::uint64_t Prime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t Prime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t Prime3 = 0x165667B19E3779F9ULL;

std::uint64_t load(const char* bytes) noexcept {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// One lane's step: a bijection of the lane for any word, and of the word for
// any lane.
std::uint64_t step(std::uint64_t lane, std::uint64_t word) noexcept {
  return std::rotl(lane ^ word, 27) * Prime1;
}

}  // namespace

EarlierChecksum::EarlierChecksum() noexcept {
  for (std::size_t lane = 0; lane < lanes_.size(); ++lane) lanes_[lane] = Prime3 * (lane + 1);
}

void EarlierChecksum::consumeBlocks(const char* blocks, std::size_t count) noexcept {
  // The lanes stay in locals over the blocks: the bytes may alias anything,
  // so lanes kept in the object would go to memory after every block.
  std::array<std::uint64_t, LaneCount> lanes = lanes_;
  constexpr std::size_t Word = sizeof(std::uint64_t);
  for (std::size_t block = 0; block < count; ++block, blocks += BlockBytes) {
    for (std::size_t lane = 0; lane < LaneCount; ++lane) {
      lanes[lane] = step(lanes[lane], load(blocks + lane * Word));
    }
  }
  lanes_ = lanes;
}

void EarlierChecksum::update(std::string_view bytes) noexcept {
  length_ += bytes.size();
  const char* next = bytes.data();
  std::size_t left = bytes.size();
  if (tailBytes_ > 0) {
    const std::size_t taken = std::min(left, BlockBytes - tailBytes_);
    std::memcpy(tail_.data() + tailBytes_, next, taken);
    tailBytes_ += taken;
    next += taken;
    left -= taken;
    if (tailBytes_ < BlockBytes) return;
    consumeBlocks(tail_.data(), 1);
    tailBytes_ = 0;
  }
  const std::size_t blocks = left / BlockBytes;
  consumeBlocks(next, blocks);
  next += blocks * BlockBytes;
  left -= blocks * BlockBytes;
  std::memcpy(tail_.data(), next, left);
  tailBytes_ = left;
}

std::uint64_t EarlierChecksum::value() const noexcept {
  std::uint64_t digest = length_ * Prime2;
  for (const std::uint64_t lane : lanes_) digest = std::rotl(digest ^ (lane * Prime2), 31) * Prime1;
  std::size_t at = 0;
  for (; at + sizeof(std::uint64_t) <= tailBytes_; at += sizeof(std::uint64_t)) {
    digest = std::rotl(digest ^ (load(tail_.data() + at) * Prime2), 27) * Prime1 + Prime3;
  }
  for (; at < tailBytes_; ++at) {
    digest = std::rotl(digest ^ (static_cast<unsigned char>(tail_[at]) * Prime3), 11) * Prime1;
  }
  digest ^= digest >> 33;
  digest *= Prime2;
  digest ^= digest >> 29;
  digest *= Prime3;
  digest ^= digest >> 32;
  return digest;
}

std::uint64_t earlierChecksumOf(std::string_view bytes) noexcept {
  EarlierChecksum checksum;
  checksum.update(bytes);
  return checksum.value();
}

}  // namespace cesort::commit

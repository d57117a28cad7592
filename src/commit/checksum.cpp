#include "commit/checksum.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <new>

#include "commit/earlier_checksum.h"

namespace cesort::commit {

namespace {

XXH3_state_t* stateIn(std::byte* storage) noexcept {
  return std::launder(reinterpret_cast<XXH3_state_t*>(storage));
}

const XXH3_state_t* stateIn(const std::byte* storage) noexcept {
  return std::launder(reinterpret_cast<const XXH3_state_t*>(storage));
}

}  // namespace

Checksum::Checksum() noexcept {
  static_assert(sizeof(XXH3_state_t) <= StateBytes);
  static_assert(alignof(XXH3_state_t) <= StateAlignment);
  // The state is plain data: made in place, never destroyed. Reset with the
  // library's own secret, it points at nothing of its own, so a copy of it
  // is a whole state.
  XXH3_state_t* state = new (state_.data()) XXH3_state_t;
  XXH3_64bits_reset(state);
}

void Checksum::update(std::string_view bytes) noexcept {
  length_ += bytes.size();
  XXH3_64bits_update(stateIn(state_.data()), bytes.data(), bytes.size());
}

std::uint64_t Checksum::value() const noexcept {
  return XXH3_64bits_digest(stateIn(state_.data()));
}

std::uint64_t checksumOf(std::string_view bytes) noexcept {
  return XXH3_64bits(bytes.data(), bytes.size());
}

std::uint64_t checksumOf(std::string_view bytes, ChecksumKind kind) noexcept {
  return kind == ChecksumKind::Present ? checksumOf(bytes) : earlierChecksumOf(bytes);
}

}  // namespace cesort::commit

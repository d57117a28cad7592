/*
 * Computes a file's length and checksum by streaming it through one buffer. digestOf picks the
 * checksum class, and digestWith opens the file, walks it and closes it. Data is fed as read and
 * holes as zeros from a constant block, so a sparse file and a fully written one with the same
 * bytes give the same digest.
 */
#include "commit/file_digest.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

#include "base/constants.h"
#include "commit/checksum.h"
#include "commit/earlier_checksum.h"
#include "platform/buffer_memory.h"
#include "records/file_stretches.h"

namespace cesort::commit {

namespace {

std::string_view asText(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Zero bytes, fed a piece at a time for a hole.
constexpr std::size_t ZeroPiece = std::size_t{64} * 1024;
constexpr std::array<char, ZeroPiece> Zeros{};

template <typename Sum>
void feedZeros(Sum& checksum, std::uint64_t count) noexcept {
  while (count > 0) {
    // The minimum is taken in 64 bits before narrowing; a count of 150000 goes out as 65536, 65536
    // and 18928.
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(count, ZeroPiece));
    checksum.update(std::string_view(Zeros.data(), piece));
    count -= piece;
  }
}

template <typename Sum>
std::optional<FileDigest> digestWith(records::Directory& directory, std::string_view name) {
  records::BufferedFile* file = directory.openExisting(name);
  if (file == nullptr) return std::nullopt;
  Sum checksum;
  const std::uint64_t length = file->length();
  const std::size_t pieceBytes = records::walkBufferBytes(length, base::StreamPieceBytes);
  const platform::BufferBytes piece = platform::allocateBuffer(pieceBytes);
  // Both callbacks feed the same checksum, whose value depends on the order of the bytes, so
  // stretches have to arrive in file order.
  records::walkStretches(
      *file, length, std::span(piece.get(), pieceBytes),
      [&](std::uint64_t, std::span<std::byte> bytes) { checksum.update(asText(bytes)); },
      [&](std::uint64_t, std::uint64_t count) { feedZeros(checksum, count); });
  directory.openFiles().close(*file);
  return FileDigest{checksum.length(), checksum.value()};
}

}  // namespace

void updateWithZeros(Checksum& checksum, std::uint64_t count) noexcept {
  feedZeros(checksum, count);
}

std::optional<FileDigest> digestOf(records::Directory& directory, std::string_view name,
                                   ChecksumKind kind) {
  return kind == ChecksumKind::Present ? digestWith<Checksum>(directory, name)
                                       : digestWith<EarlierChecksum>(directory, name);
}

}  // namespace cesort::commit

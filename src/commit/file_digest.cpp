#include "commit/file_digest.h"

#include <cstddef>
#include <span>
#include <vector>

#include "commit/checksum.h"
#include "commit/earlier_checksum.h"

namespace cesort::commit {

namespace {

// Files are read in pieces of this size.
constexpr std::size_t ReadPiece = std::size_t{1} << 20;

template <typename Sum>
std::optional<FileDigest> digestWith(records::Directory& directory, std::string_view name) {
  records::BufferedFile* file = directory.openExisting(name);
  if (file == nullptr) return std::nullopt;
  Sum checksum;
  std::vector<std::byte> piece(ReadPiece);
  for (std::uint64_t offset = 0;;) {
    const std::size_t got = file->read(offset, piece);
    checksum.update(std::string_view(reinterpret_cast<const char*>(piece.data()), got));
    offset += got;
    // A piece the file did not fill was its end.
    if (got < piece.size()) break;
  }
  directory.openFiles().close(*file);
  return FileDigest{checksum.length(), checksum.value()};
}

}  // namespace

std::optional<FileDigest> digestOf(records::Directory& directory, std::string_view name,
                                   ChecksumKind kind) {
  return kind == ChecksumKind::Present ? digestWith<Checksum>(directory, name)
                                       : digestWith<EarlierChecksum>(directory, name);
}

}  // namespace cesort::commit

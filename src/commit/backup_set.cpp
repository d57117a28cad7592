#include "commit/backup_set.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/constants.h"
#include "base/run_failure.h"
#include "commit/file_digest.h"
#include "platform/buffer_memory.h"
#include "records/file_stretches.h"

namespace cesort::commit {

namespace {

void failChanged(std::string_view name) {
  throw base::RunFailure(base::FailureCode::DatabaseChanged,
                         std::string(name) + " changed while the run read the database");
}

// A flushed copy of the file from under the new name to, read and written
// through one buffer of base::StreamPieceBytes; only its data is written,
// and the copy given its length, so that its holes stay holes.
void copyFile(records::Directory& directory, std::string_view from, std::string_view to) {
  records::BufferedFile* source = directory.openExisting(from);
  if (source == nullptr) failChanged(from);
  records::BufferedFile& copy = directory.create(to);
  const std::uint64_t length = source->length();
  const std::size_t pieceBytes = records::walkBufferBytes(length, base::StreamPieceBytes);
  const platform::BufferBytes piece = platform::allocateBuffer(pieceBytes);
  records::walkStretches(
      *source, length, std::span(piece.get(), pieceBytes),
      [&](std::uint64_t offset, std::span<std::byte> bytes) { copy.write(offset, bytes); },
      [](std::uint64_t, std::uint64_t) {});
  copy.setLength(length);
  copy.takeAttributesOf(from, source->status());
  copy.sync();
  directory.openFiles().close(copy);
  directory.openFiles().close(*source);
}

// Whether two statuses are of the same file with the same bytes.
bool sameContent(const platform::FileStatus& a, const platform::FileStatus& b) {
  return a.device == b.device && identityOf(a) == identityOf(b);
}

}  // namespace

void checkBackupNames(records::Directory& directory) {
  for (const Replacement& backup : BackupReplacements) {
    const std::optional<platform::FileStatus> status = directory.statusOf(backup.target);
    if (status && (!status->regular() || status->links > 1)) {
      throw base::RunFailure(base::FailureCode::OpenFailed,
                             std::string(backup.target) + " is not a regular file of its own");
    }
  }
}

BackupFiles stageBackups(records::Directory& directory, bool latestExisted,
                         std::array<platform::FileStatus, Replacements.size()>& originals) {
  BackupFiles staged;
  for (std::size_t i = 0; i < BackupReplacements.size(); ++i) {
    const std::string_view name = BackupReplacements[i].work;
    const std::string_view old = Replacements[i].target;
    directory.remove(name);
    if (i == BackupReplacements.size() - 1 && !latestExisted) continue;
    if (!directory.link(old, name)) copyFile(directory, old, name);
    const std::optional<FileDigest> digest = digestOf(directory, name, ChecksumKind::Present);
    const std::optional<platform::FileStatus> status = directory.statusOf(name);
    if (!digest || !status) failChanged(old);
    staged[i] = newFileOf(*digest, *status);
    const std::optional<platform::FileStatus> now = directory.statusOf(old);
    if (!now || !sameContent(*now, originals[i])) failChanged(old);
    originals[i] = *now;
  }
  return staged;
}

}  // namespace cesort::commit

#include "commit/backup_set.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "base/constants.h"
#include "base/file_names.h"
#include "base/run_failure.h"
#include "commit/file_digest.h"
#include "platform/buffer_memory.h"
#include "records/file_stretches.h"

namespace cesort::commit {

namespace {

// Never returns; callers go on to use the pointer or optional they have just tested.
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
  // Inode numbers are unique only within one file system, hence the device. No bytes are read:
  // size and modification time stand for them.
  return a.device == b.device && identityOf(a) == identityOf(b);
}

}  // namespace

std::optional<std::string> backupSetRefusal(records::Directory& directory) {
  for (const Replacement& backup : BackupReplacements) {
    const std::optional<platform::FileStatus> status = directory.statusOf(backup.target);
    if (!status) continue;
    if (!status->regular() || status->links > 1) {
      return std::string(backup.target) + " is not a regular file of its own";
    }
    if (directory.replacementRefusal(backup.target) != 0) {
      return std::string(backup.target) + " cannot be replaced";
    }
  }
  return std::nullopt;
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

std::string placeBackupSet(const std::optional<BackupFiles>& backups,
                           const BackupPlacement& placement, records::Directory& directory) {
  if (!backups) {
    // Staged backups a killed run left, which no record names.
    for (const std::string_view name : base::BackupStagingFileNames) directory.remove(name);
    return {};
  }
  std::string notKept = placement.broken;
  bool placedAny = std::ranges::any_of(placement.placed, std::identity{});
  if (notKept.empty()) {
    if (std::optional<std::string> refusal = backupSetRefusal(directory)) notKept = *refusal;
  }
  for (std::size_t i = 0; notKept.empty() && i < BackupReplacements.size(); ++i) {
    const Replacement& backup = BackupReplacements[i];
    if (!placement.staged[i]) continue;
    try {
      directory.replace(backup.work, backup.target);
      placedAny = true;
    } catch (const base::RunFailure&) {
      notKept = std::string(backup.target) + " could not be replaced";
    }
  }
  if (notKept.empty()) {
    for (std::size_t i = 0; i < BackupReplacements.size(); ++i) {
      if (!placement.staged[i]) directory.remove(BackupReplacements[i].work);
    }
    // A set without a latest list has no LATEST.BAK; an older one goes.
    if (!(*backups).back()) directory.remove(BackupReplacements.back().target);
    return {};
  }
  for (const std::string_view name : base::BackupStagingFileNames) directory.remove(name);
  // Part of this set stands in place of part of the older one: neither is
  // whole, and neither stays. What is no backup (a directory, another file's
  // second name) or may not be taken out stays where it is.
  if (placedAny) {
    for (const std::string_view name : base::BackupFileNames) {
      const std::optional<platform::FileStatus> status = directory.statusOf(name);
      if (status && status->regular() && status->links == 1 &&
          directory.removalRefusal(name) == 0) {
        directory.remove(name);
      }
    }
  }
  return notKept;
}

}  // namespace cesort::commit

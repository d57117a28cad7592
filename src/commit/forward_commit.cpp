#include "commit/forward_commit.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/file_names.h"
#include "base/run_failure.h"
#include "commit/file_digest.h"

namespace cesort::commit {

namespace {

// Whether two statuses are of the same file with the same bytes: its change
// time may differ, as a new name given to it changes it.
bool sameContent(const platform::FileStatus& a, const platform::FileStatus& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modifiedNanoseconds == b.modifiedNanoseconds;
}

void failChanged(std::string_view name) {
  throw base::RunFailure(base::FailureCode::DatabaseChanged,
                         std::string(name) + " changed while the run read the database");
}

// Every database file is still the very file the run read, unchanged.
void checkUnchanged(records::Directory& directory,
                    const std::array<platform::FileStatus, Replacements.size()>& originals) {
  for (std::size_t i = 0; i < Replacements.size(); ++i) {
    if (directory.statusOf(Replacements[i].target) != originals[i])
      failChanged(Replacements[i].target);
  }
}

// A flushed copy of the file from under the new name to.
void copyFile(records::Directory& directory, std::string_view from, std::string_view to) {
  constexpr std::size_t Piece = std::size_t{1} << 20;
  records::BufferedFile* source = directory.openExisting(from);
  if (source == nullptr) failChanged(from);
  records::BufferedFile& copy = directory.create(to);
  std::string piece(Piece, '\0');
  for (std::uint64_t offset = 0;;) {
    const std::size_t got =
        source->read(offset, std::as_writable_bytes(std::span(piece.data(), Piece)));
    if (got > 0) copy.write(offset, std::string_view(piece).substr(0, got));
    offset += got;
    // A piece the file did not fill was its end.
    if (got < Piece) break;
  }
  copy.takeAttributesOf(source->status());
  copy.sync();
  directory.openFiles().close(copy);
  directory.openFiles().close(*source);
}

// Stages the backups of the old files and returns their digests; the
// statuses are brought up to date, as a new name changes a file's change
// time (but nothing else).
BackupDigests stageBackups(records::Directory& directory, const PreparedReplacement& prepared,
                           std::array<platform::FileStatus, Replacements.size()>& originals) {
  BackupDigests digests;
  for (std::size_t i = 0; i < BackupReplacements.size(); ++i) {
    const std::string_view staged = BackupReplacements[i].work;
    const std::string_view old = Replacements[i].target;
    directory.remove(staged);
    if (i == BackupReplacements.size() - 1 && !prepared.latestExisted) continue;
    if (!directory.link(old, staged)) copyFile(directory, old, staged);
    digests[i] = digestOf(directory, staged);
    const std::optional<platform::FileStatus> now = directory.statusOf(old);
    if (!now || !sameContent(*now, originals[i])) failChanged(old);
    originals[i] = *now;
  }
  return digests;
}

}  // namespace

void replaceDatabaseFiles(const PreparedReplacement& prepared, records::Directory& directory,
                          base::CurrentStep& step, base::RunState& state) {
  step.enter(base::StepNumber::ReplaceAndRenumber);
  for (std::size_t i = 0; i < Replacements.size(); ++i) {
    prepared.work[i]->takeAttributesOf(prepared.originals[i]);
    prepared.work[i]->sync();
  }
  directory.openFiles().closeAll();

  std::array<platform::FileStatus, Replacements.size()> originals = prepared.originals;
  CommitRecord record{prepared.digests, std::nullopt};
  if (prepared.keepBackups) {
    checkUnchanged(directory, originals);
    record.backups = stageBackups(directory, prepared, originals);
  }

  state.commitRecordWritten();
  records::BufferedFile& recordFile = directory.create(base::CommitRecordFileName);
  recordFile.write(0, formatCommitRecord(record));
  recordFile.sync();
  directory.openFiles().close(recordFile);
  directory.sync();

  // The last look before the commit: another process may have written to a
  // database file since the run read it, and its change must not be lost.
  checkUnchanged(directory, originals);
  state.commitMade();

  for (const Replacement& replacement : Replacements) {
    directory.replace(replacement.work, replacement.target);
  }
  if (record.backups) {
    for (std::size_t i = 0; i < BackupReplacements.size(); ++i) {
      if ((*record.backups)[i]) {
        directory.replace(BackupReplacements[i].work, BackupReplacements[i].target);
      } else {
        directory.remove(BackupReplacements[i].target);
      }
    }
  }
  directory.sync();
  directory.remove(base::CommitRecordFileName);
  state.commitFinished();
}

}  // namespace cesort::commit

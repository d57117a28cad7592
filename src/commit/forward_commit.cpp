#include "commit/forward_commit.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "base/file_names.h"
#include "base/run_failure.h"
#include "commit/backup_set.h"
#include "commit/file_digest.h"
#include "commit/record_application.h"

namespace cesort::commit {

namespace {

void failChanged(std::string_view name) {
  throw base::RunFailure(base::FailureCode::DatabaseChanged,
                         std::string(name) + " changed while the run read the database");
}

// Every database file is still the very file the run read, unchanged.
void checkUnchanged(records::Directory& directory,
                    const std::array<platform::FileStatus, Replacements.size()>& originals) {
  for (std::size_t i = 0; i < Replacements.size(); ++i) {
    if (directory.statusOf(Replacements[i].target) != originals[i]) {
      failChanged(Replacements[i].target);
    }
  }
}

// What the four database files were when the run read them; where file
// identities do not outlast a remount, with their checksums, which means
// reading each whole.
std::array<OldFile, Replacements.size()> oldFiles(
    records::Directory& directory,
    const std::array<platform::FileStatus, Replacements.size()>& originals) {
  std::array<OldFile, Replacements.size()> old{};
  const bool lasting = directory.keepsFileIdentities();
  for (std::size_t i = 0; i < Replacements.size(); ++i) {
    old[i] = oldFileOf(originals[i]);
    if (lasting) continue;
    const std::optional<FileDigest> digest =
        digestOf(directory, Replacements[i].target, ChecksumKind::Present);
    if (!digest || digest->length != originals[i].size) failChanged(Replacements[i].target);
    old[i].checksum = digest->checksum;
  }
  return old;
}

void writeRecord(records::Directory& directory, const CommitRecord& record,
                 const platform::FileStatus& review) {
  records::BufferedFile& file = directory.create(base::CommitRecordFileName);
  file.write(0, formatCommitRecord(record));
  file.takeAttributesOf(base::ReviewFileName, review);
  file.sync();
  directory.openFiles().close(file);
}

}  // namespace

std::string replaceDatabaseFiles(const PreparedReplacement& prepared, records::Directory& directory,
                                 base::RunState& state) {
  CommitRecord record;

  // 1. The work files complete: the old files' attributes, flushed.
  for (std::size_t i = 0; i < Replacements.size(); ++i) {
    records::BufferedFile& work = *prepared.work[i];
    work.takeAttributesOf(Replacements[i].target, prepared.originals[i]);
    work.sync();
    record.files[i] = newFileOf(prepared.digests[i], work.status());
  }
  directory.openFiles().closeAll();

  // 2. The backups staged, where the older set can give them its names;
  // else the commit goes on without them, the older set left whole.
  std::array<platform::FileStatus, Replacements.size()> originals = prepared.originals;
  std::string backupsNotKept;
  if (prepared.keepBackups) {
    if (std::optional<std::string> refusal = backupSetRefusal(directory)) {
      backupsNotKept = std::move(*refusal);
    } else {
      checkUnchanged(directory, originals);
      record.backups = stageBackups(directory, prepared.latestExisted, originals);
    }
  }

  // 3. The record, flushed, and the directory.
  record.originals = oldFiles(directory, originals);
  state.commitRecordWritten();
  writeRecord(directory, record, originals[0]);
  directory.sync();

  // 4. The last look before the commit: another process may have written to
  // a database file since the run read it, and its change must not be lost;
  // and one that holds a database file open may keep it from being renamed
  // over, which is found here, before anything is replaced, where it can be.
  checkUnchanged(directory, originals);
  for (const Replacement& replacement : Replacements) {
    directory.checkReplaceable(replacement.target);
  }

  // 5. The commit point.
  state.commitMade();

  // 6. The record carried out.
  const std::string placed = applyCommitRecord(record, allPending(record), directory);
  state.commitFinished();
  return backupsNotKept.empty() ? placed : backupsNotKept;
}

}  // namespace cesort::commit

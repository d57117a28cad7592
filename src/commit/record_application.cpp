#include "commit/record_application.h"

#include <optional>

#include "base/run_failure.h"

namespace cesort::commit {

PendingRenames allPending(const CommitRecord& record) noexcept {
  PendingRenames pending;
  pending.files.fill(true);
  if (record.backups) {
    for (std::size_t i = 0; i < BackupReplacements.size(); ++i) {
      pending.backups[i] = (*record.backups)[i].has_value();
    }
  }
  return pending;
}

void applyCommitRecord(const CommitRecord& record, const PendingRenames& pending,
                       records::Directory& directory, BackupFailure backupFailure) {
  for (std::size_t i = 0; i < Replacements.size(); ++i) {
    if (pending.files[i]) directory.replace(Replacements[i].work, Replacements[i].target);
  }
  for (std::size_t i = 0; i < BackupReplacements.size(); ++i) {
    const Replacement& backup = BackupReplacements[i];
    if (!pending.backups[i]) {
      directory.remove(backup.work);
      continue;
    }
    try {
      directory.replace(backup.work, backup.target);
    } catch (const base::RunFailure&) {
      // A backup name that something else stands under will never take
      // the backup: the backup is dropped. Any other failure may pass, and
      // is left for the next run.
      if (backupFailure == BackupFailure::FailsTheRun) throw;
      const std::optional<platform::FileStatus> blocking = directory.statusOf(backup.target);
      if (!blocking || (blocking->regular() && blocking->links == 1)) throw;
      directory.remove(backup.work);
    }
  }
  if (record.backups && !(*record.backups).back()) {
    directory.remove(BackupReplacements.back().target);
  }
  directory.sync();
  directory.remove(base::CommitRecordFileName);
  directory.sync();
}

}  // namespace cesort::commit

/*
 * Makes a commit record's renames and removes the record last, so that an interrupted run can be
 * resumed from it.
 */
#include "commit/record_application.h"

#include "base/file_names.h"

namespace cesort::commit {

PendingRenames allPending(const CommitRecord& record) noexcept {
  PendingRenames pending;
  pending.files.fill(true);
  if (record.backups) {
    for (std::size_t i = 0; i < BackupReplacements.size(); ++i) {
      pending.backups.staged[i] = (*record.backups)[i].has_value();
    }
  }
  return pending;
}

std::string applyCommitRecord(const CommitRecord& record, const PendingRenames& pending,
                              records::Directory& directory) {
  for (std::size_t i = 0; i < Replacements.size(); ++i) {
    // Recovery leaves the flag false for a file already renamed.
    if (pending.files[i]) directory.replace(Replacements[i].work, Replacements[i].target);
  }
  const std::string backupsNotKept = placeBackupSet(record.backups, pending.backups, directory);
  // The renames must reach the disk before the record goes: a power loss could otherwise leave
  // them half made with no record to finish from.
  directory.sync();
  directory.remove(base::CommitRecordFileName);
  directory.sync();
  return backupsNotKept;
}

}  // namespace cesort::commit

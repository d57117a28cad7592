// The one routine that carries out a commit record: the forward commit
// calls it right after its commit point, recovery for a commit an earlier
// run made and did not end.
#pragma once

#include <array>
#include <string>

#include "commit/backup_set.h"
#include "commit/commit_record.h"
#include "records/directory.h"

namespace cesort::commit {

// Which of a record's renames are still to be made, and how its backups
// stand.
struct PendingRenames {
  std::array<bool, Replacements.size()> files{};
  BackupPlacement backups;
};

// Every rename of the record made.
PendingRenames allPending(const CommitRecord& record) noexcept;

// Renames each pending work file over its database file; then puts the
// record's backup set in place, or keeps none of it (placeBackupSet: a set
// that cannot be whole never keeps the commit from being finished), and
// removes every staged backup it does not put in place; flushes the
// directory; removes the commit record and flushes the directory again.
// Returns why the backup set was not kept, empty when it was or the record
// names none. From the first rename on, a failure leaves the rest for the
// next run. Failure: ReplaceFailed, DeleteFailed, CloseFailed, ReadFailed.
std::string applyCommitRecord(const CommitRecord& record, const PendingRenames& pending,
                              records::Directory& directory);

}  // namespace cesort::commit

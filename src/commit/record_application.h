// The one routine that carries out a commit record: the forward commit
// calls it right after its commit point, recovery for a commit an earlier
// run made and did not end.
#pragma once

#include <array>

#include "commit/commit_record.h"
#include "records/directory.h"

namespace cesort::commit {

// Which of a record's renames are still to be made.
struct PendingRenames {
  std::array<bool, Replacements.size()> files{};
  std::array<bool, BackupReplacements.size()> backups{};
};

// Every rename of the record made.
PendingRenames allPending(const CommitRecord& record) noexcept;

// What a backup that cannot be put in place does: fails the run (before the
// commit, the names were checked), or, where its name is taken by anything
// but a regular file of its own, is dropped with its staged file, so that a
// backup name nobody can use never keeps a database from being finished.
enum class BackupFailure { FailsTheRun, IsDropped };

// Renames each pending work file over its database file, then each pending
// staged backup over its backup (and, for a set without a latest list,
// removes LATEST.BAK); removes any staged backup the record does not name
// or that is not pending; flushes the directory; removes the commit record
// and flushes the directory again. From the first rename on, a failure
// leaves the rest for the next run. Failure: ReplaceFailed, DeleteFailed,
// CloseFailed.
void applyCommitRecord(const CommitRecord& record, const PendingRenames& pending,
                       records::Directory& directory, BackupFailure backupFailure);

}  // namespace cesort::commit

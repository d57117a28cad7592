// The backup set a -b run keeps: the four files it replaces, staged under
// names of the program's own before the commit, then put in place of the
// older set, REVIEW.BAK to LATEST.BAK, as part of the commit.
#pragma once

#include <array>

#include "commit/commit_record.h"
#include "platform/file_system.h"
#include "records/directory.h"

namespace cesort::commit {

// Fails the run (OpenFailed) unless every backup name is free or a regular
// file of its own (not a link, a directory, a FIFO or anything else, and no
// second name of another file): checked before anything is staged, so that
// a backup name can never keep a committed database from being finished.
void checkBackupNames(records::Directory& directory);

// Stages a backup of each old file: a hard link to it, or a flushed copy
// with its attributes where the file system has no hard links; none for a
// latest list there was not (latestExisted). Returns what each staged file
// is. The statuses are brought up to date, as a new name changes a file's
// change time and its number of names (but nothing else); a file found
// changed otherwise fails the run (DatabaseChanged).
BackupFiles stageBackups(records::Directory& directory, bool latestExisted,
                         std::array<platform::FileStatus, Replacements.size()>& originals);

}  // namespace cesort::commit

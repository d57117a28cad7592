// The backup set a -b run keeps: the four files it replaces, staged under
// names of the program's own before the commit, then put in place of the
// older set, REVIEW.BAK to LATEST.BAK, as part of the commit.
//
// What stands under the four .BAK names is always one whole set, from one
// run, or none: a set that cannot be put in place whole is not kept, and
// never keeps a committed database from being finished.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "commit/commit_record.h"
#include "platform/file_system.h"
#include "records/directory.h"

namespace cesort::commit {

// Why the set cannot take the place of the older one, none when it can:
// every .BAK name must be free or a regular file of its own (not a link, a
// directory, a FIFO or anything else, and no second name of another file),
// which the user may rename over now (not another user's in a sticky
// directory, not immutable or append-only, not held open by another
// program: records::Directory::replacementRefusal). "REVIEW.BAK cannot be
// replaced", "LATEST.BAK is not a regular file of its own". Asked before
// anything is staged, and again before the first backup is put in place.
// Failure: a look that fails (ReadFailed).
std::optional<std::string> backupSetRefusal(records::Directory& directory);

// Stages a backup of each old file: a hard link to it, or a flushed copy
// with its attributes where the file system has no hard links; none for a
// latest list there was not (latestExisted). Returns what each staged file
// is. The statuses are brought up to date, as a new name changes a file's
// change time and its number of names (but nothing else); a file found
// changed otherwise fails the run (DatabaseChanged).
BackupFiles stageBackups(records::Directory& directory, bool latestExisted,
                         std::array<platform::FileStatus, Replacements.size()>& originals);

// How each backup of a committed set stands when its database files are
// in place: staged and still to put in place, put in place already (by an
// earlier run that finished part of the commit), or neither, and why.
struct BackupPlacement {
  std::array<bool, BackupReplacements.size()> staged{};
  std::array<bool, BackupReplacements.size()> placed{};
  // The first backup the record names that is neither: "CE-SORT.BK2 is
  // missing"; empty when none.
  std::string broken;
};

// Puts the set a record names (backups) in place of the older one, or,
// where it cannot be whole, keeps none of it; removes every staged backup it does not put in
// place. The set is whole when every backup the record names is staged or
// placed, backupSetRefusal finds nothing and every rename succeeds: then the
// staged backups are renamed over their .BAK names and, for a set without a
// latest list, LATEST.BAK goes. Otherwise the staged backups go and, where
// some of this set stands placed already (the older set is then no longer
// whole), so do all four .BAK names: what stands is the older set, whole,
// or no set at all. Returns why the set was not kept ("REVIEW.BAK cannot be
// replaced"), empty when it was or the record names none. A rename that
// fails is taken as a set that cannot be whole; a look or a removal that
// fails fails (ReadFailed, DeleteFailed), and leaves the rest to a run that
// finishes the commit again, which decides anew from what it finds.
std::string placeBackupSet(const std::optional<BackupFiles>& backups,
                           const BackupPlacement& placement, records::Directory& directory);

}  // namespace cesort::commit

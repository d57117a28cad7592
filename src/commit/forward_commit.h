// The replacement of the four database files by their work files, committed
// as one.
#pragma once

#include <array>

#include "base/run_state.h"
#include "base/step_number.h"
#include "commit/commit_record.h"
#include "platform/file_system.h"
#include "records/buffered_file.h"
#include "records/directory.h"

namespace cesort::commit {

// The four complete work files, still open, in the order of Replacements,
// with what each holds and the status each database file had when the run
// read it.
struct PreparedReplacement {
  std::array<records::BufferedFile*, Replacements.size()> work{};
  std::array<FileDigest, Replacements.size()> digests{};
  std::array<platform::FileStatus, Replacements.size()> originals{};
  // Whether LATEST.CED was there before the run; the run made an empty one
  // when it was not.
  bool latestExisted = true;
  // Whether the four old files are to be kept as the backup set.
  bool keepBackups = false;
};

// Puts the four work files in place of the database files as one (step 881).
//
// Each work file is given the permission bits, owner and group of the file it
// replaces and flushed to the disk; then all files are closed.
// The database files must be unchanged since the run read them. With
// keepBackups, each old file is then given a staged backup name (a hard link,
// or a flushed copy where the file system has none), and the backups are
// part of the commit: once the database is replaced they take the place of
// the older set, REVIEW.BAK to LATEST.BAK (and a LATEST.BAK goes when there
// was no latest list); a run that does not commit leaves the older set.
// The commit record is written and flushed, and the directory flushed. Every
// database file must then still be the very file, unchanged, that the run
// read: otherwise another process changed the database, nothing is replaced
// (DatabaseChanged), and the record is not committed. From here on the
// replacement is committed (state): if the run goes no further, the next run
// finishes it. The four work files are renamed over their database files,
// the directory is flushed, and the commit record is removed. Whatever fails
// and whenever the process dies or the power goes, the next run finds the
// four database files wholly old or, once it has finished the replacement,
// wholly new. Afterwards no file is open and no work file exists.
void replaceDatabaseFiles(const PreparedReplacement& prepared, records::Directory& directory,
                          base::CurrentStep& step, base::RunState& state);

}  // namespace cesort::commit

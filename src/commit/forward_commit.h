// The replacement of the four database files by their work files, committed
// as one.
#pragma once

#include <array>
#include <string>

#include "base/run_state.h"
#include "base/step_number.h"
#include "commit/commit_record.h"
#include "commit/record_application.h"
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

// Puts the four work files in place of the database files as one (step 881),
// in this order, each step done before the next begins:
//   1. each work file is given the permission bits, owner and group of the
//      file it replaces and flushed to the disk; then all files are closed;
//   2. with keepBackups, every backup name is checked (backupSetRefusal):
//      where one cannot take its backup, none is staged and the commit goes
//      on without backups, the older set left whole; else the database is
//      checked unchanged and each old file staged as its backup, flushed;
//   3. the commit record is written with what each work file is and what
//      each database file was, given REVIEW.CED's owner and group, and
//      flushed; then the directory is flushed;
//   4. the last look: every database file must still be the very file,
//      unchanged, that the run read; otherwise another process changed the
//      database, nothing is replaced (DatabaseChanged), and the failure trap
//      removes the record and flushes the directory, so that no power loss
//      brings it back;
//   5. the commit point (state): from here on the next run finishes the
//      replacement if this one goes no further;
//   6. the record is carried out (applyCommitRecord): the four renames, the
//      backup set put in place whole or not kept at all (placeBackupSet),
//      the directory flushed, the record removed, the directory flushed.
// Whatever fails and whenever the process dies or the power goes, the next
// run finds the four database files wholly old or, once it has finished the
// replacement, wholly new. Afterwards no file is open and no work file
// exists. Returns why the backups asked for were not kept ("REVIEW.BAK
// cannot be replaced"), empty when they were or none were asked for.
std::string replaceDatabaseFiles(const PreparedReplacement& prepared, records::Directory& directory,
                                 base::RunState& state);

}  // namespace cesort::commit

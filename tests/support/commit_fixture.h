// A small database and the states a commit of its sort can be left in, on
// the in-memory file system, for the tests of the commit and its recovery.
//
// States are handed on as file systems, not as images of their bytes: the
// commit record names files by identity, so a later run must find the very
// files, with their inode numbers and times, that the interrupted one left.
#pragma once

#include <functional>

#include "run/run_options.h"
#include "run/sort_run.h"
#include "support/database_builders.h"
#include "support/memory_file_system.h"

namespace cesort::testing {

// Six reviews out of order, one of them blank-titled, a latest list of three
// slots naming a kept review, the blank one and another, and a file of the
// user's beside them.
DirectoryImage smallDatabase();

// The same, sorted by a run: what the oracle says.
DirectoryImage sortedSmallDatabase();

struct RunResult {
  run::RunOutcome outcome;
  run::RunReport report;
};

// One run on the file system; a wait for the lock passes on a clock of the
// test's, without sleeping.
RunResult runOn(MemoryFileSystem& fs, run::RunOptions options = {});

// The disk as a run on the small database leaves it that failed at its
// (renamesMade + 1)th rename: the replacement committed, renamesMade files
// replaced; with 4, every rename made and the flush after them failed. With
// backups, the old files are staged and named in the record too. The error
// log of the failure is removed. arrange, where given, sets up the disk
// before that run (owners, rights: what a change afterwards would make a
// change of the database).
MemoryFileSystem committedWithRenamesMade(
    int renamesMade, bool backups = false,
    const std::function<void(MemoryFileSystem&)>& arrange = {});

// The regular files of the disk, the error log left out.
DirectoryImage filesWithoutLog(const MemoryFileSystem& fs);

}  // namespace cesort::testing

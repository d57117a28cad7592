// The opening of the database: the review, index and title files and the
// review count N.
#pragma once

#include <optional>

#include "base/step_number.h"
#include "records/directory.h"
#include "records/record_file.h"

namespace cesort::database {

// The three parallel files, open as record files of their record lengths,
// and the review count. When count is 0 the empty-database exit was taken
// and no file is open. Each file's status is taken right after it is
// opened, so that a later change by another process can be told.
struct DatabaseFiles {
  int count = 0;
  // Whether REVIEW.CED was there before the run opened it.
  bool reviewFileFound = false;
  std::optional<records::RecordFile> review;
  std::optional<records::RecordFile> index;
  std::optional<records::RecordFile> title;
  platform::FileStatus reviewStatus;
  platform::FileStatus indexStatus;
  platform::FileStatus titleStatus;
};

// Opens the review file (step 850) and counts its records, the number of
// reviews N for the whole run. When N is 0 it takes the empty-database exit:
// it closes all files and deletes the review file when it holds no bytes, so
// that a directory without a database is left as it was found; the index and
// title files are then neither opened nor created. Otherwise it opens the
// index file (step 851) and the title file (step 852), creating either empty
// when missing. Every failure is a RunFailure.
DatabaseFiles openDatabaseFiles(records::Directory& directory, base::CurrentStep& step);

}  // namespace cesort::database

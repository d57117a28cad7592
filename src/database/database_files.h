// The opening of the database: the review, index and title files with their
// layouts, and the review count N.
#pragma once

#include "base/step_number.h"
#include "records/field_layout.h"
#include "records/open_file_list.h"
#include "records/record_file.h"

namespace cesort::database {

// The layouts of the record files, bound after each open.
const records::FieldLayout& reviewLayout();
const records::FieldLayout& indexLayout();
const records::FieldLayout& titleLayout();
const records::FieldLayout& slotLayout();

// The three parallel files, open with their layouts, and the review count.
// When count is 0 the empty-database exit was taken and no file is open.
// Each file's status is taken right after it is opened, so that a later
// change by another process can be told.
struct DatabaseFiles {
  int count = 0;
  // Whether REVIEW.CED was there before the run opened it.
  bool reviewFileFound = false;
  records::RecordFile* review = nullptr;
  records::RecordFile* index = nullptr;
  records::RecordFile* title = nullptr;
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
DatabaseFiles openDatabaseFiles(records::OpenFileList& files, base::CurrentStep& step);

}  // namespace cesort::database

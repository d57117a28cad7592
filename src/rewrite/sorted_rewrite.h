// The copy of the database in title order into the work files.
#pragma once

#include <functional>

#include "base/step_number.h"
#include "commit/commit_record.h"
#include "database/database_files.h"
#include "ordering/title_ordering.h"
#include "records/buffered_file.h"
#include "records/directory.h"
#include "rewrite/new_number_table.h"

namespace cesort::rewrite {

// A work file the copy made, open, with the length and checksum of what it
// holds.
struct CopiedFile {
  records::BufferedFile* file = nullptr;
  commit::FileDigest digest;
};

// What the copy made: the new record numbers, and the three work files.
struct SortedCopy {
  NewNumberTable newNumbers;
  CopiedFile review;
  CopiedFile index;
  CopiedFile title;
};

// Writes the reviews in title order into REVIEW.TMP, INDEX.TMP and TITLE.TMP
// (step 880).
//
// The work files are created empty, in that order, whatever files of those
// names held. A review whose title is blank is dropped; every other one gets
// its new record number, and its title, index and review records are copied
// whole, byte for byte, under that number. Each work file is built in windows
// of consecutive records, each written in one call, of the size CopyWindows
// chooses for the review file:
// the titles come from the title table, which is then given up (step 980
// while they are moved); the index records from one read of the index file
// (step 940 while they are moved); the review records of a window from one
// ascending sweep of the review file that reads each straight into its place
// (RecordSweep). Records that lie beyond the end of their file are zero
// bytes. The checksum of each work file is taken over the windows as they
// are written. Every work record is written before it returns, and the work
// files are left open. The database files are only read: a failure here
// leaves them as they were. Before each window is filled, beforeWindow is
// called (where given): the run's place to stop, by an exception that ends
// the copy as a failure would.
SortedCopy copyInTitleOrder(ordering::TitleOrdering& ordering,
                            const database::DatabaseFiles& database, records::Directory& directory,
                            base::CurrentStep& step,
                            const std::function<void()>& beforeWindow = {});

}  // namespace cesort::rewrite

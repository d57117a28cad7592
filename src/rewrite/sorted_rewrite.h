// The copy of the database in title order into the work files.
#pragma once

#include <array>

#include "base/step_number.h"
#include "database/database_files.h"
#include "ordering/title_ordering.h"
#include "records/open_file_list.h"
#include "records/record_file.h"
#include "rewrite/commit_record.h"
#include "rewrite/new_number_table.h"

namespace cesort::rewrite {

// What the copy made: the new record numbers, and the three work files,
// open, with the length and checksum of what each holds.
struct SortedCopy {
  NewNumberTable newNumbers;
  int kept = 0;
  std::array<records::RecordFile*, 3> work{};
  std::array<FileDigest, 3> digests{};
};

// Writes the reviews in title order into REVIEW.TMP, INDEX.TMP and TITLE.TMP
// (step 880).
//
// The titles held in memory are given up first. The work files are created
// empty, in that order, whatever files of those names held. For each sorted
// position the title is read again from the title file by the review's old
// record number; a review whose title is blank is dropped, every other one
// is written under its new record number, its title, review and index
// records copied field by field (steps 980, 900 and 940), so that each work
// record is a byte-for-byte copy of its source. Every work record is written
// before it returns, and the work files are left open. The database files
// are only read: a failure here leaves them as they were.
SortedCopy copyInTitleOrder(ordering::TitleOrdering& ordering,
                            const database::DatabaseFiles& database, records::OpenFileList& files,
                            base::CurrentStep& step);

}  // namespace cesort::rewrite

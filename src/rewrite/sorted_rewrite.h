// The copy of the database in title order into the work files.
#pragma once

#include "database/database_files.h"
#include "ordering/title_ordering.h"
#include "records/open_file_list.h"
#include "rewrite/new_number_table.h"
#include "base/step_number.h"

namespace cesort::rewrite {

// Writes the reviews in title order into REVIEW.TMP, INDEX.TMP and TITLE.TMP
// and returns their new record numbers (step 880).
//
// The titles held in memory are given up first. The work files are created
// empty, in that order, whatever files of those names held. For each sorted
// position the title is read again from the title file by the review's old
// record number; a review whose title is blank is dropped, every other one
// is written under its new record number, its title, review and index
// records copied field by field (steps 980, 900 and 940), so that each work
// record is a byte-for-byte copy of its source. Every work record is written
// before it returns, and the work files are left open. The database files are only read: a
// failure here leaves them as they were.
NewNumberTable copyInTitleOrder(ordering::TitleOrdering& ordering,
                                const database::DatabaseFiles& database,
                                records::OpenFileList& files, base::CurrentStep& step);

}  // namespace cesort::rewrite

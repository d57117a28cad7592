// The renumbering of the latest list after a rewrite.
#pragma once

#include "ordering/title_ordering.h"
#include "records/open_file_list.h"
#include "rewrite/new_number_table.h"
#include "base/step_number.h"

namespace cesort::rewrite {

// Re-points slots 1 to 10 of LATEST.CED at the reviews' new record numbers
// (steps 881 and 884).
//
// The list is opened, and created empty when missing. Each slot is read
// whatever the file's length: a slot beyond its end reads as zero bytes and
// names no review. Only slots that lie wholly inside the list are written
// back, so the list never grows and a slot cut short stays as it is. The entry
// number is looked up among the old record numbers of the sorted positions;
// a slot that names no review is left as it is. A slot naming a kept review
// gets its new record number, right-justified in the 5 bytes; a slot naming
// a review dropped for its blank title gets an entry number of five spaces,
// which names no review, instead of a number that now belongs to another.
// The 72 bytes of entry text stay as they were. Slots 11 onward are never
// read. The list is left open for the end of the run to close.
void renumberLatestList(const ordering::TitleOrdering& ordering, const NewNumberTable& newNumbers,
                        records::OpenFileList& files, base::CurrentStep& step);

}  // namespace cesort::rewrite

// The renumbering of the latest list after a rewrite.
#pragma once

#include "base/step_number.h"
#include "commit/commit_record.h"
#include "platform/file_system.h"
#include "records/buffered_file.h"
#include "records/directory.h"
#include "rewrite/new_number_table.h"

namespace cesort::rewrite {

// The renumbered latest list in its work file, and the list it replaces.
struct RenumberedLatestList {
  records::BufferedFile* work = nullptr;
  commit::FileDigest digest;
  platform::FileStatus original;
  // Whether the list was there before the run opened it.
  bool existed = true;
  int repointed = 0;
  int cleared = 0;
};

// Writes LATEST.CED with slots 1 to 10 re-pointed at the reviews' new record
// numbers into its work file CE-SORT.LST (steps 881 and 884). Each slot's
// entry number is read as a whole number and looked up in newNumbers.
//
// The list is opened for reading and writing, and created empty when
// missing, so that a list the run could not replace fails the run here,
// before anything is replaced; it is never written. Each slot is read
// whatever the list's length: a slot beyond its end reads as zero bytes and
// names no review. Only slots that lie wholly inside the list are
// re-pointed, so the list never grows and a slot cut short stays as it is. A
// slot naming a kept review gets its new record number, right-justified in
// the 5 bytes; a slot naming a review dropped for its blank title gets an
// entry number of five spaces, which names no review, instead of a number
// that now belongs to another; a slot naming no review is left as it is.
// Every other byte of the work file is the list's own, and it has the list's
// length.
//
// Slots 11 onward are never read for their meaning: the list is copied
// through a piece at a time (base::StreamPieceBytes), its data only, and the
// work file given the list's length, so that a list of any length costs
// that one buffer and its holes stay holes; the digest is taken of the
// pieces as written, the holes as zero bytes. Failure: ReadFailed (the
// list, a look for its data), OpenFailed, WriteFailed (the work file, its
// length). Both files are left open.
RenumberedLatestList renumberLatestList(const NewNumberTable& newNumbers,
                                        records::Directory& directory, base::CurrentStep& step);

}  // namespace cesort::rewrite

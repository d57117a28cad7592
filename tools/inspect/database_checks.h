// The checks ce-inspect makes of a database, and what the next ce-sort run
// would make of each fault: a database that only needs sorting is not a
// broken one, and a directory without a database is neither.
#pragma once

#include <string>
#include <vector>

#include "inspect/database_snapshot.h"

namespace cesort::tools {

// The checks, in the order the report shows them.
enum class CheckId {
  FilesPresent,      // REVIEW.CED, INDEX.CED and TITLE.CED are there and readable
  RecordSizes,       // no parallel file looks like records of another length
  SameRecordCount,   // the three parallel files hold the same number of records
  NoFragments,       // no file ends with part of a record
  LatestSlots,       // slots 1 to 10 name existing reviews or are cleared
  NoWorkFiles,       // no work file left behind
  NoReplacementDue,  // no interrupted replacement for the next run to finish
  TitlesInOrder,     // titles non-decreasing and none blank: ce-sort leaves it alone
  Capacity,          // the review count is within the capacity
  NextRunCompletes,  // the next ce-sort run completes (fails: broken until mended)
};

// From best to worst.
enum class CheckStatus {
  Passed,
  // Worth knowing, and no fault: something no ce-sort run changes, such as
  // work files left beside a database in order, which no run writes to.
  Noted,
  // Found wrong, and the next ce-sort run puts it right: it sorts the
  // database, finishes an interrupted replacement or clears work files.
  NextRunMends,
  // Found wrong, and no ce-sort run puts it right.
  Failed,
};

struct CheckResult {
  CheckId id;
  CheckStatus status = CheckStatus::Failed;
  // One line: what was checked and what was found.
  std::string verdict;
};

// Why there is no database to check, as the next ce-sort run finds it:
// "REVIEW.CED not found", "REVIEW.CED is empty, and the next ce-sort run
// removes it"; empty when there is one. A directory is without a database
// when REVIEW.CED is missing or empty and nothing else asks the next run for
// work: no database file stands in other letter case, no replacement was
// interrupted.
std::string noDatabaseReason(const DatabaseSnapshot& snapshot);

// Every check of the snapshot, in report order; none when there is no
// database to check (noDatabaseReason).
std::vector<CheckResult> checkDatabase(const DatabaseSnapshot& snapshot);

// The worst status of the results; Passed when there are none. A Noted one
// is no fault: ce-inspect's exit status takes it as Passed.
CheckStatus worstStatus(const std::vector<CheckResult>& results);

// The result of check id among the results. Throws std::out_of_range when it
// is not among them.
const CheckResult& resultOf(const std::vector<CheckResult>& results, CheckId id);

}  // namespace cesort::tools

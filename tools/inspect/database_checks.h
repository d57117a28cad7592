// The checks ce-inspect makes of a database, and what the next ce-sort run
// would make of each fault: a database that only needs sorting is not a
// broken one.
#pragma once

#include <string>
#include <vector>

#include "inspect/database_snapshot.h"

namespace cesort::tools {

// The checks, in the order the report shows them.
enum class CheckId {
  FilesPresent,      // REVIEW.CED, INDEX.CED and TITLE.CED are there and readable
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

// Every check of the snapshot, in report order.
std::vector<CheckResult> checkDatabase(const DatabaseSnapshot& snapshot);

// The worst status of the results; Passed when there are none.
CheckStatus worstStatus(const std::vector<CheckResult>& results);

// The result of check id among the results. Throws std::out_of_range when it
// is not among them.
const CheckResult& resultOf(const std::vector<CheckResult>& results, CheckId id);

}  // namespace cesort::tools

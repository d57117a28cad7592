// The report ce-inspect prints of a database: its files, the records of the
// three parallel files side by side, the latest slots, the last records of
// the error log, and the checks with what the next ce-sort run would make of
// each.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "inspect/database_checks.h"
#include "inspect/database_snapshot.h"

namespace cesort::tools {

struct ReportOptions {
  // The most rows of the record table and of the slot table; all when empty.
  std::optional<std::uint64_t> rowLimit = 20;
  // Titles and entry texts byte for byte, every byte beyond ASCII escaped,
  // instead of as text when they are valid UTF-8.
  bool bytes = false;
};

// The label of a check's status in the report: "PASS", "NOTE" (no fault,
// and no run changes it), "SORT" (the next ce-sort run puts it right) or
// "FAIL".
const char* statusLabel(CheckStatus status);

// The checks' lines end with the result; with no checks, where there is no
// database, the result says so ("Result: no database here: REVIEW.CED not
// found").
void printReport(std::ostream& out, const DatabaseSnapshot& snapshot,
                 const std::vector<CheckResult>& checks, const ReportOptions& options);

}  // namespace cesort::tools

// The error log CE-SORT.ERR: one 25-byte record per failed run, appended
// (its name and layout stand in base/record_layouts.h).
//
// A record holds "Error", the failure code, " in line" and the step, each
// number as formatNumber writes it, left-justified and filled with spaces to
// 25 bytes: "Error 12 in line 880     ". No header, no line ends. Records stand
// in the order of the failures that wrote them; the log is never shortened,
// rewritten or deleted.
#pragma once

#include <string>
#include <string_view>

#include "base/run_failure.h"
#include "base/step_number.h"
#include "records/directory.h"

namespace cesort::failure {

// The log line for a failure: "Error 12 in line 880".
std::string logLine(base::FailureCode code, base::StepNumber step);

// Opens the log, creating it when missing, and writes line as the record
// right after its last one, so that the log grows by exactly 25 bytes. The
// log is left open, for the caller to flush to the disk. A log this call
// creates is then given REVIEW.CED's owner, group and access as a work file
// takes them (takeAttributesOf), of its bits the read and write ones alone
// and the owner's always, where the run may give them: a failure to is
// passed over, the record written. A log that has more than one name (a
// hard link) is not written: OpenFailed.
records::BufferedFile& appendToErrorLog(records::Directory& directory, std::string_view line);

}  // namespace cesort::failure

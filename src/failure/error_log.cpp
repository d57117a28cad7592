#include "failure/error_log.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/file_names.h"
#include "base/record_layouts.h"
#include "base/run_failure.h"
#include "records/field_layout.h"
#include "records/number_text.h"

namespace cesort::failure {

namespace {

// Gives the log this run made what REVIEW.CED carries, as a work file takes
// it, but of its bits the read and write ones alone, and read and write for
// the owner always (who could give them anyway), so that later failures
// can be logged: its owner and group, so that the database's owner can
// write the log after a failing run of root's, and who may read and write
// it. Where the run may not give them (another user's database), the log
// stays as it was made.
void giveDatabaseAccess(records::Directory& directory, records::BufferedFile& log) {
  constexpr unsigned ReadWriteBits = 0666;
  constexpr unsigned OwnerReadWrite = 0600;
  try {
    std::optional<platform::FileStatus> review = directory.statusOf(base::ReviewFileName);
    if (!review || !review->regular()) return;
    review->mode = (review->mode & ReadWriteBits) | OwnerReadWrite;
    log.takeAttributesOf(base::ReviewFileName, *review);
  } catch (const base::RunFailure&) {
    // The record is written; the log keeps the access it was made with.
  }
}

}  // namespace

std::string logLine(base::FailureCode code, base::StepNumber step) {
  return "Error" + records::formatNumber(static_cast<int>(code)) + " in line" +
         records::formatNumber(base::toInt(step));
}

records::BufferedFile& appendToErrorLog(records::Directory& directory, std::string_view line) {
  static const records::FieldLayout layout(base::LogFieldWidths);
  std::string record(base::LogRecordLength, ' ');
  layout.setLeft(record, base::LogLineField, line);

  // A look that fails takes the log to be there: only a log this run makes
  // is given an access.
  bool made = false;
  try {
    made = !directory.statusOf(base::ErrorLogFileName);
  } catch (const base::RunFailure&) {
  }
  records::BufferedFile& log = directory.open(base::ErrorLogFileName);
  // A log with another name besides is some other file too, perhaps one
  // outside the directory: nothing is written through a hard link.
  if (log.status().links > 1) {
    throw base::RunFailure(base::FailureCode::OpenFailed,
                           std::string(base::ErrorLogFileName) + " has more than one name");
  }
  // No lock of the log's own, which anyone who may read the log could hold
  // to make a failing run wait: runs that hold the database lock fail one
  // after another, and runs that hold none (a directory they may not write)
  // append, so that two failing at once each keep their record. The record
  // goes right after the last whole one. The run only ever appends
  // whole records; in a log cut short by something else, the new record
  // overwrites the partial one at the end.
  const std::uint64_t length = log.length();
  const std::uint64_t next = length / base::LogRecordLength * base::LogRecordLength;
  if (next == length) {
    log.append(record);
  } else {
    log.write(next, record);
  }
  if (made) giveDatabaseAccess(directory, log);
  return log;
}

}  // namespace cesort::failure

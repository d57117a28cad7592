#include "failure/error_log.h"

#include <chrono>
#include <cstdint>
#include <string>

#include "base/file_names.h"
#include "base/record_layouts.h"
#include "base/run_failure.h"
#include "records/field_layout.h"
#include "records/number_text.h"

namespace cesort::failure {

std::string logLine(base::FailureCode code, base::StepNumber step) {
  return "Error" + records::formatNumber(static_cast<int>(code)) + " in line" +
         records::formatNumber(base::toInt(step));
}

records::BufferedFile& appendToErrorLog(records::Directory& directory, std::string_view line) {
  static const records::FieldLayout layout(base::LogFieldWidths);
  std::string record(base::LogRecordLength, ' ');
  layout.setLeft(record, base::LogLineField, line);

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
  return log;
}

}  // namespace cesort::failure

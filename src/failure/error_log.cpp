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

namespace {

// How long a record waits for another run that is writing its own.
constexpr std::chrono::milliseconds LogLockWait{10'000};

}  // namespace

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
  // Runs failing at the same moment take turns: each finds the end the one
  // before it made. A record waits only so long; then it is written anyway.
  log.lock(LogLockWait);
  // The record right after the last whole one. The run only ever appends
  // whole records; in a log cut short by something else, the new record
  // overwrites the partial one at the end.
  const std::uint64_t next = log.length() / base::LogRecordLength * base::LogRecordLength;
  log.write(next, record);
  return log;
}

}  // namespace cesort::failure

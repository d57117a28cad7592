#include "failure/error_log.h"

#include <array>

#include "records/field_layout.h"
#include "records/number_text.h"

namespace cesort::failure {

std::string logLine(base::FailureCode code, base::StepNumber step) {
  return "Error" + records::formatNumber(static_cast<int>(code)) + " in line" +
         records::formatNumber(base::toInt(step));
}

void appendToErrorLog(records::OpenFileList& files, std::string_view line) {
  static constexpr std::array<int, 1> LogFieldWidths = {LogRecordLength};
  static const records::FieldLayout layout(LogFieldWidths);

  records::RecordFile& log = files.open(ErrorLogFileName, LogRecordLength);
  log.setLayout(layout);
  // The record right after the last whole one. The run only ever appends
  // whole records; in a log cut short by something else, the new record
  // overwrites the partial one at the end.
  const auto next = static_cast<int>(log.byteLength() / LogRecordLength + 1);
  log.setFieldLeft(1, line);
  log.write(next);
}

}  // namespace cesort::failure

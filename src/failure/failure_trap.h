// FailureTrap: the run's single answer to every failure.
//
// A failure is never shown, retried or resumed. The trap closes all files,
// appends one record to the error log with the failure code and the step the
// run was in, closes all files again and deletes whichever work files exist.
// The database files are not touched: what was written before the failure
// stays. The run then ends through its end step, like every run.
#pragma once

#include "base/run_failure.h"
#include "records/open_file_list.h"
#include "base/step_number.h"

namespace cesort::failure {

class FailureTrap {
 public:
  FailureTrap(records::OpenFileList& files, base::CurrentStep& step) noexcept
      : files_(files), step_(step) {}

  // Records the failure raised in the current step and removes the work
  // files. Its own work is step 5000, which is never logged: when the log
  // cannot be written or a work file cannot be deleted, it goes on with what
  // is left and never throws.
  void handleFailure(base::FailureCode code) noexcept;

 private:
  records::OpenFileList& files_;
  base::CurrentStep& step_;
};

}  // namespace cesort::failure

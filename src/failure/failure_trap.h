// FailureTrap: the run's single answer to every failure.
//
// A failure is never shown, retried or resumed. The trap closes all files,
// removes the files the run made (each from the moment its name was made)
// and the work files, staged backups and lock draft earlier runs left,
// unless they may belong to a committed replacement (the run has not yet
// settled one it found, or made its own), appends one record to the error
// log with the failure code and the step the run was in, and closes all
// files again. A run that does not hold the database lock touches no work
// file; the log record is written all the same. Of what earlier runs left,
// only regular files go, and only once no commit record stands: a
// directory, a link or a device under such a name stays as it is. The
// database files are not touched: what was replaced before the failure
// stays, and a committed replacement is finished by the next run. The run
// then ends through its end step, like every run. The trap reports what it
// recorded, so that a failure whose record could not be written at all can
// still be told, once the screen is cleared.
#pragma once

#include <string>

#include "base/run_failure.h"
#include "base/run_state.h"
#include "base/step_number.h"
#include "records/directory.h"

namespace cesort::failure {

// A failure as the trap recorded it.
struct FailureReport {
  base::FailureCode code = base::FailureCode::Unexpected;
  base::StepNumber step = base::StepNumber::Start;
  // Whether the record was written to the error log.
  bool logged = false;

  // The log line of the failure, "Error 2 in line 880".
  std::string line() const;
};

class FailureTrap {
 public:
  FailureTrap(records::Directory& directory, base::CurrentStep& step,
              const base::RunState& state) noexcept
      : directory_(directory), step_(step), state_(state) {}

  // Records the failure raised in the current step and removes the work
  // files. Its own work is step 5000, which is never logged: when the log
  // cannot be written or a work file cannot be deleted, it goes on with what
  // is left and never throws. The record counts as written once its bytes
  // are in the log, even if flushing them to the disk then fails.
  FailureReport handleFailure(base::FailureCode code) noexcept;

  // The first part of the trap's work, which a run that stops on request
  // does as well, writing no record: closes all files and removes the files
  // this run created and the leftovers of earlier runs, unless they may
  // belong to a committed replacement; and a commit record the run wrote
  // but did not commit first, for good (were it to stay, the leftovers of
  // earlier runs stay with it). Passes over what it cannot do.
  void clearAway() noexcept;

 private:
  records::Directory& directory_;
  base::CurrentStep& step_;
  const base::RunState& state_;
};

}  // namespace cesort::failure

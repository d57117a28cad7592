#include "failure/failure_trap.h"

#include <string_view>

#include "base/record_layouts.h"
#include "failure/error_log.h"

namespace cesort::failure {

namespace {

// Runs one piece of the trap's work; a failure of it is passed over.
template <typename Work>
bool bestEffort(Work&& work) noexcept {
  try {
    work();
    return true;
  } catch (...) {
    // The trap does not handle failures of its own work.
    return false;
  }
}

}  // namespace

TrappedFailure FailureTrap::handleFailure(base::FailureCode code) noexcept {
  const base::StepNumber failedStep = step_.get();
  step_.enter(base::StepNumber::FailureTrap);
  TrappedFailure trapped;
  bestEffort([&] { trapped.logText = logLine(code, failedStep); });

  // The work files must be closed before they are removed, and they are
  // removed before the log is written, so that the room they took on a full
  // disk is there for the record. The commit record goes first: a record
  // naming work files that are gone would read as a database changed since.
  bestEffort([&] { files_.closeAllFiles(); });
  if (state_.holdsLock() && !state_.commitPending()) {
    bestEffort([&] { files_.deleteFile(base::CommitRecordFileName); });
    for (std::string_view work : base::WorkFileNames) {
      bestEffort([&] { files_.deleteFile(work); });
    }
    for (std::string_view staged : base::BackupStagingFileNames) {
      bestEffort([&] { files_.deleteFile(staged); });
    }
  }
  trapped.logged = bestEffort([&] { appendToErrorLog(files_, trapped.logText); });
  bestEffort([&] { files_.closeAllFiles(); });
  return trapped;
}

}  // namespace cesort::failure

#include "failure/failure_trap.h"

#include <string_view>

#include "base/file_names.h"
#include "failure/error_log.h"

namespace cesort::failure {

namespace {

// Runs one piece of the trap's work; a failure of it is passed over.
// Returns whether the work was done.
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

std::string FailureReport::line() const { return logLine(code, step); }

FailureReport FailureTrap::handleFailure(base::FailureCode code) noexcept {
  FailureReport report{code, step_.get(), false};
  step_.enter(base::StepNumber::FailureTrap);

  // The work files must be closed before they are removed, and they are
  // removed before the log is written, so that the room they took on a full
  // disk is there for the record. The commit record goes first: a record
  // naming work files that are gone would read as a database changed since.
  bestEffort([&] { directory_.openFiles().closeAll(); });
  if (state_.holdsLock() && state_.settledRecovery() && !state_.commitPending()) {
    if (state_.wroteCommitRecord()) {
      bestEffort([&] { directory_.remove(base::CommitRecordFileName); });
    }
    for (std::string_view work : base::WorkFileNames) {
      bestEffort([&] { directory_.remove(work); });
    }
    for (std::string_view staged : base::BackupStagingFileNames) {
      bestEffort([&] { directory_.remove(staged); });
    }
  }
  records::BufferedFile* log = nullptr;
  report.logged = bestEffort([&] { log = &appendToErrorLog(directory_, report.line()); });
  if (log != nullptr) bestEffort([&] { log->sync(); });
  bestEffort([&] { directory_.openFiles().closeAll(); });
  return report;
}

}  // namespace cesort::failure

#include "failure/failure_trap.h"

#include <string>
#include <string_view>
#include <vector>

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

  // The work files are removed before the log is written, so that the room
  // they took on a full disk is there for the record.
  clearAway();
  records::BufferedFile* log = nullptr;
  report.logged = bestEffort([&] { log = &appendToErrorLog(directory_, report.line()); });
  // The record on the disk, and the log's name with it where this failure
  // made the log.
  if (log != nullptr) {
    bestEffort([&] {
      log->sync();
      directory_.sync();
    });
  }
  bestEffort([&] { directory_.openFiles().closeAll(); });
  return report;
}

void FailureTrap::clearAway() noexcept {
  // The files must be closed before they are removed. Only what this run
  // created goes, and nothing a committed replacement still needs. A commit
  // record the run wrote but did not commit goes first, and for good: the
  // directory is flushed so that no power loss brings it back.
  bestEffort([&] { directory_.openFiles().closeAll(); });
  if (!state_.holdsLock() || !state_.settledRecovery() || state_.commitPending()) return;
  if (state_.wroteCommitRecord()) {
    bestEffort([&] {
      directory_.remove(base::CommitRecordFileName);
      directory_.sync();
    });
  }
  const std::vector<std::string> created = directory_.createdNames();
  for (const std::string& name : created) bestEffort([&] { directory_.remove(name); });
}

}  // namespace cesort::failure

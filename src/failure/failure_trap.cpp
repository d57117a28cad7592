#include "failure/failure_trap.h"

#include <string_view>

#include "base/record_layouts.h"
#include "failure/error_log.h"

namespace cesort::failure {

namespace {

// Runs one piece of the trap's work; a failure of it is passed over.
template <typename Work>
void bestEffort(Work&& work) noexcept {
  try {
    work();
  } catch (...) {
    // The trap does not handle failures of its own work.
  }
}

}  // namespace

void FailureTrap::handleFailure(base::FailureCode code) noexcept {
  const base::StepNumber failedStep = step_.get();
  step_.enter(base::StepNumber::FailureTrap);

  // The work files must be closed before they are deleted, and the log is
  // written after every other file is closed.
  bestEffort([&] { files_.closeAllFiles(); });
  bestEffort([&] { appendToErrorLog(files_, logLine(code, failedStep)); });
  bestEffort([&] { files_.closeAllFiles(); });
  for (std::string_view work : base::WorkFileNames) {
    bestEffort([&] { files_.deleteFile(work); });
  }
}

}  // namespace cesort::failure

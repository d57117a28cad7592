#include "failure/failure_trap.h"

#include <array>
#include <optional>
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

// The names of the files a run makes on its way and a failure may leave:
// the work files, the staged backups, the lock file's draft. Never a
// database file, a backup, the error log, the lock file or the commit
// record, which the trap removes only as the run's own.
constexpr std::array<std::string_view, 9> LeftoverNames = {
    base::ReviewWorkFileName,        base::IndexWorkFileName,
    base::TitleWorkFileName,         base::LatestWorkFileName,
    base::BackupStagingFileNames[0], base::BackupStagingFileNames[1],
    base::BackupStagingFileNames[2], base::BackupStagingFileNames[3],
    base::LockDraftFileName};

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
  // The files must be closed before they are removed. Nothing a committed
  // replacement still needs goes. A commit record the run wrote but did not
  // commit goes first, and for good: the directory is flushed so that no
  // power loss brings it back.
  bestEffort([&] { directory_.openFiles().closeAll(); });
  if (!state_.holdsLock() || !state_.settledRecovery() || state_.commitPending()) return;
  bool recordStands = false;
  if (state_.wroteCommitRecord()) {
    recordStands = !bestEffort([&] { directory_.remove(base::CommitRecordFileName); });
    bestEffort([&] { directory_.sync(); });
  }
  // What this run made, whoever's files stood under those names before.
  bestEffort([&] {
    const std::vector<std::string> created = directory_.createdNames();
    for (const std::string& name : created) bestEffort([&] { directory_.remove(name); });
  });
  // What earlier runs left under the program's names of passing files: no
  // record stands that could name them (none was found, recovery settled
  // the one found, the run's own is gone), so nothing needs them. Only
  // regular files: whatever else has such a name is no run's leftover.
  if (recordStands) return;
  for (const std::string_view name : LeftoverNames) {
    bestEffort([&] {
      const std::optional<platform::FileStatus> found = directory_.statusOf(name);
      if (found && found->regular()) directory_.remove(name);
    });
  }
}

}  // namespace cesort::failure

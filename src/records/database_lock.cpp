#include "records/database_lock.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "base/file_names.h"
#include "base/run_failure.h"
#include "records/failure_codes.h"

namespace cesort::records {

using base::FailureCode;
using base::RunFailure;
using platform::FileOperation;
using platform::FileStatus;

namespace {

// The names as the file system takes them; short enough to need no memory
// of their own.
std::string lockName() { return std::string(base::LockFileName); }
std::string guardName() { return std::string(base::ReviewFileName); }

std::string heldText(std::chrono::milliseconds wait) {
  return "another run held the database lock for " + std::to_string(wait.count()) + " ms";
}

}  // namespace

bool DatabaseLock::take(std::chrono::milliseconds wait, base::RunState& state,
                        std::chrono::milliseconds untold, const WaitNotice& notice) {
  using Clock = std::chrono::steady_clock;
  // The wait in its parts: the first untold, then the rest, told.
  bool told = !notice || untold >= wait;
  Clock::time_point deadline = Clock::now() + (told ? wait : untold);
  // Goes on to the rest of the wait, when there is one to go on to.
  const auto waitTheRest = [&] {
    if (told) return false;
    told = true;
    const std::chrono::milliseconds rest = wait - untold;
    notice(rest);
    deadline = Clock::now() + rest;
    return true;
  };
  platform::LockAttempt attempt;
  for (;;) {
    const auto left =
        std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()),
                 std::chrono::milliseconds(0));
    try {
      attempt = fileSystem_.lockDatabase(lockName(), guardName(), left);
    } catch (const std::system_error& error) {
      // Anything but a regular file under the name is refused as by every
      // open; any other failure is one of the lock.
      const int reason = platform::errnoOf(error);
      const bool refused = reason == ELOOP || reason == EISDIR || reason == EINVAL;
      throw RunFailure(refused ? FailureCode::OpenFailed : FailureCode::LockFailed, error.what());
    }
    switch (attempt.outcome) {
      case platform::LockOutcome::DirectoryNotWritable:
        return true;
      case platform::LockOutcome::GuardNotWritable:
        throw RunFailure(FailureCode::ReviewReadOnly,
                         guardName() + " may not be written by the run's user");
      case platform::LockOutcome::Stopped:
        return false;
      case platform::LockOutcome::WaitedOut:
        if (waitTheRest()) continue;
        throw RunFailure(FailureCode::LockFailed, heldText(wait));
      case platform::LockOutcome::Taken:
        break;
    }
    file_ = attempt.file;
    // A file the run made is its own to remove, however far it got.
    removable_ = attempt.created;
    locked_ = attempt.status;
    const std::optional<FileStatus> named =
        systemCall(FileOperation::Status, [&] { return fileSystem_.statusOf(lockName()); });
    // A run that held the file removed it when it was done, or something
    // else took the name meanwhile: the file locked is no longer the lock.
    if (named && platform::sameFile(*named, locked_)) break;
    close();
    if (Clock::now() >= deadline && !waitTheRest()) {
      throw RunFailure(FailureCode::LockFailed, heldText(wait));
    }
  }

  std::optional<FileStatus> guard =
      systemCall(FileOperation::Status, [&] { return fileSystem_.statusOf(guardName()); });
  if (guard && !guard->regular) guard.reset();
  if (attempt.created) {
    // The access of those who may write the guard, so that nobody else can
    // open it.
    systemCall(FileOperation::ChangeMode,
               [&] { fileSystem_.setUpLockFile(attempt, guardName(), guard); });
  } else if (!fileSystem_.mayUseLockFile(attempt, guardName(), guard)) {
    close();
    throw RunFailure(
        FailureCode::LockFileForeign,
        lockName() + " is another user's or open to users who may not write " + guardName());
  } else {
    removable_ = true;
  }
  state.lockTaken();
  return true;
}

void DatabaseLock::release(base::RunState& state) {
  if (!file_) return;
  if (removable_) {
    const std::optional<FileStatus> named =
        systemCall(FileOperation::Status, [&] { return fileSystem_.statusOf(lockName()); });
    // Only the file the run holds, never one another run made since.
    if (named && platform::sameFile(*named, locked_)) {
      systemCall(FileOperation::Remove, [&] { fileSystem_.remove(lockName()); });
      // A lock file left without its access is waited for by every later
      // run: one that never got it (the run failed setting it up) must not
      // come back after a power loss, should the directory have been
      // flushed since it was made.
      if (fileSystem_.lockFileUnfinished(*named)) {
        systemCall(FileOperation::SyncDirectory, [&] { fileSystem_.syncDirectory(); });
      }
    }
    removable_ = false;
  }
  state.lockGivenUp();
  close();
}

void DatabaseLock::releaseQuietly(base::RunState& state) noexcept {
  try {
    release(state);
  } catch (...) {
    // Given up all the same: the handle goes below.
  }
  try {
    close();
  } catch (...) {
    // The handle is given up even when the close fails.
  }
  state.lockGivenUp();
}

void DatabaseLock::close() {
  if (!file_) return;
  const platform::FileHandle file = *file_;
  file_.reset();
  removable_ = false;
  systemCall(FileOperation::Close, [&] { fileSystem_.close(file); });
}

}  // namespace cesort::records

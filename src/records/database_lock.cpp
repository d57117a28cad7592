#include "records/database_lock.h"

#include <cerrno>
#include <string>
#include <system_error>

#include "base/constants.h"
#include "base/file_names.h"
#include "base/run_failure.h"
#include "platform/system_error.h"
#include "records/failure_codes.h"

namespace cesort::records {

using base::FailureCode;
using base::RunFailure;
using platform::FileOperation;
using platform::FileStatus;
using platform::LockFileFit;

namespace {

// The names as the file system takes them; short enough to need no memory
// of their own.
std::string lockName() { return std::string(base::LockFileName); }
std::string draftName() { return std::string(base::LockDraftFileName); }
std::string guardName() { return std::string(base::ReviewFileName); }

std::string heldText(std::chrono::milliseconds wait) {
  return "another run held the database lock for " + std::to_string(wait.count()) + " ms";
}

// A refusal of the user's rights, as a question of them answers it.
bool refusedRight(int error) noexcept {
  return error == EACCES || error == EPERM || error == EROFS;
}

// What stands under the name is refused as by every open: a link, a
// directory, a device.
bool noRegularFile(int error) noexcept {
  return error == ELOOP || error == EISDIR || error == EINVAL;
}

[[noreturn]] void refuse(const std::string& reason) {
  throw RunFailure(FailureCode::LockRefused, "the database lock could not be taken: " + reason);
}

// A question of rights that could not be answered (an I/O error) is a look
// that failed, whatever it was asked for.
[[noreturn]] void failLook(const std::string& reason) {
  throw RunFailure(FailureCode::ReadFailed, reason);
}

[[noreturn]] void foreign(const std::string& why) {
  throw RunFailure(FailureCode::LockFileForeign, lockName() + " " + why + ": remove " + lockName());
}

// The handle of a try, closed when the try does not keep it.
class TryHandle {
 public:
  TryHandle(platform::FileSystem& fileSystem, platform::FileHandle file) noexcept
      : fileSystem_(fileSystem), file_(file) {}
  TryHandle(const TryHandle&) = delete;
  TryHandle& operator=(const TryHandle&) = delete;
  ~TryHandle() {
    if (!file_) return;
    try {
      fileSystem_.close(*file_);
    } catch (const std::system_error&) {
      // The handle is given up even when its close fails.
    }
  }
  platform::FileHandle get() const noexcept { return *file_; }
  platform::FileHandle keep() noexcept {
    const platform::FileHandle file = *file_;
    file_.reset();
    return file;
  }

 private:
  platform::FileSystem& fileSystem_;
  std::optional<platform::FileHandle> file_;
};

}  // namespace

bool DatabaseLock::take(std::chrono::milliseconds wait, base::RunState& state,
                        std::chrono::milliseconds untold, const WaitNotice& notice) {
  // Who may change the database: the writers of the directory, and of
  // REVIEW.CED where it exists. The questions change nothing.
  if (const int refusal = fileSystem_.writeRefusal("."); refusal != 0) {
    if (refusedRight(refusal)) return true;
    failLook("failed to ask whether the directory may be written: " +
             std::generic_category().message(refusal));
  }
  if (const int refusal = fileSystem_.writeRefusal(guardName());
      refusal != 0 && refusal != ENOENT) {
    if (refusedRight(refusal)) {
      throw RunFailure(FailureCode::ReviewReadOnly,
                       guardName() + " may not be written by the run's user");
    }
    failLook("failed to ask whether " + guardName() +
             " may be written: " + std::generic_category().message(refusal));
  }

  const platform::Clock::TimePoint start = clock_.now();
  const platform::Clock::TimePoint deadline = start + wait;
  const bool telling = notice && untold < wait;
  const platform::Clock::TimePoint toldFrom = telling ? start + untold : deadline;
  std::chrono::milliseconds::rep toldSeconds = -1;
  for (;;) {
    Try outcome = Try::Later;
    try {
      outcome = tryOnce();
    } catch (const RunFailure&) {
      throw;
    } catch (const std::system_error& error) {
      // A look, an open, the lock itself or the making of a new lock file
      // (nothing of which was then put under the name) failed.
      refuse(error.what());
    }
    if (outcome == Try::Taken) break;
    if (stopRequested()) return false;
    const platform::Clock::TimePoint now = clock_.now();
    if (now >= deadline) throw RunFailure(FailureCode::LockFailed, heldText(wait));
    if (telling && now >= toldFrom) {
      // Rounded up: a rest of less than a millisecond is still a rest.
      const auto rest = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
      const auto seconds = (rest.count() + 999) / 1000;
      if (seconds != toldSeconds) {
        toldSeconds = seconds;
        notice(rest);
      }
    }
    clock_.sleepFor(base::LockRetry);
  }

  // A draft a run left when it was killed making the lock file is no one's
  // now. Leaving it costs nothing but the name, so a failure is passed over.
  try {
    fileSystem_.remove(draftName());
  } catch (const std::system_error&) {
    // Tried again by the next run.
  }
  state.lockTaken();
  return true;
}

DatabaseLock::Try DatabaseLock::tryOnce() {
  const std::optional<FileStatus> found = fileSystem_.statusOf(lockName());
  if (!found) {
    // None yet: this run makes it, whole and locked before it has the name.
    platform::FileHandle made = 0;
    try {
      made = fileSystem_.publishLockFile(lockName(), draftName(), guardName(), false);
    } catch (const std::system_error& error) {
      // Another run put its own under the name first.
      if (platform::errnoOf(error) == EEXIST) return Try::Later;
      throw;
    }
    TryHandle handle(fileSystem_, made);
    locked_ = statusOfPublished(handle.get());
    file_ = handle.keep();
    made_ = true;
    return Try::Taken;
  }
  // Anything but a regular file under the name is refused as by every open,
  // with what stands there, and left as it is.
  const auto openLock = [&]() -> std::optional<platform::FileHandle> {
    try {
      return fileSystem_.openLockFile(lockName());
    } catch (const std::system_error& error) {
      if (noRegularFile(platform::errnoOf(error))) {
        throw RunFailure(FailureCode::OpenFailed, error.what());
      }
      throw;
    }
  };
  if (!found->regular()) {
    if (const std::optional<platform::FileHandle> odd = openLock()) fileSystem_.close(*odd);
    throw RunFailure(FailureCode::OpenFailed, "failed to open " + lockName() + ": no regular file");
  }
  const platform::LockFileJudgement judgement =
      fileSystem_.judgeLockFile(lockName(), *found, guardName());
  if (judgement.fit == LockFileFit::Foreign) {
    foreign("is " + judgement.owner + "'s and lets users open it who may not write " + guardName() +
            ", or its owner may not write " + guardName());
  }
  std::optional<platform::FileHandle> opened;
  try {
    opened = openLock();
  } catch (const std::system_error& error) {
    if (platform::errnoOf(error) != EACCES) throw;
    if (judgement.fit == LockFileFit::Stale) {
      foreign("is " + judgement.owner + "'s, does not let every user who may write " + guardName() +
              " open it, and this user may not replace it");
    }
    // A lock file that fits lets every writer open it: one that cannot be
    // opened now is on its way out (a file about to be deleted, on Windows).
    return Try::Later;
  }
  if (!opened) return Try::Later;
  TryHandle handle(fileSystem_, *opened);
  if (fileSystem_.tryLock(handle.get()) == platform::LockTry::Held) return Try::Later;
  const FileStatus status = fileSystem_.status(handle.get());
  const std::optional<FileStatus> named = fileSystem_.statusOf(lockName());
  // Another file took the name meanwhile, or the file was given another
  // access since it was judged: judged again.
  if (!named || !platform::sameFile(*named, status) || !platform::sameFile(status, *found) ||
      status.changedNanoseconds != found->changedNanoseconds) {
    return Try::Later;
  }
  if (judgement.fit == LockFileFit::Stale) {
    // Replaced, never re-moded: whoever kept a handle of the old file from a
    // grant it no longer has holds nothing that is the lock.
    const platform::FileHandle replacement =
        fileSystem_.publishLockFile(lockName(), draftName(), guardName(), true);
    TryHandle fresh(fileSystem_, replacement);
    locked_ = statusOfPublished(fresh.get());
    file_ = fresh.keep();
    return Try::Taken;
  }
  locked_ = status;
  file_ = handle.keep();
  return Try::Taken;
}

FileStatus DatabaseLock::statusOfPublished(platform::FileHandle file) {
  try {
    return fileSystem_.status(file);
  } catch (const std::system_error&) {
    // Not taken, so not to stay: the name goes while this run still holds
    // the file's lock, which no other run can have taken, replaced or
    // removed meanwhile. A failure of that is passed over: the failure
    // told is the look's.
    try {
      fileSystem_.remove(lockName());
    } catch (const std::system_error&) {
      // The file stays, whole and unlocked, as a kept one does.
    }
    throw;
  }
}

void DatabaseLock::release(base::RunState& state) {
  if (!file_) return;
  if (made_) {
    // A directory without a database keeps no lock file of a run's.
    const bool noDatabase = !systemCall(FileOperation::Status, [&] {
                               return fileSystem_.statusOf(guardName());
                             }).has_value();
    if (noDatabase) {
      const std::optional<FileStatus> named =
          systemCall(FileOperation::Status, [&] { return fileSystem_.statusOf(lockName()); });
      if (named && platform::sameFile(*named, locked_)) {
        systemCall(FileOperation::Remove, [&] { fileSystem_.remove(lockName()); });
      }
    }
    made_ = false;
  }
  state.lockGivenUp();
  closeReporting();
}

void DatabaseLock::releaseQuietly(base::RunState& state) noexcept {
  try {
    release(state);
  } catch (...) {
    // Given up all the same: the handle goes below.
  }
  close();
  state.lockGivenUp();
}

void DatabaseLock::closeReporting() {
  if (!file_) return;
  const platform::FileHandle file = *file_;
  file_.reset();
  made_ = false;
  systemCall(FileOperation::Close, [&] { fileSystem_.close(file); });
}

void DatabaseLock::close() noexcept {
  try {
    closeReporting();
  } catch (...) {
    // The handle is given up even when the close fails.
  }
}

}  // namespace cesort::records

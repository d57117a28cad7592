// DatabaseLock: the one lock every run takes on its database, which only the
// users who may change the database can hold.
//
// Those users are the ones who may write the directory and REVIEW.CED (the
// guard). The lock is an exclusive lock of the lock file CE-SORT.LCK, which
// exists only while a run holds it (or after a run was lost, when the next
// one simply takes it): made with no permission bits at all, locked, and
// then given the access of those who may write REVIEW.CED (the platform's
// setUpLockFile: on POSIX REVIEW.CED's owner and group and read and write
// bits for the classes of users that may write it; on Windows a DACL made
// from REVIEW.CED's as the file is created), so that nobody else can open
// it, and so wait on it or make a run wait. A run whose user may not write
// the directory can rename nothing there and takes no lock at all; one whose
// user may write the directory but not REVIEW.CED may not change the
// database and takes nothing either. After locking, the run checks that the
// name still names the file it locked, and starts again if not. A lock file
// found in place that belongs to neither REVIEW.CED's owner nor the run's
// user, or is open to users who may not write REVIEW.CED, is not used
// (mayUseLockFile). On a file system that keeps no owners or permission bits
// of its own there are none to give or check. The holder removes the lock file as
// its last act, while it still holds it, and then closes it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "base/run_state.h"
#include "platform/file_system.h"

namespace cesort::records {

class DatabaseLock {
 public:
  explicit DatabaseLock(platform::FileSystem& fileSystem) noexcept : fileSystem_(fileSystem) {}
  DatabaseLock(const DatabaseLock&) = delete;
  DatabaseLock& operator=(const DatabaseLock&) = delete;

  // What a wait for the lock is told after its first part: how long the
  // rest of it takes at most.
  using WaitNotice = std::function<void(std::chrono::milliseconds rest)>;

  // Takes the lock, waiting up to wait while another run holds it, and tells
  // state once it is held; returns true. Where the run's user may not write
  // the directory, it takes nothing and makes nothing, and returns true. The
  // wait comes in two parts, the first of untold: should the lock still be
  // held after it, notice is called with the rest of the wait, and then the
  // rest is waited. A stop request during the wait (platform::LockOutcome::
  // Stopped) gives the wait up: nothing is taken, and it returns false.
  // Failure: LockFailed when the wait ran out; ReviewReadOnly where the user may write the
  // directory but not REVIEW.CED; LockFileForeign for a lock file found in place that is not to be
  // used (it is left as it is); OpenFailed when the lock file is no regular file; the codes of the
  // looks at the files (ReadFailed) and of giving the new lock file its owner (OwnerNotKept) and
  // bits (ReplaceFailed); LockFailed for any other failure of the lock itself.
  [[nodiscard]] bool take(std::chrono::milliseconds wait, base::RunState& state,
                          std::chrono::milliseconds untold = std::chrono::milliseconds::max(),
                          const WaitNotice& notice = {});

  // Whether the run has the lock file open.
  bool held() const noexcept { return file_.has_value(); }

  // Gives the lock up: removes the lock file the run made or checked, when
  // the name still names it, and then closes it; state is told once the name
  // is gone. Nothing where no lock is held. Failure: ReadFailed,
  // DeleteFailed (the lock is then still held), CloseFailed.
  void release(base::RunState& state);

  // As release, passing over failures.
  void releaseQuietly(base::RunState& state) noexcept;

 private:
  void close();

  platform::FileSystem& fileSystem_;
  std::optional<platform::FileHandle> file_;
  // Which file it is: its status as it was locked.
  platform::FileStatus locked_;
  // Whether the lock file under the name is the run's to remove.
  bool removable_ = false;
};

}  // namespace cesort::records

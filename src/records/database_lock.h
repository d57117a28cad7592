// DatabaseLock: the one lock every run takes on its database, which only the
// users who may change the database can hold.
//
// Those users are the ones who may write the directory and REVIEW.CED (the
// guard). The lock is an exclusive lock of the lock file CE-SORT.LCK. The
// lock file is made once and stays: a run that finds none has the file
// system make one whole (its owner, group and access those of the guard's
// writers), locked, and only then put under its name, so that nobody ever
// sees a lock file without its access; later runs open it and lock it. A run
// whose user may not write the directory can rename nothing there and takes
// no lock at all; one whose user may write the directory but not REVIEW.CED
// may not change the database and takes nothing either.
//
// A lock file found in place is judged before it is opened: one whose owner
// may not write REVIEW.CED, or that lets anyone open it who may not, is
// refused at once (LockFileForeign), never waited on, so that nobody but a
// writer of the database can make a run wait. One that lets fewer open it
// than may write REVIEW.CED (made without bits by an earlier version, or
// REVIEW.CED's access changed since) is replaced by a new one under its lock,
// never re-moded. After locking, the run checks that the name still names the
// file it locked, and starts again if not.
//
// The wait is this class's: a try that finds the lock held is tried again
// every few milliseconds until the wait runs out (LockFailed), a stop request
// gives it up, and the caller is told how long the rest of it takes; any
// other failure of the lock (no locks on this file system, a full disk, an
// I/O error) is LockRefused at once, never waited on.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "base/run_state.h"
#include "platform/clock.h"
#include "platform/file_system.h"

namespace cesort::records {

class DatabaseLock {
 public:
  // Whether a stop request stands: its signal, or 0.
  using StopCheck = std::function<int()>;

  DatabaseLock(platform::FileSystem& fileSystem, platform::Clock& clock,
               StopCheck stopCheck = {}) noexcept
      : fileSystem_(fileSystem), clock_(clock), stopCheck_(std::move(stopCheck)) {}
  DatabaseLock(const DatabaseLock&) = delete;
  DatabaseLock& operator=(const DatabaseLock&) = delete;

  // What a wait for the lock is told once its first part is over, and again
  // whenever the whole seconds of the rest change: how long the rest takes
  // at most.
  using WaitNotice = std::function<void(std::chrono::milliseconds rest)>;

  // Takes the lock, waiting up to wait while another run holds it, and tells
  // state once it is held; returns true. Where the run's user may not write
  // the directory, it takes nothing and makes nothing, and returns true. The
  // first untold of the wait passes without a word; from then on notice is
  // told the rest. A stop request during the wait gives it up: nothing is
  // taken, and it returns false.
  // Failure: LockFailed when the wait ran out; ReviewReadOnly where the user
  // may write the directory but not REVIEW.CED; LockFileForeign for a lock
  // file found in place that is not to be used (it is left as it is);
  // OpenFailed when the lock file is no regular file; LockRefused for any
  // other failure (a failure inside the making of a new lock file, or in
  // the look at it once it is made, leaves none under its name).
  [[nodiscard]] bool take(std::chrono::milliseconds wait, base::RunState& state,
                          std::chrono::milliseconds untold = std::chrono::milliseconds::max(),
                          const WaitNotice& notice = {});

  // Whether the run has the lock file open.
  bool held() const noexcept { return file_.has_value(); }

  // Gives the lock up: closes the lock file, which stays. Only a lock file
  // this run made in a directory that turned out to hold no database (no
  // REVIEW.CED) goes again, its name removed while it is still held, so that
  // a directory without a database keeps nothing of a run. State is told
  // before the close. Nothing where no lock is held. Failure: ReadFailed,
  // DeleteFailed (the lock is then still held), CloseFailed.
  void release(base::RunState& state);

  // As release, passing over failures.
  void releaseQuietly(base::RunState& state) noexcept;

 private:
  // What one try came to: the lock taken, or to be tried again after a
  // pause (another run holds it, or the lock file under the name is on its
  // way in or out).
  enum class Try { Taken, Later };
  Try tryOnce();
  // The status of the lock file this try just published and holds; when
  // the look fails, the file is given up again, its name removed.
  platform::FileStatus statusOfPublished(platform::FileHandle file);
  void close() noexcept;
  void closeReporting();
  bool stopRequested() const { return stopCheck_ && stopCheck_() != 0; }

  platform::FileSystem& fileSystem_;
  platform::Clock& clock_;
  StopCheck stopCheck_;
  std::optional<platform::FileHandle> file_;
  // Which file it is: its status as it was locked.
  platform::FileStatus locked_;
  // Whether this run made the lock file under the name.
  bool made_ = false;
};

}  // namespace cesort::records

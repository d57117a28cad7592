// RunState: what the driver, the replacement and the failure trap must agree
// on about the run's hold on its database.
//
// The run holds the database lock from the moment it is taken, with its lock
// file judged or made whole, until the lock file is closed at the end. A
// replacement is committed once its commit record is on the
// disk and before the first database file is replaced; from then until the
// record is removed again, the work files belong to the commit and nothing
// may delete them: the next run finishes the replacement from them.
#pragma once

namespace cesort::base {

class RunState {
 public:
  void lockTaken() noexcept { lockHeld_ = true; }
  void lockGivenUp() noexcept { lockHeld_ = false; }
  bool holdsLock() const noexcept { return lockHeld_; }

  // The run has looked for a replacement an earlier run committed and
  // settled it: finished it, given it up (its record removed), or found
  // none standing. Until then the work files it finds may be that
  // replacement's, and nothing may delete them; from then on no record
  // names them but one the run writes itself.
  void recoverySettled() noexcept { recoverySettled_ = true; }
  bool settledRecovery() const noexcept { return recoverySettled_; }

  // The run wrote a commit record of its own, which it removes again should
  // it fail before the commit is made; one it found is not its to remove.
  void commitRecordWritten() noexcept { recordWritten_ = true; }
  bool wroteCommitRecord() const noexcept { return recordWritten_; }

  void commitMade() noexcept { commitPending_ = true; }
  void commitFinished() noexcept { commitPending_ = false; }
  bool commitPending() const noexcept { return commitPending_; }

 private:
  bool lockHeld_ = false;
  bool recoverySettled_ = false;
  bool commitPending_ = false;
  bool recordWritten_ = false;
};

}  // namespace cesort::base

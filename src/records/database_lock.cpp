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

constexpr unsigned OwnerWrite = 0200;
constexpr unsigned GroupWrite = 0020;
constexpr unsigned OthersWrite = 0002;
constexpr unsigned OwnerReadWrite = 0600;
constexpr unsigned GroupReadWrite = 0060;
constexpr unsigned OthersReadWrite = 0006;
constexpr unsigned ReadWrite = 0666;

// The names as the file system takes them; short enough to need no memory
// of their own.
std::string lockName() { return std::string(base::LockFileName); }
std::string guardName() { return std::string(base::ReviewFileName); }

// The answers of a file system that keeps no owners or permission bits to
// the calls that would change them.
bool nothingToGive(int error) { return error == ENOSYS || error == EOPNOTSUPP; }

std::string heldText(std::chrono::milliseconds wait) {
  return "another run held the database lock for " + std::to_string(wait.count()) + " ms";
}

}  // namespace

unsigned permittedLockBits(const FileStatus& lock, const std::optional<FileStatus>& guard,
                           std::uint32_t user) noexcept {
  unsigned bits = 0;
  if (lock.owner == user || (guard && lock.owner == guard->owner && (guard->mode & OwnerWrite))) {
    bits |= OwnerReadWrite;
  }
  if (guard && lock.group == guard->group && (guard->mode & GroupWrite)) bits |= GroupReadWrite;
  if (guard && (guard->mode & OthersWrite)) bits |= OthersReadWrite;
  return bits;
}

bool trustedLockFile(const FileStatus& lock, const std::optional<FileStatus>& guard,
                     std::uint32_t user) noexcept {
  const bool owned = lock.owner == user || (guard && lock.owner == guard->owner);
  return owned && (lock.mode & ReadWrite & ~permittedLockBits(lock, guard, user)) == 0;
}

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
  FileStatus lock;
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
    lock = attempt.status;
    locked_ = lock;
    const std::optional<FileStatus> named =
        systemCall(FileOperation::Status, [&] { return fileSystem_.statusOf(lockName()); });
    // A run that held the file removed it when it was done, or something
    // else took the name meanwhile: the file locked is no longer the lock.
    if (named && platform::sameFile(*named, lock)) break;
    close();
    if (Clock::now() >= deadline && !waitTheRest()) {
      throw RunFailure(FailureCode::LockFailed, heldText(wait));
    }
  }

  std::optional<FileStatus> guard =
      systemCall(FileOperation::Status, [&] { return fileSystem_.statusOf(guardName()); });
  if (guard && !guard->regular) guard.reset();
  const std::uint32_t user = fileSystem_.userId();
  if (attempt.created) {
    if (attempt.permissionsKept) setUp(lock, guard, user);
  } else if (attempt.permissionsKept && !trustedLockFile(lock, guard, user)) {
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

void DatabaseLock::setUp(FileStatus lock, const std::optional<FileStatus>& guard,
                         std::uint32_t user) {
  const platform::FileHandle file = *file_;
  // The guard's owner where the user may give it (root), else the user's
  // own; the guard's group where the user may give it (root, or a member).
  if (guard && (lock.owner != guard->owner || lock.group != guard->group)) {
    const auto give = [&](std::uint32_t owner, std::uint32_t group) {
      try {
        fileSystem_.setOwner(file, owner, group);
        lock.owner = owner;
        lock.group = group;
        return true;
      } catch (const std::system_error& error) {
        const int reason = platform::errnoOf(error);
        if (reason == EPERM || nothingToGive(reason)) return false;
        throw RunFailure(failureCodeFor(FileOperation::ChangeOwner), error.what());
      }
    };
    if (!give(guard->owner, guard->group) && lock.group != guard->group) {
      give(lock.owner, guard->group);
    }
  }
  const unsigned bits = permittedLockBits(lock, guard, user);
  if (bits == lock.mode) return;
  try {
    fileSystem_.setMode(file, bits);
  } catch (const std::system_error& error) {
    if (nothingToGive(platform::errnoOf(error))) return;
    throw RunFailure(failureCodeFor(FileOperation::ChangeMode), error.what());
  }
}

void DatabaseLock::release(base::RunState& state) {
  if (!file_) return;
  if (removable_) {
    const std::optional<FileStatus> named =
        systemCall(FileOperation::Status, [&] { return fileSystem_.statusOf(lockName()); });
    // Only the file the run holds, never one another run made since.
    if (named && platform::sameFile(*named, locked_)) {
      systemCall(FileOperation::Remove, [&] { fileSystem_.remove(lockName()); });
      // A lock file left without bits is waited for by every later run: one
      // that never got its bits (the run failed setting it up) must not come
      // back after a power loss, should the directory have been flushed
      // since it was made.
      if (named->mode == 0) {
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

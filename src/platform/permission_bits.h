// The POSIX answers to the file system's questions of owners and access
// (file_system.h): the rules of owners, groups and permission bits as pure
// functions, and the operations built on the calls that change one open file
// (OwnerAndBitsCalls: its status, its owner, its bits), which each file
// system that answers by them hands in. The POSIX file system answers by
// them, and so do the file systems that keep POSIX owners and bits of their
// own: the dry run's overlay and the tests' file system in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/file_system.h"

namespace cesort::platform {

// The read and write bits the lock file may have, as it stands (its owner
// and group), where the guard is as it stands (none where it is missing or
// no regular file) and the run is the user's: read and write for the lock
// file's owner when that is the run's user, or the guard's owner and that
// owner may write the guard; for its group when that is the guard's group
// and the group may write the guard; for all others when they may write the
// guard.
unsigned permittedLockBits(const FileStatus& lock, const std::optional<FileStatus>& guard,
                           std::uint32_t user) noexcept;

// Whether a lock file found in place may be used: it belongs to the guard's
// owner or to the run's user, and has no read or write bit beyond
// permittedLockBits.
bool trustedLockFile(const FileStatus& lock, const std::optional<FileStatus>& guard,
                     std::uint32_t user) noexcept;

// Whether file may be one the program made for the database whose file is
// database, in a run of runUser: owned by the database file's owner or by
// runUser, no class may write it that cannot write the database file, and a
// group that may write it is the database file's group. On a file system
// that keeps no owners or bits (FAT) every file shows the same ones, and
// all belong.
bool belongsByOwnerAndBits(const FileStatus& file, const FileStatus& database,
                           std::uint32_t runUser) noexcept;

// The calls that change one open file, as the file system that answers by
// the operations below makes them: a look at the file's status, its owner
// and group given (fchown), its permission bits given (fchmod). Each throws
// that file system's std::system_error.
struct OwnerAndBitsCalls {
  std::function<FileStatus()> status;
  std::function<void(std::uint32_t owner, std::uint32_t group)> setOwner;
  std::function<void(unsigned mode)> setMode;
};

// FileSystem::giveAttributesOf on owners and bits alone, as the dry run's
// overlay gives them (the file systems that keep ACLs and extended
// attributes give them too: carried_attributes.h): the open file's status
// looked at (Status), then owner and group given where they differ
// (ChangeOwner), then the bits where they or the owner differ (ChangeMode).
void giveOwnerAndBits(const OwnerAndBitsCalls& file, const FileStatus& from);

// Gives the new lock file, open as file, the owner, group and bits of a lock
// file for the guard as it stands: the guard's owner and group where the
// user may give them, else the guard's group alone where the user may give
// that, else none; then read and write bits for the classes that may write
// the guard (permittedLockBits), user being the run's. A file system that
// answers ENOSYS or EOPNOTSUPP keeps none and is given none. Failure: a
// PartFailure of Status, ChangeOwner or ChangeMode.
void setUpLockFileBits(const OwnerAndBitsCalls& file, const std::optional<FileStatus>& guard,
                       std::uint32_t user);

// FileSystem::judgeLockFile on owners and bits: Foreign unless
// trustedLockFile; Stale when its read and write bits are not
// permittedLockBits (fewer than may write the guard); else Fits, as every
// lock file where the file system keeps no bits (bitsKept false).
LockFileJudgement judgeLockFileByBits(const FileStatus& lock,
                                      const std::optional<FileStatus>& guard, std::uint32_t user,
                                      bool bitsKept);

}  // namespace cesort::platform

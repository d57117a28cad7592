// The database lock on Windows: a LockFileEx lock (exclusive, failing at
// once: ERROR_LOCK_VIOLATION is another's) of the whole lock file, opened
// for reading and writing; it goes with the handle's close.
//
// A lock file is created with a protected DACL made from the guard's at
// once (SECURITY_ATTRIBUTES of CreateFileW CREATE_NEW), so that no moment
// shows it without its access: only those the guard lets write are granted
// the write access every open of the lock needs; everyone else is refused
// the open and can neither hold the lock nor make a run wait. Where the
// guard's DACL cannot be read, the lock file takes the folder's. It is
// locked at once, before it is handed out. One that takes the place of
// another (a stale one, whose caller holds its lock) is made under the
// draft name, locked, and renamed over it in one step.
//
// A lock file found in place is judged by its owner SID and DACL against
// the guard's (judgeFoundLockFile).
//
// Failures throw std::system_error of the operation Lock (the open of an
// existing lock file: Open), with the errno value of the Windows error
// (windows_errors).
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/windows/windows_directory.h"
#include "platform/windows/windows_handle.h"

namespace cesort::platform {

// The security a new lock file of the guard is created with: a protected
// DACL made from the guard's (lockDaclFor). Where the volume keeps no
// security descriptors, or the guard's cannot be read, none: the folder's.
// It points into itself, so it stays where it is made.
class LockFileAccess {
 public:
  LockFileAccess(const WindowsDirectory& directory, const std::string& guardName);
  LockFileAccess(const LockFileAccess&) = delete;
  LockFileAccess& operator=(const LockFileAccess&) = delete;

  // The security attributes for CreateFileW; null for the folder's.
  SECURITY_ATTRIBUTES* attributes() noexcept { return made_ ? &attributes_ : nullptr; }

 private:
  std::optional<std::vector<BYTE>> dacl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE};
  bool made_ = false;
};

// Takes the exclusive lock of the whole open file without waiting: true
// when taken, false while another handle holds it; throws for any other
// answer (a file system without locks: ENOLCK).
bool lockedAtOnce(HANDLE handle, const std::string& name);

// Opens the existing lock file name for reading and writing, to lock it;
// none when nothing has the name. Anything but a regular file is refused as
// by every open (ELOOP, EISDIR, EINVAL); one the user may not open is
// EACCES. Operation: Open.
std::optional<UniqueHandle> openExistingLockFile(const WindowsDirectory& directory,
                                                 const std::string& name);

// Makes a new lock file whole with the access a lock file of guardName
// gets (LockFileAccess), takes its lock, and only then hands it out under
// name, locked.
//  - replace false: created under name itself (CREATE_NEW), EEXIST when
//    anything has the name, which is left as it is. Should another run open
//    the new file and lock it in the moment before this one does, the file
//    is that run's lock file now, whole as it is: EEXIST too, and it stays.
//  - replace true: created under draftName (CREATE_NEW: EEXIST when a draft
//    is there), locked, and renamed through its own handle over the
//    regular file under name, which the caller holds open and locked: with
//    POSIX semantics where the system has them, since the plain rename of
//    MoveFileExW is refused while any handle has the old file open
//    (ERROR_ACCESS_DENIED); elsewhere the plain rename, which can take the
//    place only of a file nobody has open. Then flushed, as
//    MOVEFILE_WRITE_THROUGH would.
// A publication that fails removes what it made (through its handle, so
// never another's file). Operation: Lock.
UniqueHandle publishNewLockFile(const WindowsDirectory& directory, const std::string& name,
                                const std::string& draftName, const std::string& guardName,
                                bool replace);

// How the lock file under lockName, of status lock (as the caller locked
// it), stands to the guard guardName:
//  - Foreign when its owner SID is neither the guard's owner nor the
//    user's, or its DACL lets write anyone the guard's does not;
//  - Stale when it lets write fewer than the guard's writers;
//  - else Fits.
// With no guard, it Fits when it is the user's. On a volume that keeps no
// security descriptors, every lock file Fits. It never throws: a question
// that fails, or a name that names another file than lock now, answers
// Foreign.
LockFileJudgement judgeFoundLockFile(const WindowsDirectory& directory, const std::string& lockName,
                                     const FileStatus& lock, const std::string& guardName) noexcept;

}  // namespace cesort::platform

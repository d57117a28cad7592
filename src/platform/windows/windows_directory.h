// The directory a Windows file system works in, and what stands under the
// names in it.
//
// Its full path is taken once, when it is made, so that a later change of
// the current directory does not move the files; each name (UTF-8) is
// resolved against it as UTF-16. When the path names no directory, error()
// says why, and every operation on a name fails with that reason (check).
//
// No name is ever followed: what stands under a name is looked at before it
// is opened, and an open is looked at again through its handle, so that a
// reparse point (a symbolic link, a junction) is refused with ELOOP, a
// directory with EISDIR, and a device (NUL, CON, COM1, ... in every
// directory, or any handle that is no disk file) with EINVAL. A refusal or
// a failed look throws std::system_error of the operation asked for.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "platform/file_system.h"
#include "platform/windows/windows_handle.h"

namespace cesort::platform {

// Whether name is one Windows gives a device in every directory, with or
// without an extension: CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9.
bool namesADevice(const std::string& name);

// What stands under a name of those attributes: a reparse point is taken
// for a link, as it is never followed.
EntryKind kindOf(DWORD attributes);

// The errno value that refuses an entry of those attributes: 0 for a
// regular file.
int refusalOf(DWORD attributes);

class WindowsDirectory {
 public:
  // Takes the full path of directory (UTF-8; empty is ".").
  explicit WindowsDirectory(const std::string& directory);

  // The directory as it was given, for error texts.
  const std::string& name() const noexcept { return name_; }
  // 0, or the errno value of why it is no directory.
  int error() const noexcept { return error_; }
  // Throws the operation's failure on name when it is no directory.
  void check(FileOperation operation, const std::string& name) const;

  // The directory's full path and a backslash, and a name's full path.
  const std::wstring& path() const noexcept { return prefix_; }
  std::wstring pathOf(const std::string& name) const;

  // The attributes of the entry under name; none when nothing has the
  // name. Throws for any other failure.
  std::optional<DWORD> attributesOf(FileOperation operation, const std::string& name) const;
  // Throws when something other than a regular file stands under name.
  void checkRegularOrMissing(FileOperation operation, const std::string& name) const;

  // Opens the regular file name with the access and the creation
  // disposition (CreateFileW, created with security where it is given,
  // else the folder's), sharing all, never through a reparse point; the
  // open is refused, and closed, when its handle is of anything but a
  // regular file. A failure after CREATE_NEW made the name is an
  // AfterCreationFailure.
  UniqueHandle openRegular(FileOperation operation, const std::string& name, DWORD access,
                           DWORD disposition, SECURITY_ATTRIBUTES* security = nullptr) const;
  // A handle of the entry under name itself, of any kind, with the access:
  // none, with GetLastError() telling why, when it cannot be opened.
  UniqueHandle openEntry(const std::string& name, DWORD access) const;
  // A handle of the directory itself with the access; none when it cannot
  // be opened.
  UniqueHandle openItself(DWORD access) const noexcept;

  // Whether its volume keeps a security descriptor for each file
  // (FILE_PERSISTENT_ACLS: NTFS, ReFS; not the FAT family).
  bool keepsSecurity() const noexcept;
  // Whether its volume is NTFS or ReFS, whose file indexes last; not FAT,
  // exFAT or a network share. Asked of a handle of the directory, which
  // reads nothing of the volume; no when it cannot tell.
  bool keepsFileIdentities() const noexcept;

 private:
  std::string name_;
  std::wstring prefix_;  // the directory's full path and a backslash
  int error_ = 0;
};

}  // namespace cesort::platform

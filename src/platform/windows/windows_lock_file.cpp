#include "platform/windows/windows_lock_file.h"

#include <cerrno>
#include <cstring>

#include "platform/windows/windows_errors.h"
#include "platform/windows/windows_names.h"
#include "platform/windows/windows_open_file.h"
#include "platform/windows/windows_security.h"

namespace cesort::platform {

namespace {

// FileRenameInfoEx, which MinGW-w64 declares only for a _WIN32_WINNT of its
// own making.
constexpr auto RenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// Creates the regular file name exclusively with the security made, open
// for reading, writing and giving its name up.
UniqueHandle createExclusively(const WindowsDirectory& directory, const std::string& name,
                               SECURITY_ATTRIBUTES* made) {
  UniqueHandle handle(::CreateFileW(
      directory.pathOf(name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, ShareAll, made,
      CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle) fail(FileOperation::Lock, name, lastErrno());
  return handle;
}

// Removes the file this publication made, through its handle, and fails
// with error on name.
[[noreturn]] void giveUp(UniqueHandle& made, const std::string& name, int error) {
  removeOpenEntry(made.get(), FILE_ATTRIBUTE_NORMAL);
  made.close();
  fail(FileOperation::Lock, name, error);
}

// Locks the file just made, at once; it cannot be held by another but
// through a moment's race.
bool lockMade(UniqueHandle& made, const std::string& name) {
  try {
    return lockedAtOnce(made.get(), name);
  } catch (const std::system_error& error) {
    giveUp(made, name, errnoOf(error));
  }
}

// Whether an answer of SetFileInformationByHandle says the system or the
// file system has no such information class or flag.
bool unsupported(DWORD error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_FUNCTION;
}

// Renames the open file (a handle with DELETE access) over the regular file
// at path, a full path: with POSIX semantics where the system has them
// (Windows 10 1709 and later, on NTFS), which take the place of a file
// others hold open sharing its deletion, as every open of the layer does,
// their handles left on the old file; elsewhere as MoveFileExW renames,
// which is refused (ERROR_ACCESS_DENIED) while any handle has the old file
// open. Through the file's own handle, so that it is the file this run
// made that goes under the name, and its handle knows where it is. False,
// with GetLastError() telling why, when it stays where it is.
bool renamedOver(HANDLE file, const std::wstring& path) {
  const auto length = static_cast<DWORD>(path.size() * sizeof(wchar_t));
  std::vector<BYTE> bytes(sizeof(FILE_RENAME_INFO) + length);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(bytes.data());
  rename->FileNameLength = length;
  std::memcpy(rename->FileName, path.data(), length);
  const auto size = static_cast<DWORD>(bytes.size());
  rename->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  if (::SetFileInformationByHandle(file, RenameInfoEx, rename, size) != 0) return true;
  if (!unsupported(::GetLastError())) return false;
  rename->Flags = 0;
  rename->ReplaceIfExists = TRUE;
  return ::SetFileInformationByHandle(file, FileRenameInfo, rename, size) != 0;
}

}  // namespace

LockFileAccess::LockFileAccess(const WindowsDirectory& directory, const std::string& guardName) {
  if (!directory.keepsSecurity()) return;
  DWORD error = 0;
  const std::optional<FileSecurity> guard = securityOfName(directory, guardName, error);
  if (!guard) return;
  dacl_ = lockDaclFor(*guard);
  made_ = ::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) != 0 &&
          ::SetSecurityDescriptorDacl(&descriptor_, TRUE,
                                      dacl_ ? reinterpret_cast<ACL*>(dacl_->data()) : nullptr,
                                      FALSE) != 0 &&
          ::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED) != 0;
}

bool lockedAtOnce(HANDLE handle, const std::string& name) {
  OVERLAPPED whole{};
  if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                   MAXDWORD, &whole) != 0) {
    return true;
  }
  const DWORD error = ::GetLastError();
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return false;
  // A file system that keeps no locks.
  if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) {
    fail(FileOperation::Lock, name, ENOLCK);
  }
  fail(FileOperation::Lock, name, errnoOfWindowsError(error));
}

std::optional<UniqueHandle> openExistingLockFile(const WindowsDirectory& directory,
                                                 const std::string& name) {
  directory.check(FileOperation::Open, name);
  directory.checkRegularOrMissing(FileOperation::Open, name);
  try {
    return directory.openRegular(FileOperation::Open, name, GENERIC_READ | GENERIC_WRITE,
                                 OPEN_EXISTING);
  } catch (const std::system_error& error) {
    if (errnoOf(error) == ENOENT) return std::nullopt;
    throw;
  }
}

UniqueHandle publishNewLockFile(const WindowsDirectory& directory, const std::string& name,
                                const std::string& draftName, const std::string& guardName,
                                bool replace) {
  directory.check(FileOperation::Lock, name);
  if (namesADevice(name)) fail(FileOperation::Lock, name, EINVAL);
  LockFileAccess access(directory, guardName);
  if (!replace) {
    UniqueHandle made = createExclusively(directory, name, access.attributes());
    // Another run that opened it in the moment between holds it now: its
    // lock file, whole as this one made it.
    if (!lockMade(made, name)) fail(FileOperation::Lock, name, EEXIST);
    return made;
  }
  if (namesADevice(draftName)) fail(FileOperation::Lock, draftName, EINVAL);
  if (const std::optional<DWORD> attributes = directory.attributesOf(FileOperation::Lock, name)) {
    if (const int refusal = refusalOf(*attributes); refusal != 0) {
      fail(FileOperation::Lock, name, refusal);
    }
  }
  UniqueHandle draft = createExclusively(directory, draftName, access.attributes());
  if (!lockMade(draft, draftName)) giveUp(draft, draftName, EACCES);
  if (!renamedOver(draft.get(), directory.pathOf(name))) giveUp(draft, name, lastErrno());
  // Written through, as MOVEFILE_WRITE_THROUGH would: the rename is on the
  // disk when it returns.
  if (::FlushFileBuffers(draft.get()) == 0) giveUp(draft, name, lastErrno());
  return draft;
}

LockFileJudgement judgeFoundLockFile(const WindowsDirectory& directory, const std::string& lockName,
                                     const FileStatus& lock,
                                     const std::string& guardName) noexcept {
  LockFileJudgement judgement;
  try {
    if (!directory.keepsSecurity()) {
      judgement.fit = LockFileFit::Fits;
      return judgement;
    }
    if (namesADevice(lockName)) return judgement;
    const UniqueHandle handle = directory.openEntry(lockName, READ_CONTROL | FILE_READ_ATTRIBUTES);
    if (!handle) return judgement;
    DWORD error = 0;
    const std::optional<FileSecurity> found = securityOf(handle.get(), error);
    if (!found) return judgement;
    judgement.owner = ownerText(found->owner);
    FileStatus now;
    if (statusOfHandle(handle.get(), now) != 0 || !sameFile(now, lock)) return judgement;
    const PSID user = userSid();
    const bool users = user != nullptr && ::EqualSid(found->owner, user) != 0;
    const std::optional<FileSecurity> guard = securityOfName(directory, guardName, error);
    if (!guard) {
      const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
      if (missing && users) judgement.fit = LockFileFit::Fits;
      return judgement;
    }
    const bool owned = users || ::EqualSid(found->owner, guard->owner) != 0;
    if (!owned || !writersWithin(*found, *guard)) return judgement;
    judgement.fit = writersWithin(*guard, *found) ? LockFileFit::Fits : LockFileFit::Stale;
    return judgement;
  } catch (...) {
    judgement.fit = LockFileFit::Foreign;
    return judgement;
  }
}

}  // namespace cesort::platform

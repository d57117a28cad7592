#include "platform/windows/windows_file_system.h"

#include <windows.h>
// after windows.h
#include <aclapi.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cwctype>
#include <limits>
#include <memory>
#include <thread>

#include "platform/directory_file_system.h"
#include "platform/stop_requests.h"
#include "platform/windows/windows_errors.h"
#include "platform/windows/windows_security.h"
#include "platform/windows/windows_text.h"

namespace cesort::platform {

namespace {

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr std::uint64_t LargestOffset = std::numeric_limits<std::int64_t>::max();
// The most bytes one ReadFile or WriteFile is asked for.
constexpr std::size_t LargestTransfer = std::size_t{1} << 30;
// How long a held lock waits before it is tried again.
constexpr auto LockRetry = std::chrono::milliseconds(5);
// How often, and how far apart, a rename refused because another process
// has one of the files open is tried again.
constexpr int ReplaceTries = 20;
constexpr auto ReplaceRetry = std::chrono::milliseconds(10);
// FileDispositionInfoEx, which MinGW-w64 declares only for a _WIN32_WINNT of
// its own making.
constexpr auto DispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

[[noreturn]] void fail(FileOperation operation, const std::string& name, int error) {
  throw systemError(operationName(operation), name, error);
}

void checkRange(FileOperation operation, const std::string& name, std::uint64_t offset,
                std::size_t count) {
  if (offset > LargestOffset) fail(operation, name, EINVAL);
  if (count > LargestOffset - offset) fail(operation, name, EFBIG);
}

OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED overlapped{};
  overlapped.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFU);
  overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return overlapped;
}

// The names Windows gives to devices in every directory, with or without an
// extension: CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9.
bool namesADevice(const std::string& name) {
  std::string stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& letter : stem) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  }
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

// The errno value that refuses an entry of those attributes: 0 for a regular
// file.
int refusalOf(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return ELOOP;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EISDIR;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EINVAL;
  return 0;
}

// A FILETIME (100 ns since 1601) as nanoseconds since 1970.
std::int64_t nanosecondsOf(std::int64_t ticks) {
  constexpr std::int64_t TicksFrom1601To1970 = 116444736000000000;
  return (ticks - TicksFrom1601To1970) * 100;
}

std::int64_t ticksOf(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                   time.dwLowDateTime);
}

// The status of an open handle; 0, or the errno value of the failure.
int statusOfHandle(HANDLE handle, FileStatus& status) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (::GetFileInformationByHandle(handle, &information) == 0) return lastErrno();
  status = FileStatus{};
  status.device = information.dwVolumeSerialNumber;
  status.inode =
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  status.size =
      (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  status.modifiedNanoseconds = nanosecondsOf(ticksOf(information.ftLastWriteTime));
  FILE_BASIC_INFO basic{};
  status.changedNanoseconds =
      ::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) != 0
          ? nanosecondsOf(basic.ChangeTime.QuadPart)
          : status.modifiedNanoseconds;
  const DWORD attributes = information.dwFileAttributes;
  status.mode = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444U : 0666U;
  status.owner = 0;
  status.group = 0;
  status.regular = refusalOf(attributes) == 0 && ::GetFileType(handle) == FILE_TYPE_DISK;
  status.links = information.nNumberOfLinks;
  return 0;
}

// The attributes of the entry at path; none when nothing has the name.
// Throws for any other failure.
std::optional<DWORD> attributesOf(FileOperation operation, const std::string& name,
                                  const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return attributes;
  const int error = lastErrno();
  if (error == ENOENT) return std::nullopt;
  fail(operation, name, error);
}

bool lockedAtOnce(HANDLE handle, const std::string& name) {
  OVERLAPPED whole{};
  if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                   MAXDWORD, &whole) != 0) {
    return true;
  }
  const DWORD error = ::GetLastError();
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return false;
  fail(FileOperation::Lock, name, errnoOfWindowsError(error));
}

}  // namespace

std::unique_ptr<FileSystem> makeDirectoryFileSystem(const std::string& directory) {
  return std::make_unique<WindowsFileSystem>(directory);
}

WindowsFileSystem::WindowsFileSystem(const std::string& directory) : directoryName_(directory) {
  const std::wstring given = wideText(directory.empty() ? std::string(".") : directory);
  const DWORD length = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  std::wstring full(length, L'\0');
  const DWORD written = ::GetFullPathNameW(given.c_str(), length, full.data(), nullptr);
  if (length == 0 || written == 0 || written >= length) {
    directoryError_ = lastErrno();
    if (directoryError_ == 0) directoryError_ = ENOENT;
    return;
  }
  full.resize(written);
  const DWORD attributes = ::GetFileAttributesW(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    directoryError_ = lastErrno();
    return;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    directoryError_ = ENOTDIR;
    return;
  }
  if (full.back() != L'\\') full.push_back(L'\\');
  prefix_ = full;
}

WindowsFileSystem::~WindowsFileSystem() {
  for (const auto& [file, open] : open_) ::CloseHandle(open.handle);
}

void WindowsFileSystem::checkDirectory(FileOperation operation, const std::string& name) const {
  if (directoryError_ != 0) fail(operation, name, directoryError_);
}

std::wstring WindowsFileSystem::pathOf(const std::string& name) const {
  return prefix_ + wideText(name);
}

void WindowsFileSystem::checkRegularOrMissing(FileOperation operation,
                                              const std::string& name) const {
  if (namesADevice(name)) fail(operation, name, EINVAL);
  const std::optional<DWORD> attributes = attributesOf(operation, name, pathOf(name));
  if (!attributes) return;
  if (const int refusal = refusalOf(*attributes); refusal != 0) fail(operation, name, refusal);
}

FileHandle WindowsFileSystem::enroll(void* handle, const std::string& name) {
  const FileHandle file = next_++;
  open_.emplace(file, Open{handle, name});
  return file;
}

FileHandle WindowsFileSystem::open(FileOperation operation, const std::string& name,
                                   unsigned long access, unsigned long disposition) {
  const HANDLE handle =
      ::CreateFileW(pathOf(name).c_str(), access, ShareAll, nullptr, disposition,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) fail(operation, name, lastErrno());
  FileStatus status;
  int refusal = statusOfHandle(handle, status);
  if (refusal == 0 && !status.regular) {
    BY_HANDLE_FILE_INFORMATION information{};
    ::GetFileInformationByHandle(handle, &information);
    refusal = refusalOf(information.dwFileAttributes);
    if (refusal == 0) refusal = EINVAL;
  }
  if (refusal != 0) {
    ::CloseHandle(handle);
    fail(operation, name, refusal);
  }
  return enroll(handle, name);
}

FileHandle WindowsFileSystem::openOrCreate(const std::string& name) {
  checkDirectory(FileOperation::Open, name);
  checkRegularOrMissing(FileOperation::Open, name);
  return open(FileOperation::Open, name, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
}

FileHandle WindowsFileSystem::createEmpty(const std::string& name) {
  checkDirectory(FileOperation::Create, name);
  if (namesADevice(name)) fail(FileOperation::Create, name, EINVAL);
  if (const std::optional<DWORD> attributes =
          attributesOf(FileOperation::Create, name, pathOf(name))) {
    if ((*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (*attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      fail(FileOperation::Create, name, EISDIR);
    }
    // The entry itself goes: a link or a junction, never what it names.
    try {
      remove(name);
    } catch (const std::system_error& error) {
      fail(FileOperation::Create, name, errnoOf(error));
    }
  }
  return open(FileOperation::Create, name, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
}

std::optional<FileHandle> WindowsFileSystem::openExisting(const std::string& name) {
  checkDirectory(FileOperation::OpenExisting, name);
  checkRegularOrMissing(FileOperation::OpenExisting, name);
  try {
    return open(FileOperation::OpenExisting, name, GENERIC_READ, OPEN_EXISTING);
  } catch (const std::system_error& error) {
    if (errnoOf(error) == ENOENT) return std::nullopt;
    throw;
  }
}

void* WindowsFileSystem::handleOf(FileOperation operation, FileHandle file) const {
  const auto found = open_.find(file);
  if (found == open_.end()) fail(operation, "handle " + std::to_string(file), EBADF);
  return found->second.handle;
}

const std::string& WindowsFileSystem::nameOf(FileOperation operation, FileHandle file) const {
  const auto found = open_.find(file);
  if (found == open_.end()) fail(operation, "handle " + std::to_string(file), EBADF);
  return found->second.name;
}

std::size_t WindowsFileSystem::readAt(FileHandle file, std::uint64_t offset,
                                      std::span<std::byte> out) {
  return readScattered(file, offset, std::span(&out, 1));
}

std::size_t WindowsFileSystem::readScattered(FileHandle file, std::uint64_t offset,
                                             std::span<const std::span<std::byte>> pieces) {
  const HANDLE handle = handleOf(FileOperation::Read, file);
  const std::string& name = nameOf(FileOperation::Read, file);
  std::size_t total = 0;
  for (const std::span<std::byte> piece : pieces) total += piece.size();
  checkRange(FileOperation::Read, name, offset, total);
  std::size_t done = 0;
  for (const std::span<std::byte> piece : pieces) {
    std::size_t within = 0;
    while (within < piece.size()) {
      const auto ask = static_cast<DWORD>(std::min(piece.size() - within, LargestTransfer));
      OVERLAPPED place = at(offset + done);
      DWORD got = 0;
      if (::ReadFile(handle, piece.data() + within, ask, &got, &place) == 0) {
        if (::GetLastError() == ERROR_HANDLE_EOF) return done;
        fail(FileOperation::Read, name, lastErrno());
      }
      if (got == 0) return done;  // the end of the file
      within += got;
      done += got;
    }
  }
  return done;
}

void WindowsFileSystem::writeAt(FileHandle file, std::uint64_t offset,
                                std::span<const std::byte> data) {
  const HANDLE handle = handleOf(FileOperation::Write, file);
  const std::string& name = nameOf(FileOperation::Write, file);
  checkRange(FileOperation::Write, name, offset, data.size());
  std::size_t done = 0;
  while (done < data.size()) {
    const auto ask = static_cast<DWORD>(std::min(data.size() - done, LargestTransfer));
    OVERLAPPED place = at(offset + done);
    DWORD put = 0;
    if (::WriteFile(handle, data.data() + done, ask, &put, &place) == 0) {
      fail(FileOperation::Write, name, lastErrno());
    }
    // A write that stores nothing and reports no error has run out of room.
    if (put == 0) fail(FileOperation::Write, name, ENOSPC);
    done += put;
  }
}

std::uint64_t WindowsFileSystem::size(FileHandle file) {
  const HANDLE handle = handleOf(FileOperation::Size, file);
  LARGE_INTEGER length{};
  if (::GetFileSizeEx(handle, &length) == 0) {
    fail(FileOperation::Size, nameOf(FileOperation::Size, file), lastErrno());
  }
  return static_cast<std::uint64_t>(length.QuadPart);
}

FileStatus WindowsFileSystem::status(FileHandle file) {
  const HANDLE handle = handleOf(FileOperation::Status, file);
  FileStatus result;
  if (const int error = statusOfHandle(handle, result); error != 0) {
    fail(FileOperation::Status, nameOf(FileOperation::Status, file), error);
  }
  return result;
}

std::optional<FileStatus> WindowsFileSystem::statusOf(const std::string& name) {
  checkDirectory(FileOperation::Status, name);
  if (namesADevice(name)) {
    FileStatus device;
    device.regular = false;
    return device;
  }
  // Opened for its attributes only, a directory and a reparse point too.
  const HANDLE handle =
      ::CreateFileW(pathOf(name).c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const int error = lastErrno();
    if (error == ENOENT) return std::nullopt;
    fail(FileOperation::Status, name, error);
  }
  FileStatus result;
  const int error = statusOfHandle(handle, result);
  ::CloseHandle(handle);
  if (error != 0) fail(FileOperation::Status, name, error);
  return result;
}

void WindowsFileSystem::setMode(FileHandle file, unsigned mode) {
  const HANDLE handle = handleOf(FileOperation::ChangeMode, file);
  const std::string& name = nameOf(FileOperation::ChangeMode, file);
  FILE_BASIC_INFO basic{};
  if (::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) == 0) {
    fail(FileOperation::ChangeMode, name, lastErrno());
  }
  DWORD attributes = basic.FileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
  if ((mode & 0200U) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  if (attributes == basic.FileAttributes) return;
  // Zero times leave the times as they are.
  FILE_BASIC_INFO change{};
  change.FileAttributes = attributes == 0 ? DWORD{FILE_ATTRIBUTE_NORMAL} : attributes;
  if (::SetFileInformationByHandle(handle, FileBasicInfo, &change, sizeof change) == 0) {
    fail(FileOperation::ChangeMode, name, lastErrno());
  }
}

void WindowsFileSystem::setOwner(FileHandle file, std::uint32_t owner, std::uint32_t group) {
  const std::string& name = nameOf(FileOperation::ChangeOwner, file);
  if (owner != 0 || group != 0) fail(FileOperation::ChangeOwner, name, EOPNOTSUPP);
}

bool WindowsFileSystem::tryLock(const std::string& lockName, void* made, LockAttempt& attempt) {
  checkRegularOrMissing(FileOperation::Lock, lockName);
  const HANDLE handle =
      ::CreateFileW(pathOf(lockName).c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll,
                    static_cast<SECURITY_ATTRIBUTES*>(made), OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // Another run removed it and still holds it (its deletion pending), or
    // it went between the look and the open: tried again.
    if (error == ERROR_ACCESS_DENIED || error == ERROR_FILE_NOT_FOUND ||
        error == ERROR_SHARING_VIOLATION) {
      return false;
    }
    fail(FileOperation::Lock, lockName, errnoOfWindowsError(error));
  }
  const bool created = ::GetLastError() != ERROR_ALREADY_EXISTS;
  FileStatus status;
  int refusal = statusOfHandle(handle, status);
  if (refusal == 0 && !status.regular) refusal = EINVAL;
  if (refusal != 0) {
    ::CloseHandle(handle);
    fail(FileOperation::Lock, lockName, refusal);
  }
  try {
    if (lockedAtOnce(handle, lockName)) {
      attempt = LockAttempt{LockOutcome::Taken, enroll(handle, lockName), status, created,
                            keepsSecurity()};
      return true;
    }
  } catch (...) {
    ::CloseHandle(handle);
    throw;
  }
  ::CloseHandle(handle);
  return false;
}

LockAttempt WindowsFileSystem::lockDatabase(const std::string& lockName,
                                            const std::string& guardName,
                                            std::chrono::milliseconds wait) {
  checkDirectory(FileOperation::Lock, lockName);
  if (const int refusal = writeRefusal(".");
      refusal == EACCES || refusal == EPERM || refusal == EROFS) {
    return LockAttempt{LockOutcome::DirectoryNotWritable};
  }
  if (const int refusal = writeRefusal(guardName);
      refusal == EACCES || refusal == EPERM || refusal == EROFS) {
    // Held open by another process without sharing is no refusal of the
    // user: the open of the run finds that out.
    const HANDLE probe = ::CreateFileW(pathOf(guardName).c_str(), GENERIC_WRITE, ShareAll, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
      ::CloseHandle(probe);
    } else if (::GetLastError() != ERROR_SHARING_VIOLATION) {
      return LockAttempt{LockOutcome::GuardNotWritable};
    }
  }
  // A lock file made is given, as it is created, a DACL made from the
  // guard's: reading and writing for those the guard lets write, and only
  // for them. Where the guard's cannot be read, it gets the folder's.
  std::optional<std::vector<BYTE>> lockDacl;
  SECURITY_DESCRIPTOR descriptor{};
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), &descriptor, FALSE};
  bool withDacl = false;
  if (keepsSecurity()) {
    DWORD error = 0;
    const HANDLE guard = securityHandle(guardName, error);
    if (guard != INVALID_HANDLE_VALUE) {
      const std::optional<FileSecurity> security = securityOf(guard, error);
      ::CloseHandle(guard);
      if (security) {
        lockDacl = lockDaclFor(*security);
        withDacl =
            ::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) != 0 &&
            ::SetSecurityDescriptorDacl(
                &descriptor, TRUE, lockDacl ? reinterpret_cast<ACL*>(lockDacl->data()) : nullptr,
                FALSE) != 0 &&
            ::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED) != 0;
      }
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    LockAttempt attempt;
    if (tryLock(lockName, withDacl ? &attributes : nullptr, attempt)) return attempt;
    // A stop request (Ctrl-C, Ctrl-Break) gives the wait up at once.
    if (stopRequest() != 0) return LockAttempt{LockOutcome::Stopped};
    if (std::chrono::steady_clock::now() >= deadline) return LockAttempt{LockOutcome::WaitedOut};
    std::this_thread::sleep_for(LockRetry);
  }
}

std::uint32_t WindowsFileSystem::userId() { return 0; }

bool WindowsFileSystem::keepsSecurity() const noexcept {
  if (directoryError_ != 0) return false;
  const HANDLE directory = ::CreateFileW(prefix_.c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (directory == INVALID_HANDLE_VALUE) return false;
  DWORD flags = 0;
  const BOOL known =
      ::GetVolumeInformationByHandleW(directory, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0);
  ::CloseHandle(directory);
  return known != 0 && (flags & FILE_PERSISTENT_ACLS) != 0;
}

void* WindowsFileSystem::securityHandle(const std::string& name, unsigned long& error) const {
  if (directoryError_ != 0 || namesADevice(name)) {
    error = ERROR_INVALID_NAME;
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE handle = ::CreateFileW(
      pathOf(name).c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  error = handle == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS;
  return handle;
}

namespace {

// The attributes a work file takes from the file it replaces.
constexpr DWORD CarriedAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                    FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The errno value of a refusal to give an owner or a DACL: EPERM where the
// user may not (as fchown refuses), else the error's own.
int ownershipErrno(DWORD error) {
  if (error == ERROR_ACCESS_DENIED || error == ERROR_PRIVILEGE_NOT_HELD ||
      error == ERROR_INVALID_OWNER) {
    return EPERM;
  }
  return errnoOfWindowsError(error);
}

}  // namespace

void WindowsFileSystem::giveAttributesOf(FileHandle file, const std::string& fromName,
                                         const FileStatus& /*from*/) {
  const HANDLE handle = handleOf(FileOperation::Status, file);
  const std::string& name = nameOf(FileOperation::Status, file);
  const auto failPart = [](FileOperation part, const std::string& of, int error) {
    throw PartFailure(part, systemError(operationName(part), of, error));
  };
  if (keepsSecurity()) {
    DWORD error = 0;
    const std::optional<FileSecurity> present = securityOf(handle, error);
    if (!present) failPart(FileOperation::Status, name, errnoOfWindowsError(error));
    const HANDLE source = securityHandle(fromName, error);
    if (source == INVALID_HANDLE_VALUE) {
      failPart(FileOperation::Status, fromName, errnoOfWindowsError(error));
    }
    const std::optional<FileSecurity> wanted = securityOf(source, error);
    ::CloseHandle(source);
    if (!wanted) failPart(FileOperation::Status, fromName, errnoOfWindowsError(error));
    const bool owner = ::EqualSid(present->owner, wanted->owner) == 0;
    const bool dacl = !sameDacl(*present, *wanted);
    if (owner || dacl) {
      // A handle of the same file with the rights to change them.
      const HANDLE change =
          ::ReOpenFile(handle, (owner ? WRITE_OWNER : 0) | (dacl ? WRITE_DAC : 0), ShareAll, 0);
      if (change == INVALID_HANDLE_VALUE) {
        failPart(FileOperation::ChangeOwner, name, ownershipErrno(::GetLastError()));
      }
      SECURITY_INFORMATION what = 0;
      if (owner) what |= OWNER_SECURITY_INFORMATION;
      if (dacl) {
        what |= DACL_SECURITY_INFORMATION |
                (wanted->protectedDacl ? PROTECTED_DACL_SECURITY_INFORMATION
                                       : UNPROTECTED_DACL_SECURITY_INFORMATION);
      }
      error = ::SetSecurityInfo(change, SE_FILE_OBJECT, what, owner ? wanted->owner : nullptr,
                                nullptr, dacl ? wanted->dacl : nullptr, nullptr);
      ::CloseHandle(change);
      if (error != ERROR_SUCCESS) failPart(FileOperation::ChangeOwner, name, ownershipErrno(error));
    }
  }
  const DWORD carried = ::GetFileAttributesW(pathOf(fromName).c_str());
  if (carried == INVALID_FILE_ATTRIBUTES) failPart(FileOperation::Status, fromName, lastErrno());
  FILE_BASIC_INFO basic{};
  if (::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) == 0) {
    failPart(FileOperation::Status, name, lastErrno());
  }
  const DWORD attributes =
      (basic.FileAttributes & ~CarriedAttributes) | (carried & CarriedAttributes);
  if (attributes == basic.FileAttributes) return;
  // Zero times leave the times as they are.
  FILE_BASIC_INFO change{};
  change.FileAttributes = attributes == 0 ? DWORD{FILE_ATTRIBUTE_NORMAL} : attributes;
  if (::SetFileInformationByHandle(handle, FileBasicInfo, &change, sizeof change) == 0) {
    failPart(FileOperation::ChangeMode, name, lastErrno());
  }
}

void WindowsFileSystem::setUpLockFile(const LockAttempt& /*made*/, const std::string& /*guardName*/,
                                      const std::optional<FileStatus>& /*guard*/) {}

bool WindowsFileSystem::mayUseLockFile(const LockAttempt& found, const std::string& guardName,
                                       const std::optional<FileStatus>& guard) noexcept {
  if (!found.permissionsKept) return true;
  try {
    const auto entry = open_.find(found.file);
    if (entry == open_.end()) return false;
    DWORD error = 0;
    const std::optional<FileSecurity> lock = securityOf(entry->second.handle, error);
    if (!lock) return false;
    const PSID user = userSid();
    const bool users = user != nullptr && ::EqualSid(lock->owner, user) != 0;
    if (!guard) return users;
    const HANDLE guardHandle = securityHandle(guardName, error);
    if (guardHandle == INVALID_HANDLE_VALUE) return false;
    const std::optional<FileSecurity> guarded = securityOf(guardHandle, error);
    ::CloseHandle(guardHandle);
    if (!guarded) return false;
    const bool owned = users || ::EqualSid(lock->owner, guarded->owner) != 0;
    return owned && writersWithin(*lock, *guarded);
  } catch (...) {
    return false;
  }
}

bool WindowsFileSystem::lockFileUnfinished(const FileStatus& /*lock*/) noexcept { return false; }

bool WindowsFileSystem::belongsWith(const std::string& name, const FileStatus& /*file*/,
                                    const std::string& databaseName,
                                    const FileStatus& /*database*/) noexcept {
  if (!keepsSecurity()) return true;
  try {
    DWORD error = 0;
    const auto read = [&](const std::string& of) -> std::optional<FileSecurity> {
      const HANDLE handle = securityHandle(of, error);
      if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
      std::optional<FileSecurity> security = securityOf(handle, error);
      ::CloseHandle(handle);
      return security;
    };
    const std::optional<FileSecurity> file = read(name);
    if (!file) return false;
    if (name == databaseName) return true;
    const std::optional<FileSecurity> database = read(databaseName);
    if (!database) return false;
    const PSID user = userSid();
    const bool owned = ::EqualSid(file->owner, database->owner) != 0 ||
                       (user != nullptr && ::EqualSid(file->owner, user) != 0);
    return owned && writersWithin(*file, *database);
  } catch (...) {
    return false;
  }
}

bool WindowsFileSystem::lockFile(FileHandle file, std::chrono::milliseconds wait) {
  const HANDLE handle = handleOf(FileOperation::Lock, file);
  const std::string& name = nameOf(FileOperation::Lock, file);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!lockedAtOnce(handle, name)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(LockRetry);
  }
  return true;
}

void WindowsFileSystem::sync(FileHandle file) {
  const HANDLE handle = handleOf(FileOperation::Sync, file);
  if (::FlushFileBuffers(handle) == 0) {
    fail(FileOperation::Sync, nameOf(FileOperation::Sync, file), lastErrno());
  }
}

void WindowsFileSystem::close(FileHandle file) {
  const HANDLE handle = handleOf(FileOperation::Close, file);
  const std::string name = nameOf(FileOperation::Close, file);
  open_.erase(file);
  if (::CloseHandle(handle) == 0) fail(FileOperation::Close, name, lastErrno());
}

bool WindowsFileSystem::remove(const std::string& name) {
  checkDirectory(FileOperation::Remove, name);
  if (namesADevice(name)) fail(FileOperation::Remove, name, EINVAL);
  const std::wstring path = pathOf(name);
  const std::optional<DWORD> attributes = attributesOf(FileOperation::Remove, name, path);
  if (!attributes) return false;
  const bool directory = (*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (directory && (*attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    fail(FileOperation::Remove, name, EISDIR);
  }
  // The name goes at once, as on POSIX, even while the file is open
  // elsewhere (POSIX semantics, Windows 10 1709 and later); a read-only
  // file goes too, as POSIX removes a file without write bits.
  const HANDLE entry = ::CreateFileW(
      path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, ShareAll, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (entry == INVALID_HANDLE_VALUE) {
    const int error = lastErrno();
    if (error == ENOENT) return false;
    fail(FileOperation::Remove, name, error);
  }
  FILE_DISPOSITION_INFO_EX disposition{};
  disposition.Flags = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                      FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE;
  BOOL removed =
      ::SetFileInformationByHandle(entry, DispositionInfoEx, &disposition, sizeof disposition);
  if (removed == 0) {
    // Older systems and file systems without it: the name goes with the
    // last handle of the file.
    if ((*attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      FILE_BASIC_INFO basic{};
      basic.FileAttributes = (*attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) == 0
                                 ? DWORD{FILE_ATTRIBUTE_NORMAL}
                                 : *attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
      ::SetFileInformationByHandle(entry, FileBasicInfo, &basic, sizeof basic);
    }
    FILE_DISPOSITION_INFO plain{};
    plain.DeleteFile = TRUE;
    removed = ::SetFileInformationByHandle(entry, FileDispositionInfo, &plain, sizeof plain);
  }
  const int error = removed == 0 ? lastErrno() : 0;
  ::CloseHandle(entry);
  if (error != 0) fail(FileOperation::Remove, name, error);
  return true;
}

int WindowsFileSystem::replaceRefusal(const std::string& name) noexcept {
  try {
    // The access a rename over the file needs, asked for with every sharing
    // granted: refused exactly while another process holds the file open
    // without sharing its deletion.
    const HANDLE probe =
        ::CreateFileW(pathOf(name).c_str(), DELETE, ShareAll, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return 0;
      return errnoOfWindowsError(error);
    }
    ::CloseHandle(probe);
    return 0;
  } catch (...) {
    return ENOMEM;
  }
}

void WindowsFileSystem::replace(const std::string& from, const std::string& to) {
  checkDirectory(FileOperation::Replace, from);
  if (namesADevice(from)) fail(FileOperation::Replace, from, EINVAL);
  if (namesADevice(to)) fail(FileOperation::Replace, to, EINVAL);
  const std::wstring source = pathOf(from);
  const std::wstring target = pathOf(to);
  const std::optional<DWORD> sourceAttributes = attributesOf(FileOperation::Replace, from, source);
  if (!sourceAttributes) fail(FileOperation::Replace, from, ENOENT);
  if (const int refusal = refusalOf(*sourceAttributes); refusal != 0) {
    fail(FileOperation::Replace, from, refusal);
  }
  if (const std::optional<DWORD> targetAttributes =
          attributesOf(FileOperation::Replace, to, target)) {
    if (const int refusal = refusalOf(*targetAttributes); refusal != 0) {
      fail(FileOperation::Replace, to, refusal);
    }
  }
  for (int tries = 1;; ++tries) {
    if (::MoveFileExW(source.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
      return;
    }
    const DWORD error = ::GetLastError();
    const bool heldElsewhere = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    if (!heldElsewhere || tries == ReplaceTries) {
      fail(FileOperation::Replace, from, errnoOfWindowsError(error));
    }
    std::this_thread::sleep_for(ReplaceRetry);
  }
}

void WindowsFileSystem::link(const std::string& from, const std::string& to) {
  checkDirectory(FileOperation::Link, from);
  if (::CreateHardLinkW(pathOf(to).c_str(), pathOf(from).c_str(), nullptr) == 0) {
    fail(FileOperation::Link, from, lastErrno());
  }
}

void WindowsFileSystem::syncDirectory() {
  checkDirectory(FileOperation::SyncDirectory, directoryName_);
  const HANDLE directory = ::CreateFileW(prefix_.c_str(), GENERIC_WRITE, ShareAll, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // Where the directory cannot be opened for writing, the write-through
  // renames stand for its flush.
  if (directory == INVALID_HANDLE_VALUE) return;
  const BOOL flushed = ::FlushFileBuffers(directory);
  const DWORD error = ::GetLastError();
  ::CloseHandle(directory);
  if (flushed != 0) return;
  if (error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_FUNCTION ||
      error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_HANDLE) {
    return;
  }
  fail(FileOperation::SyncDirectory, directoryName_, errnoOfWindowsError(error));
}

bool WindowsFileSystem::keepsFileIdentities() noexcept {
  if (directoryError_ != 0) return false;
  // Asked of a handle of the directory, which reads nothing of the volume.
  const HANDLE directory = ::CreateFileW(prefix_.c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (directory == INVALID_HANDLE_VALUE) return false;
  std::array<wchar_t, MAX_PATH + 1> system{};
  const BOOL known =
      ::GetVolumeInformationByHandleW(directory, nullptr, 0, nullptr, nullptr, nullptr,
                                      system.data(), static_cast<DWORD>(system.size()));
  ::CloseHandle(directory);
  if (known == 0) return false;
  const std::wstring_view name = system.data();
  return name == L"NTFS" || name == L"ReFS";
}

void WindowsFileSystem::willReadWhole(FileHandle /*file*/) {}

int WindowsFileSystem::writeRefusal(const std::string& name) noexcept {
  if (directoryError_ != 0) return directoryError_;
  try {
    const bool directory = name == ".";
    if (!directory && namesADevice(name)) return EINVAL;
    const std::wstring path = directory ? prefix_ : pathOf(name);
    const DWORD access =
        directory ? DWORD{FILE_ADD_FILE | FILE_DELETE_CHILD} : GENERIC_READ | GENERIC_WRITE;
    const DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT | (directory ? FILE_FLAG_BACKUP_SEMANTICS : 0);
    const HANDLE handle =
        ::CreateFileW(path.c_str(), access, ShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return lastErrno();
    ::CloseHandle(handle);
    return 0;
  } catch (...) {
    return ENOMEM;
  }
}

DirectoryRights WindowsFileSystem::directoryRights() noexcept {
  if (directoryError_ != 0) return DirectoryRights{false, false, false, 0};
  // Each right asked for alone by an open of the directory, closed at once.
  const auto may = [&](DWORD access) {
    const HANDLE handle = ::CreateFileW(prefix_.c_str(), access, ShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(handle);
    return true;
  };
  // Where the directory cannot be flushed, the write-through renames stand
  // for its flush: it is never refused.
  return DirectoryRights{may(FILE_LIST_DIRECTORY), may(FILE_TRAVERSE), writeRefusal(".") == 0, 0};
}

unsigned WindowsFileSystem::modeOfNewFile(unsigned /*requested*/) noexcept {
  // A new file has no read-only attribute: 0666, as every status of one.
  return 0666;
}

int WindowsFileSystem::removalRefusal(const std::string& name) noexcept {
  // A removal and a rename over the file or away from it need the same
  // access (DELETE), granted by the file's DACL or the folder's
  // FILE_DELETE_CHILD, and refused while another process holds the file
  // open without sharing its deletion.
  return replaceRefusal(name);
}

OwnerRights WindowsFileSystem::ownerRights() noexcept {
  // Every status carries owner 0, the user's as the run sees it; setOwner
  // gives no other (EOPNOTSUPP), and setMode sets the read-only attribute
  // of any file the user may open.
  return OwnerRights{0, false, true};
}

std::optional<std::string> WindowsFileSystem::nameInOtherCase(const std::string& name) noexcept {
  if (directoryError_ != 0) return std::nullopt;
  try {
    WIN32_FIND_DATAW entry{};
    const HANDLE search = ::FindFirstFileW((prefix_ + L"*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<std::string> found;
    do {
      const std::string other = utf8Text(entry.cFileName);
      if (differsOnlyInCase(other, name) && (!found || other < *found)) found = other;
    } while (::FindNextFileW(search, &entry) != 0);
    ::FindClose(search);
    return found;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace cesort::platform

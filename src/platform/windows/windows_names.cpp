#include "platform/windows/windows_names.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include "base/name_rules.h"
#include "platform/file_system.h"
#include "platform/windows/windows_errors.h"
#include "platform/windows/windows_handle.h"
#include "platform/windows/windows_text.h"

namespace cesort::platform {

namespace {

// How often, and how far apart, a rename refused because another process
// has one of the files open is tried again.
constexpr int ReplaceTries = 20;
constexpr auto ReplaceRetry = std::chrono::milliseconds(10);
// FileDispositionInfoEx, which MinGW-w64 declares only for a _WIN32_WINNT of
// its own making.
constexpr auto DispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

}  // namespace

bool removeOpenEntry(HANDLE entry, DWORD attributes) {
  // The name goes at once, as on POSIX, even while the file is open
  // elsewhere (POSIX semantics, Windows 10 1709 and later); a read-only
  // file goes too, as POSIX removes a file without write bits.
  FILE_DISPOSITION_INFO_EX disposition{};
  disposition.Flags = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                      FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE;
  if (::SetFileInformationByHandle(entry, DispositionInfoEx, &disposition, sizeof disposition) !=
      0) {
    return true;
  }
  // Older systems and file systems without it: the name goes with the last
  // handle of the file.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = (attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) == 0
                               ? DWORD{FILE_ATTRIBUTE_NORMAL}
                               : attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
    ::SetFileInformationByHandle(entry, FileBasicInfo, &basic, sizeof basic);
  }
  FILE_DISPOSITION_INFO plain{};
  plain.DeleteFile = TRUE;
  return ::SetFileInformationByHandle(entry, FileDispositionInfo, &plain, sizeof plain) != 0;
}

bool removeEntry(const WindowsDirectory& directory, const std::string& name) {
  directory.check(FileOperation::Remove, name);
  if (namesADevice(name)) fail(FileOperation::Remove, name, EINVAL);
  const std::optional<DWORD> attributes = directory.attributesOf(FileOperation::Remove, name);
  if (!attributes) return false;
  const bool isDirectory = (*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (isDirectory && (*attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    fail(FileOperation::Remove, name, EISDIR);
  }
  UniqueHandle entry =
      directory.openEntry(name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
  if (!entry) {
    const int error = lastErrno();
    if (error == ENOENT) return false;
    fail(FileOperation::Remove, name, error);
  }
  const int error = removeOpenEntry(entry.get(), *attributes) ? 0 : lastErrno();
  entry.close();
  if (error != 0) fail(FileOperation::Remove, name, error);
  return true;
}

int replaceRefusalOf(const WindowsDirectory& directory, const std::string& name) noexcept {
  if (const int refusal = removalRefusalOf(directory, name); refusal != 0) return refusal;
  try {
    // MoveFileEx refuses to put a file in place of a read-only one
    // (ERROR_ACCESS_DENIED), which a rename over it by POSIX rules would not.
    const DWORD attributes = ::GetFileAttributesW(directory.pathOf(name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    return readOnly && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ? EACCES : 0;
  } catch (...) {
    return ENOMEM;
  }
}

int removalRefusalOf(const WindowsDirectory& directory, const std::string& name) noexcept {
  try {
    // The access a rename over the file or its removal needs, asked for with
    // every sharing granted: refused by the DACL, or exactly while another
    // process holds the file open without sharing its deletion.
    const UniqueHandle probe = directory.openEntry(name, DELETE);
    if (!probe) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return 0;
      return errnoOfWindowsError(error);
    }
    return 0;
  } catch (...) {
    return ENOMEM;
  }
}

void replaceEntry(const WindowsDirectory& directory, const std::string& from,
                  const std::string& to) {
  directory.check(FileOperation::Replace, from);
  if (namesADevice(from)) fail(FileOperation::Replace, from, EINVAL);
  if (namesADevice(to)) fail(FileOperation::Replace, to, EINVAL);
  const std::wstring source = directory.pathOf(from);
  const std::wstring target = directory.pathOf(to);
  const std::optional<DWORD> sourceAttributes =
      directory.attributesOf(FileOperation::Replace, from);
  if (!sourceAttributes) fail(FileOperation::Replace, from, ENOENT);
  if (const int refusal = refusalOf(*sourceAttributes); refusal != 0) {
    fail(FileOperation::Replace, from, refusal);
  }
  if (const std::optional<DWORD> targetAttributes =
          directory.attributesOf(FileOperation::Replace, to)) {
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

void linkEntry(const WindowsDirectory& directory, const std::string& from, const std::string& to) {
  directory.check(FileOperation::Link, from);
  if (::CreateHardLinkW(directory.pathOf(to).c_str(), directory.pathOf(from).c_str(), nullptr) ==
      0) {
    fail(FileOperation::Link, from, lastErrno());
  }
}

void flushDirectory(const WindowsDirectory& directory) {
  directory.check(FileOperation::SyncDirectory, directory.name());
  UniqueHandle handle = directory.openItself(GENERIC_WRITE);
  // Where the directory cannot be opened for writing, the write-through
  // renames stand for its flush.
  if (!handle) return;
  const BOOL flushed = ::FlushFileBuffers(handle.get());
  const DWORD error = ::GetLastError();
  handle.close();
  if (flushed != 0) return;
  if (error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_FUNCTION ||
      error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_HANDLE) {
    return;
  }
  fail(FileOperation::SyncDirectory, directory.name(), errnoOfWindowsError(error));
}

int writeRefusalOf(const WindowsDirectory& directory, const std::string& name) noexcept {
  if (directory.error() != 0) return directory.error();
  try {
    const bool itself = name == ".";
    if (!itself && namesADevice(name)) return EINVAL;
    const std::wstring path = itself ? directory.path() : directory.pathOf(name);
    const DWORD access =
        itself ? DWORD{FILE_ADD_FILE | FILE_DELETE_CHILD} : GENERIC_READ | GENERIC_WRITE;
    const DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT | (itself ? FILE_FLAG_BACKUP_SEMANTICS : 0);
    const UniqueHandle handle(
        ::CreateFileW(path.c_str(), access, ShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
    // Refused for want of sharing only: the user's rights were granted
    // (Windows weighs them first); another process has it open.
    if (!handle && ::GetLastError() != ERROR_SHARING_VIOLATION) return lastErrno();
    return 0;
  } catch (...) {
    return ENOMEM;
  }
}

DirectoryRights directoryRightsOf(const WindowsDirectory& directory) noexcept {
  if (directory.error() != 0) return DirectoryRights{false, false, false, 0};
  const auto may = [&](DWORD access) { return static_cast<bool>(directory.openItself(access)); };
  return DirectoryRights{may(FILE_LIST_DIRECTORY), may(FILE_TRAVERSE),
                         writeRefusalOf(directory, ".") == 0, 0};
}

std::optional<std::string> nameInOtherCaseOf(const WindowsDirectory& directory,
                                             const std::string& name) noexcept {
  if (directory.error() != 0) return std::nullopt;
  try {
    WIN32_FIND_DATAW entry{};
    const UniqueFindHandle search(::FindFirstFileW((directory.path() + L"*").c_str(), &entry));
    if (!search) return std::nullopt;
    std::optional<std::string> found;
    do {
      const std::string other = utf8Text(entry.cFileName);
      if (base::differsOnlyInCase(other, name) && (!found || other < *found)) found = other;
    } while (::FindNextFileW(search.get(), &entry) != 0);
    return found;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace cesort::platform

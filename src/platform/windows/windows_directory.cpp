/*
 * Resolves names against one fixed directory and vets what stands under them. The constructor
 * either fills prefix_ or leaves it empty and records an errno value in error_, so check has to
 * come before work on a name. checkRegularOrMissing then looks at the name, and openRegular opens
 * it and looks again through the handle, since the entry may change in between. kindOf and
 * refusalOf turn attribute bits into a kind or a refusal.
 */
#include "platform/windows/windows_directory.h"

#include <array>
#include <cerrno>
#include <string_view>

#include "platform/windows/windows_errors.h"
#include "platform/windows/windows_open_file.h"
#include "platform/windows/windows_text.h"

namespace cesort::platform {

// The comparison uses the part before the first dot, without trailing spaces and in ASCII upper
// case: "con .txt" becomes "CON" and "lpt1.log" becomes "LPT1", both devices, while "COM0" and
// "COM10" are ordinary names.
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

// The order of the tests matters: a junction has both the reparse and the directory bit and must
// come out as a link. refusalOf tests in the same order, so the two have to change together.
EntryKind kindOf(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::Link;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::Directory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::Other;
  return EntryKind::Regular;
}

int refusalOf(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return ELOOP;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EISDIR;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EINVAL;
  return 0;
}

WindowsDirectory::WindowsDirectory(const std::string& directory) : name_(directory) {
  const std::wstring given = wideText(directory.empty() ? std::string(".") : directory);
  const DWORD length = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  std::wstring full(length, L'\0');
  // The first call returns the room needed with the terminating null, the second the length
  // without it: for C:\data these are 8 and 7. A second result not below the first means that the
  // path did not fit, for instance because the current directory changed between the calls.
  const DWORD written = ::GetFullPathNameW(given.c_str(), length, full.data(), nullptr);
  if (length == 0 || written == 0 || written >= length) {
    error_ = lastErrno();
    // A path that did not fit need not leave an error code, and error_ must not stay 0 here, as 0
    // means a usable directory.
    if (error_ == 0) error_ = ENOENT;
    return;
  }
  full.resize(written);
  const DWORD attributes = ::GetFileAttributesW(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error_ = lastErrno();
    return;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error_ = ENOTDIR;
    return;
  }
  // The root of a drive, such as C:\, already ends in a backslash, and pathOf appends names
  // without adding one.
  if (full.back() != L'\\') full.push_back(L'\\');
  prefix_ = full;
}

void WindowsDirectory::check(FileOperation operation, const std::string& name) const {
  if (error_ != 0) fail(operation, name, error_);
}

// While error_ is set, prefix_ is empty and the result would be relative to the current directory,
// which is why callers run check first.
std::wstring WindowsDirectory::pathOf(const std::string& name) const {
  return prefix_ + wideText(name);
}

std::optional<DWORD> WindowsDirectory::attributesOf(FileOperation operation,
                                                    const std::string& name) const {
  const DWORD attributes = ::GetFileAttributesW(pathOf(name).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return attributes;
  const int error = lastErrno();
  if (error == ENOENT) return std::nullopt;
  fail(operation, name, error);
}

void WindowsDirectory::checkRegularOrMissing(FileOperation operation,
                                             const std::string& name) const {
  // Device names are refused by their spelling alone, before the file system is asked about them.
  if (namesADevice(name)) fail(operation, name, EINVAL);
  const std::optional<DWORD> attributes = attributesOf(operation, name);
  if (!attributes) return;
  if (const int refusal = refusalOf(*attributes); refusal != 0) fail(operation, name, refusal);
}

UniqueHandle WindowsDirectory::openRegular(FileOperation operation, const std::string& name,
                                           DWORD access, DWORD disposition,
                                           SECURITY_ATTRIBUTES* security) const {
  // With FILE_FLAG_OPEN_REPARSE_POINT a link is opened itself, not its target, so the look at the
  // handle below can see and refuse it.
  UniqueHandle handle(::CreateFileW(pathOf(name).c_str(), access, ShareAll, security, disposition,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle) fail(operation, name, lastErrno());
  FileStatus status;
  int refusal = statusOfHandle(handle.get(), status);
  if (refusal == 0 && !status.regular()) {
    // When this query fails, the zeroed attributes yield no refusal, and EINVAL below stands in
    // for one.
    BY_HANDLE_FILE_INFORMATION information{};
    ::GetFileInformationByHandle(handle.get(), &information);
    refusal = refusalOf(information.dwFileAttributes);
    if (refusal == 0) refusal = EINVAL;
  }
  if (refusal != 0) {
    // A name made new is this call's from here on, whatever fails.
    if (disposition == CREATE_NEW) {
      // The distinct exception type tells a caller that the name now exists because of this call,
      // unlike a failure of CreateFileW itself.
      throw AfterCreationFailure(systemError(operationName(operation), name, refusal));
    }
    fail(operation, name, refusal);
  }
  return handle;
}

UniqueHandle WindowsDirectory::openEntry(const std::string& name, DWORD access) const {
  // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS, so this flag lets an entry
  // of any kind be opened.
  return UniqueHandle(::CreateFileW(pathOf(name).c_str(), access, ShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                    nullptr));
}

UniqueHandle WindowsDirectory::openItself(DWORD access) const noexcept {
  return UniqueHandle(::CreateFileW(prefix_.c_str(), access, ShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

bool WindowsDirectory::keepsSecurity() const noexcept {
  if (error_ != 0) return false;
  const UniqueHandle directory = openItself(FILE_READ_ATTRIBUTES);
  if (!directory) return false;
  DWORD flags = 0;
  const BOOL known = ::GetVolumeInformationByHandleW(directory.get(), nullptr, 0, nullptr, nullptr,
                                                     &flags, nullptr, 0);
  return known != 0 && (flags & FILE_PERSISTENT_ACLS) != 0;
}

bool WindowsDirectory::keepsFileIdentities() const noexcept {
  if (error_ != 0) return false;
  const UniqueHandle directory = openItself(FILE_READ_ATTRIBUTES);
  if (!directory) return false;
  std::array<wchar_t, MAX_PATH + 1> system{};
  const BOOL known =
      ::GetVolumeInformationByHandleW(directory.get(), nullptr, 0, nullptr, nullptr, nullptr,
                                      system.data(), static_cast<DWORD>(system.size()));
  if (known == 0) return false;
  const std::wstring_view name = system.data();
  return name == L"NTFS" || name == L"ReFS";
}

}  // namespace cesort::platform

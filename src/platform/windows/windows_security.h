// What a file carries on Windows beyond its bytes: the owner and the DACL of
// its security descriptor, read, compared and given through a handle of it.
//
// Who may write a file is read from its DACL's entries that apply to it
// (none marked inherit-only): a file "lets write" a trustee for each entry
// that allows that SID writing (FILE_WRITE_DATA, FILE_APPEND_DATA,
// GENERIC_WRITE, GENERIC_ALL) or changing who may (WRITE_DAC, WRITE_OWNER);
// a null DACL lets everyone. Entries of other types (object, callback,
// conditional) are not read. Deny entries are not weighed: the comparison
// errs towards finding a file open to more.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <vector>

namespace cesort::platform {

// A security descriptor as GetSecurityInfo gives it, with its owner and
// DACL; the DACL may be null (everyone has every right).
struct FileSecurity {
  std::unique_ptr<void, HLOCAL (*)(HLOCAL)> descriptor{nullptr, &::LocalFree};
  PSID owner = nullptr;
  PACL dacl = nullptr;
  // Whether the DACL takes no entries from the folder's.
  bool protectedDacl = false;
};

// The owner and DACL of the open handle (which needs READ_CONTROL); none,
// with the Windows error, when they cannot be read.
std::optional<FileSecurity> securityOf(HANDLE handle, DWORD& error);

// The SID of the process's user; null when it cannot be found.
PSID userSid();

// Whether the two DACLs are one list of entries, byte for byte (both null,
// or both lists equal), protected alike.
bool sameDacl(const FileSecurity& a, const FileSecurity& b);

// Whether every trustee the file's DACL lets write is one the other DACL
// lets write too.
bool writersWithin(const FileSecurity& file, const FileSecurity& other);

// The DACL of a lock file of the database whose guard carries guard: the
// guard's deny entries as they are, and one entry allowing reading,
// writing and deletion for each trustee the guard's allow entries let
// write; none for the others. The ACL's bytes, or none for a null DACL.
std::optional<std::vector<BYTE>> lockDaclFor(const FileSecurity& guard);

}  // namespace cesort::platform

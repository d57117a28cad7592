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
//
// What a work file takes from the file it stands for, and whether a file
// belongs with a database file, are asked here too. Where the volume keeps
// no security descriptors (the FAT family) there is nothing to give or
// check.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/windows_directory.h"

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

// The owner and DACL of the entry under name itself; none, with the Windows
// error, when it cannot be opened or they cannot be read (a device name:
// ERROR_INVALID_NAME).
std::optional<FileSecurity> securityOfName(const WindowsDirectory& directory,
                                           const std::string& name, DWORD& error);

// The SID of the process's user; null when it cannot be found.
PSID userSid();

// The owner in words for a failure text: its SID's text and, where the
// system knows it, the account, as "S-1-5-21-...-1001 (HOST\bob)".
std::string ownerText(PSID owner);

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

// Gives the open file name (handle) what the file under fromName carries:
// its owner SID where it differs and its DACL where it differs (protected
// or not as the other's), through a handle reopened with WRITE_OWNER and
// WRITE_DAC, then the attributes hidden, system, archive and not content
// indexed, and read-only as readOnly says (the caller's status of the file
// under fromName, its bits as given). A refusal of the owner or the DACL
// (ERROR_ACCESS_DENIED, ERROR_PRIVILEGE_NOT_HELD, ERROR_INVALID_OWNER) is
// EPERM, a PartFailure of ChangeOwner for the owner, of ChangeAccess for the
// DACL; one of the attributes a PartFailure of ChangeMode; a look that fails
// a PartFailure of Status.
void giveCarriedOf(const WindowsDirectory& directory, HANDLE handle, const std::string& name,
                   const std::string& fromName, bool readOnly);

// Whether the file under name belongs with the database file under
// databaseName: its owner SID is that file's or the user's, and its DACL
// lets write no one that file's does not. Never throws: a question that
// fails answers no.
bool belongsByOwnerAndDacl(const WindowsDirectory& directory, const std::string& name,
                           const std::string& databaseName) noexcept;

}  // namespace cesort::platform

/*
 * Reads owners and DACLs into FileSecurity values, compares them, and gives one file what another
 * carries. securityOf does the reading for handles and, through securityOfName, for names; the
 * SIDs and ACLs it yields point into the descriptor that the FileSecurity owns, so they must not
 * outlive it. The questions about writers and the building of the lock DACL all walk ACLs through
 * forEachEntry, which leaves a null ACL's meaning to its callers. giveCarriedOf throws PartFailure
 * so that its caller can tell which part was refused, while belongsByOwnerAndDacl turns every
 * failure into a no.
 */
#include "platform/windows/windows_security.h"

#include <aclapi.h>
#include <sddl.h>

#include <cerrno>
#include <cstring>

#include "platform/file_system.h"
#include "platform/windows/windows_errors.h"
#include "platform/windows/windows_handle.h"
#include "platform/windows/windows_text.h"

namespace cesort::platform {

namespace {

// The rights that let a trustee change a file or who may.
constexpr ACCESS_MASK WriteRights =
    FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE | GENERIC_ALL | WRITE_DAC | WRITE_OWNER;
// What a trustee of the lock file may do: open it for reading and writing,
// lock it, and remove it.
constexpr ACCESS_MASK LockRights = FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE;
// The attributes a work file takes from the file it replaces.
constexpr DWORD CarriedAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                    FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Calls each entry of the ACL that applies to the object itself with its
// header, its mask and its SID; allowed and denied entries only.
template <typename Visit>
void forEachEntry(const ACL* acl, Visit&& visit) {
  // A null ACL has no entries to visit although it grants everything, so each caller must decide
  // that case before calling.
  if (acl == nullptr) return;
  for (DWORD index = 0; index < acl->AceCount; ++index) {
    void* entry = nullptr;
    if (::GetAce(const_cast<ACL*>(acl), index, &entry) == 0) continue;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
      const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
      // SidStart is only the first DWORD of the SID, which runs on behind the struct. The pointer
      // handed to visit leads into the ACL itself and is good only as long as that is.
      visit(*header, allowed->Mask, reinterpret_cast<PSID>(const_cast<DWORD*>(&allowed->SidStart)));
    } else if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
      const auto* denied = static_cast<const ACCESS_DENIED_ACE*>(entry);
      visit(*header, denied->Mask, reinterpret_cast<PSID>(const_cast<DWORD*>(&denied->SidStart)));
    }
  }
}

// Whether the ACL lets the SID write; a null ACL lets everyone.
bool letsWrite(const ACL* acl, PSID sid) {
  if (acl == nullptr) return true;
  bool lets = false;
  forEachEntry(acl, [&](const ACE_HEADER& header, ACCESS_MASK mask, PSID trustee) {
    if (header.AceType == ACCESS_ALLOWED_ACE_TYPE && (mask & WriteRights) != 0 &&
        ::EqualSid(trustee, sid) != 0) {
      lets = true;
    }
  });
  return lets;
}

// The errno value of a refusal to give an owner or a DACL: EPERM where the
// user may not (as fchown refuses), else the error's own.
int ownershipErrno(DWORD error) {
  if (error == ERROR_ACCESS_DENIED || error == ERROR_PRIVILEGE_NOT_HELD ||
      error == ERROR_INVALID_OWNER) {
    return EPERM;
  }
  return errnoOfWindowsError(error);
}

// Wraps the error text for name together with the part that failed, so that a caller can treat a
// refused owner differently from a refused DACL.
[[noreturn]] void failPart(FileOperation part, const std::string& name, int error) {
  throw PartFailure(part, systemError(operationName(part), name, error));
}

}  // namespace

std::optional<FileSecurity> securityOf(HANDLE handle, DWORD& error) {
  FileSecurity security;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  error = ::GetSecurityInfo(handle, SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &security.owner,
                            nullptr, &security.dacl, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) return std::nullopt;
  // From here the descriptor is freed with security. Moving the FileSecurity keeps owner and dacl
  // good, since the block they point into stays where it is.
  security.descriptor.reset(descriptor);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  // If the control bits cannot be read, the DACL counts as not protected and the call still
  // succeeds.
  if (::GetSecurityDescriptorControl(descriptor, &control, &revision) != 0) {
    security.protectedDacl = (control & SE_DACL_PROTECTED) != 0;
  }
  return security;
}

std::optional<FileSecurity> securityOfName(const WindowsDirectory& directory,
                                           const std::string& name, DWORD& error) {
  // No handle is opened in these cases, so the error is set by hand rather than taken from
  // GetLastError.
  if (directory.error() != 0 || namesADevice(name)) {
    error = ERROR_INVALID_NAME;
    return std::nullopt;
  }
  // Only the rights to read the descriptor and the attributes are asked for, so a file whose bytes
  // the user may not read can still be looked at.
  const UniqueHandle handle = directory.openEntry(name, READ_CONTROL | FILE_READ_ATTRIBUTES);
  if (!handle) {
    error = ::GetLastError();
    return std::nullopt;
  }
  return securityOf(handle.get(), error);
}

PSID userSid() {
  // Asked once: the process's user does not change.
  static const std::vector<BYTE> user = [] {
    std::vector<BYTE> bytes;
    HANDLE opened = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &opened) == 0) return bytes;
    const UniqueHandle token(opened);
    // The first call passes no buffer and is expected to fail; it only reports how many bytes the
    // second one needs.
    DWORD length = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &length);
    bytes.resize(length);
    if (length == 0 ||
        ::GetTokenInformation(token.get(), TokenUser, bytes.data(), length, &length) == 0) {
      // Empty bytes stand for failure, and that answer too is kept for the life of the process.
      bytes.clear();
    }
    return bytes;
  }();
  if (user.empty()) return nullptr;
  // The SID lies inside the static buffer, so callers may keep the pointer but must not free it.
  return reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
}

std::string ownerText(PSID owner) {
  wchar_t* converted = nullptr;
  if (owner == nullptr || ::ConvertSidToStringSidW(owner, &converted) == 0) {
    return "an unknown owner";
  }
  const std::unique_ptr<wchar_t, HLOCAL (*)(HLOCAL)> sid(converted, &::LocalFree);
  std::string text = utf8Text(sid.get());
  // An account or domain name too long for these buffers makes the lookup fail, and the text is
  // then the SID alone.
  wchar_t account[256] = {};
  wchar_t domain[256] = {};
  DWORD accountLength = 256;
  DWORD domainLength = 256;
  SID_NAME_USE use{};
  if (::LookupAccountSidW(nullptr, owner, account, &accountLength, domain, &domainLength, &use) !=
      0) {
    text += " (";
    // An account without a domain is written without the backslash, as "(name)".
    if (domain[0] != L'\0') text += utf8Text(domain) + "\\";
    text += utf8Text(account) + ")";
  }
  return text;
}

bool sameDacl(const FileSecurity& a, const FileSecurity& b) {
  if (a.protectedDacl != b.protectedDacl) return false;
  // Two null DACLs are equal; a null one never equals a list, not even an empty one, which grants
  // nothing.
  if (a.dacl == nullptr || b.dacl == nullptr) return a.dacl == b.dacl;
  // The sizes are compared first so that memcmp stays within both lists. The same entries in
  // another order count as different, which in giveCarriedOf only means that the DACL is written
  // again.
  return a.dacl->AclSize == b.dacl->AclSize && std::memcmp(a.dacl, b.dacl, a.dacl->AclSize) == 0;
}

bool writersWithin(const FileSecurity& file, const FileSecurity& other) {
  // The order of these two checks matters: when both DACLs are null the answer is yes, since
  // nobody can be added to everyone.
  if (other.dacl == nullptr) return true;
  if (file.dacl == nullptr) return false;
  bool within = true;
  // Trustees are compared SID by SID and group membership is not resolved. If the file lets a user
  // write and the other DACL lets only a group containing that user write, the answer is no.
  forEachEntry(file.dacl, [&](const ACE_HEADER& header, ACCESS_MASK mask, PSID trustee) {
    if (header.AceType == ACCESS_ALLOWED_ACE_TYPE && (mask & WriteRights) != 0 &&
        !letsWrite(other.dacl, trustee)) {
      within = false;
    }
  });
  return within;
}

std::optional<std::vector<BYTE>> lockDaclFor(const FileSecurity& guard) {
  if (guard.dacl == nullptr) return std::nullopt;
  // Each entry takes its struct without the SidStart placeholder, plus the whole SID. For one
  // trustee with a 16-byte SID that is 8 for the ACL header, 12 - 4 for the entry and 16 for the
  // SID, 32 bytes in all. The conditions here must match those of the two passes below, or the
  // entries would not fit.
  DWORD length = sizeof(ACL);
  forEachEntry(guard.dacl, [&](const ACE_HEADER& header, ACCESS_MASK mask, PSID trustee) {
    if (header.AceType == ACCESS_DENIED_ACE_TYPE || (mask & WriteRights) != 0) {
      length +=
          static_cast<DWORD>(sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD)) + ::GetLengthSid(trustee);
    }
  });
  std::vector<BYTE> bytes(length);
  auto* acl = reinterpret_cast<ACL*>(bytes.data());
  // An empty vector marks a failure to build the list, apart from the nullopt of a null DACL. A
  // guard with no matching entries gives neither, but an ACL without entries, which grants nobody
  // access.
  if (::InitializeAcl(acl, length, ACL_REVISION) == 0) return std::vector<BYTE>{};
  // Deny entries first, as Windows orders them.
  forEachEntry(guard.dacl, [&](const ACE_HEADER& header, ACCESS_MASK mask, PSID trustee) {
    if (header.AceType == ACCESS_DENIED_ACE_TYPE) {
      ::AddAccessDeniedAce(acl, ACL_REVISION, mask, trustee);
    }
  });
  forEachEntry(guard.dacl, [&](const ACE_HEADER& header, ACCESS_MASK mask, PSID trustee) {
    // Any one of the write rights earns the full LockRights: a trustee who may only append to the
    // guard can still read, lock and remove the lock file.
    if (header.AceType == ACCESS_ALLOWED_ACE_TYPE && (mask & WriteRights) != 0) {
      ::AddAccessAllowedAce(acl, ACL_REVISION, LockRights, trustee);
    }
  });
  return bytes;
}

void giveCarriedOf(const WindowsDirectory& directory, HANDLE handle, const std::string& name,
                   const std::string& fromName, bool readOnly) {
  if (directory.keepsSecurity()) {
    DWORD error = 0;
    const std::optional<FileSecurity> present = securityOf(handle, error);
    if (!present) failPart(FileOperation::Status, name, errnoOfWindowsError(error));
    const std::optional<FileSecurity> wanted = securityOfName(directory, fromName, error);
    if (!wanted) failPart(FileOperation::Status, fromName, errnoOfWindowsError(error));
    // Both flags mean "differs and must be changed". When neither is set, no handle is reopened
    // and no right to change security is needed.
    const bool owner = ::EqualSid(present->owner, wanted->owner) == 0;
    const bool dacl = !sameDacl(*present, *wanted);
    // Only the rights for what differs are requested, so a user who may change the DACL but not
    // the owner is not refused when the owners already agree.
    if (owner || dacl) {
      // A handle of the same file with the rights to change them.
      const UniqueHandle change(
          ::ReOpenFile(handle, (owner ? WRITE_OWNER : 0) | (dacl ? WRITE_DAC : 0), ShareAll, 0));
      if (!change) {
        // One open covers both changes, so its refusal is put down to the owner whenever the owner
        // was to change.
        failPart(owner ? FileOperation::ChangeOwner : FileOperation::ChangeAccess, name,
                 ownershipErrno(::GetLastError()));
      }
      // The owner first, then who may open the file: a refusal of each is
      // its own failure.
      if (owner) {
        error = ::SetSecurityInfo(change.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                  wanted->owner, nullptr, nullptr, nullptr);
        if (error != ERROR_SUCCESS) {
          failPart(FileOperation::ChangeOwner, name, ownershipErrno(error));
        }
      }
      if (dacl) {
        // Whether the DACL is protected has to be said along with the list, since the list alone
        // does not carry it and sameDacl would go on finding a difference.
        const SECURITY_INFORMATION what =
            DACL_SECURITY_INFORMATION |
            (wanted->protectedDacl ? PROTECTED_DACL_SECURITY_INFORMATION
                                   : UNPROTECTED_DACL_SECURITY_INFORMATION);
        // A null wanted->dacl is passed on as it is and gives the file a null DACL, open to
        // everyone like the one it came from.
        error = ::SetSecurityInfo(change.get(), SE_FILE_OBJECT, what, nullptr, nullptr,
                                  wanted->dacl, nullptr);
        if (error != ERROR_SUCCESS) {
          failPart(FileOperation::ChangeAccess, name, ownershipErrno(error));
        }
      }
    }
  }
  // The attributes are carried on volumes without security descriptors too, so this stands outside
  // the branch above.
  const DWORD carried = ::GetFileAttributesW(directory.pathOf(fromName).c_str());
  if (carried == INVALID_FILE_ATTRIBUTES) failPart(FileOperation::Status, fromName, lastErrno());
  FILE_BASIC_INFO basic{};
  if (::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) == 0) {
    failPart(FileOperation::Status, name, lastErrno());
  }
  // The carried bits are replaced, not added to, and read-only comes from the parameter alone. A
  // file with ARCHIVE that takes from one with HIDDEN and READONLY, with readOnly false, ends with
  // HIDDEN only.
  const DWORD attributes = (basic.FileAttributes & ~CarriedAttributes) |
                           (carried & CarriedAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) |
                           (readOnly ? DWORD{FILE_ATTRIBUTE_READONLY} : 0);
  if (attributes == basic.FileAttributes) return;
  // Zero times leave the times as they are.
  FILE_BASIC_INFO change{};
  // A 0 would leave the old attributes standing, so an empty set is written as NORMAL.
  change.FileAttributes = attributes == 0 ? DWORD{FILE_ATTRIBUTE_NORMAL} : attributes;
  if (::SetFileInformationByHandle(handle, FileBasicInfo, &change, sizeof change) == 0) {
    failPart(FileOperation::ChangeMode, name, lastErrno());
  }
}

bool belongsByOwnerAndDacl(const WindowsDirectory& directory, const std::string& name,
                           const std::string& databaseName) noexcept {
  // Without descriptors there is nothing to compare, so every file passes.
  if (!directory.keepsSecurity()) return true;
  try {
    DWORD error = 0;
    const std::optional<FileSecurity> file = securityOfName(directory, name, error);
    if (!file) return false;
    // Asked only after the file's security was read, so a database file that cannot be read does
    // not even belong with itself.
    if (name == databaseName) return true;
    const std::optional<FileSecurity> database = securityOfName(directory, databaseName, error);
    if (!database) return false;
    const PSID user = userSid();
    // If the user's SID is unknown, only the database's owner is accepted.
    const bool owned = ::EqualSid(file->owner, database->owner) != 0 ||
                       (user != nullptr && ::EqualSid(file->owner, user) != 0);
    return owned && writersWithin(*file, *database);
  } catch (...) {
    return false;
  }
}

}  // namespace cesort::platform

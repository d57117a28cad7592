#include "platform/windows/windows_security.h"

#include <aclapi.h>

#include <cstring>

namespace cesort::platform {

namespace {

// The rights that let a trustee change a file or who may.
constexpr ACCESS_MASK WriteRights =
    FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE | GENERIC_ALL | WRITE_DAC | WRITE_OWNER;
// What a trustee of the lock file may do: open it for reading and writing,
// lock it, and remove it.
constexpr ACCESS_MASK LockRights = FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE;

// Calls each entry of the ACL that applies to the object itself with its
// header, its mask and its SID; allowed and denied entries only.
template <typename Visit>
void forEachEntry(const ACL* acl, Visit&& visit) {
  if (acl == nullptr) return;
  for (DWORD index = 0; index < acl->AceCount; ++index) {
    void* entry = nullptr;
    if (::GetAce(const_cast<ACL*>(acl), index, &entry) == 0) continue;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
      const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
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

}  // namespace

std::optional<FileSecurity> securityOf(HANDLE handle, DWORD& error) {
  FileSecurity security;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  error = ::GetSecurityInfo(handle, SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &security.owner,
                            nullptr, &security.dacl, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) return std::nullopt;
  security.descriptor.reset(descriptor);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (::GetSecurityDescriptorControl(descriptor, &control, &revision) != 0) {
    security.protectedDacl = (control & SE_DACL_PROTECTED) != 0;
  }
  return security;
}

PSID userSid() {
  // Asked once: the process's user does not change.
  static const std::vector<BYTE> user = [] {
    std::vector<BYTE> bytes;
    HANDLE token = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token) == 0) return bytes;
    DWORD length = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &length);
    bytes.resize(length);
    if (length == 0 ||
        ::GetTokenInformation(token, TokenUser, bytes.data(), length, &length) == 0) {
      bytes.clear();
    }
    ::CloseHandle(token);
    return bytes;
  }();
  if (user.empty()) return nullptr;
  return reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
}

bool sameDacl(const FileSecurity& a, const FileSecurity& b) {
  if (a.protectedDacl != b.protectedDacl) return false;
  if (a.dacl == nullptr || b.dacl == nullptr) return a.dacl == b.dacl;
  return a.dacl->AclSize == b.dacl->AclSize && std::memcmp(a.dacl, b.dacl, a.dacl->AclSize) == 0;
}

bool writersWithin(const FileSecurity& file, const FileSecurity& other) {
  if (other.dacl == nullptr) return true;
  if (file.dacl == nullptr) return false;
  bool within = true;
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
  DWORD length = sizeof(ACL);
  forEachEntry(guard.dacl, [&](const ACE_HEADER& header, ACCESS_MASK mask, PSID trustee) {
    if (header.AceType == ACCESS_DENIED_ACE_TYPE || (mask & WriteRights) != 0) {
      length +=
          static_cast<DWORD>(sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD)) + ::GetLengthSid(trustee);
    }
  });
  std::vector<BYTE> bytes(length);
  auto* acl = reinterpret_cast<ACL*>(bytes.data());
  if (::InitializeAcl(acl, length, ACL_REVISION) == 0) return std::vector<BYTE>{};
  // Deny entries first, as Windows orders them.
  forEachEntry(guard.dacl, [&](const ACE_HEADER& header, ACCESS_MASK mask, PSID trustee) {
    if (header.AceType == ACCESS_DENIED_ACE_TYPE) {
      ::AddAccessDeniedAce(acl, ACL_REVISION, mask, trustee);
    }
  });
  forEachEntry(guard.dacl, [&](const ACE_HEADER& header, ACCESS_MASK mask, PSID trustee) {
    if (header.AceType == ACCESS_ALLOWED_ACE_TYPE && (mask & WriteRights) != 0) {
      ::AddAccessAllowedAce(acl, ACL_REVISION, LockRights, trustee);
    }
  });
  return bytes;
}

}  // namespace cesort::platform

// The fresh directory of the Windows layer's tests with the means to give a
// file a DACL and read its owner and DACL back, for the cases of owners and
// access. Wine keeps a DACL given only where its prefix's file system takes
// extended attributes (it gives every file one made from its mode bits
// otherwise): giveDacl says whether the DACL was kept, so that a case that
// needs it can be skipped with the reason.
#pragma once

#include <windows.h>
// after windows.h
#include <aclapi.h>
#include <sddl.h>

#include <optional>
#include <string>

#include "platform/windows/windows_security.h"
#include "windows_directory_fixture.h"

namespace cesort::platform {

class WindowsDaclFixture : public WindowsDirectoryFixture {
 protected:
  // The user's SID as SDDL text.
  static std::wstring userText() {
    wchar_t* text = nullptr;
    if (::ConvertSidToStringSidW(userSid(), &text) == 0) return L"";
    std::wstring result(text);
    ::LocalFree(text);
    return result;
  }

  // The owner and DACL of the named file.
  std::optional<FileSecurity> securityOfFile(const std::string& name) const {
    const HANDLE handle = ::CreateFileW(pathOf(name).c_str(), READ_CONTROL, ShareAll, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    DWORD error = 0;
    std::optional<FileSecurity> security = securityOf(handle, error);
    ::CloseHandle(handle);
    return security;
  }

  // Gives the named file the protected DACL of the SDDL text (D:P...);
  // whether it has it afterwards, as it reads back.
  bool giveDacl(const std::string& name, const std::wstring& sddl) const {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                               &descriptor, nullptr) == 0) {
      return false;
    }
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    ::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    std::wstring path = pathOf(name);
    const DWORD error =
        ::SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, dacl, nullptr);
    FileSecurity wanted;
    wanted.dacl = dacl;
    wanted.protectedDacl = true;
    const std::optional<FileSecurity> now = securityOfFile(name);
    const bool kept = error == ERROR_SUCCESS && now && sameDacl(*now, wanted);
    ::LocalFree(descriptor);
    return kept;
  }

  // Reading and writing for the user, reading for everyone.
  static std::wstring readableByAll() { return L"D:P(A;;FA;;;" + userText() + L")(A;;FR;;;WD)"; }
  // Writing for everyone.
  static std::wstring writableByAll() { return L"D:P(A;;FA;;;WD)"; }
};

}  // namespace cesort::platform

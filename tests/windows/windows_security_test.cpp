// What files carry on Windows: a work file given the attributes and the
// security descriptor of the file it replaces, the lock file made with a
// DACL for those who may write REVIEW.CED and judged by it when found in
// place, and which files belong with a database file. Wine keeps a DACL
// only where its prefix's file system takes extended attributes, and gives
// every file the user's owner; what it cannot show is skipped with the
// reason.
#include "platform/windows/windows_security.h"

#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <aclapi.h>
#include <sddl.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <system_error>

#include "platform/windows/windows_file_system.h"
#include "platform/windows/windows_text.h"
#include "windows_directory_fixture.h"

namespace cesort::platform {
namespace {

// The user's SID as SDDL text.
std::wstring userText() {
  wchar_t* text = nullptr;
  if (::ConvertSidToStringSidW(userSid(), &text) == 0) return L"";
  std::wstring result(text);
  ::LocalFree(text);
  return result;
}

class WindowsSecurityTest : public WindowsDirectoryFixture {
 protected:
  // The owner and DACL of the named file.
  std::optional<FileSecurity> securityOfName(const std::string& name) const {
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
    const std::optional<FileSecurity> now = securityOfName(name);
    const bool kept = error == ERROR_SUCCESS && now && sameDacl(*now, wanted);
    ::LocalFree(descriptor);
    return kept;
  }

  // Reading and writing for the user, reading for everyone.
  std::wstring readableByAll() const { return L"D:P(A;;FA;;;" + userText() + L")(A;;FR;;;WD)"; }
  // Writing for everyone.
  static std::wstring writableByAll() { return L"D:P(A;;FA;;;WD)"; }

  static constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
};

TEST_F(WindowsSecurityTest, AWorkFileTakesTheAttributesAndTheDaclOfTheFileItReplaces) {
  write("REVIEW.CED", "reviews");
  ASSERT_NE(::SetFileAttributesW(pathOf("REVIEW.CED").c_str(),
                                 FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE),
            0);
  const bool daclKept = giveDacl("REVIEW.CED", readableByAll());
  const FileHandle work = fs_.createEmpty("REVIEW.TMP");
  fs_.giveAttributesOf(work, "REVIEW.CED", *fs_.statusOf("REVIEW.CED"));
  fs_.close(work);
  const DWORD attributes = ::GetFileAttributesW(pathOf("REVIEW.TMP").c_str());
  EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0U);
  EXPECT_EQ(attributes & FILE_ATTRIBUTE_READONLY, 0U);
  const std::optional<FileSecurity> review = securityOfName("REVIEW.CED");
  const std::optional<FileSecurity> taken = securityOfName("REVIEW.TMP");
  ASSERT_TRUE(review && taken);
  EXPECT_NE(::EqualSid(review->owner, taken->owner), 0);
  if (!daclKept) {
    GTEST_SKIP() << "a DACL given is not kept here (Wine maps it onto the mode bits where its "
                    "prefix's file system takes no extended attributes)";
  }
  EXPECT_TRUE(sameDacl(*review, *taken));
}

TEST_F(WindowsSecurityTest, TheLockFileLetsOnlyThoseWhoMayWriteTheReviewFileOpenIt) {
  write("REVIEW.CED", "reviews");
  if (!giveDacl("REVIEW.CED", readableByAll())) {
    GTEST_SKIP() << "a DACL given is not kept here, so the lock file's cannot be read back";
  }
  const LockAttempt made =
      fs_.lockDatabase("CE-SORT.LCK", "REVIEW.CED", std::chrono::milliseconds(0));
  ASSERT_EQ(made.outcome, LockOutcome::Taken);
  ASSERT_TRUE(made.created);
  const std::optional<FileSecurity> lock = securityOfName("CE-SORT.LCK");
  ASSERT_TRUE(lock && lock->dacl != nullptr);
  // One entry, the user's: everyone, who may only read REVIEW.CED, has none.
  ASSERT_EQ(lock->dacl->AceCount, 1U);
  void* entry = nullptr;
  ASSERT_NE(::GetAce(lock->dacl, 0, &entry), 0);
  const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_NE(::EqualSid(reinterpret_cast<PSID>(const_cast<DWORD*>(&allowed->SidStart)), userSid()),
            0);
  EXPECT_TRUE(fs_.mayUseLockFile(made, "REVIEW.CED", fs_.statusOf("REVIEW.CED")));
  fs_.close(made.file);

  // One found in place that everyone may write is not used.
  ASSERT_TRUE(giveDacl("CE-SORT.LCK", writableByAll()));
  const LockAttempt found =
      fs_.lockDatabase("CE-SORT.LCK", "REVIEW.CED", std::chrono::milliseconds(0));
  ASSERT_EQ(found.outcome, LockOutcome::Taken);
  EXPECT_FALSE(found.created);
  EXPECT_FALSE(fs_.mayUseLockFile(found, "REVIEW.CED", fs_.statusOf("REVIEW.CED")));
  // With no REVIEW.CED, the user's own lock file is.
  EXPECT_TRUE(fs_.mayUseLockFile(found, "REVIEW.CED", std::nullopt));
  fs_.close(found.file);
  EXPECT_FALSE(fs_.lockFileUnfinished(*fs_.statusOf("CE-SORT.LCK")));
}

TEST_F(WindowsSecurityTest, AFileBelongsWithADatabaseFileWhenNoOneElseMayWriteIt) {
  write("REVIEW.CED", "reviews");
  write("REVIEW.TMP", "work");
  EXPECT_TRUE(fs_.belongsWith("REVIEW.TMP", *fs_.statusOf("REVIEW.TMP"), "REVIEW.CED",
                              *fs_.statusOf("REVIEW.CED")));
  EXPECT_FALSE(fs_.belongsWith("MISSING.TMP", {}, "REVIEW.CED", *fs_.statusOf("REVIEW.CED")));
  if (!giveDacl("REVIEW.CED", readableByAll()) || !giveDacl("REVIEW.TMP", writableByAll())) {
    GTEST_SKIP() << "a DACL given is not kept here, so a work file open to more cannot be made";
  }
  EXPECT_FALSE(fs_.belongsWith("REVIEW.TMP", *fs_.statusOf("REVIEW.TMP"), "REVIEW.CED",
                               *fs_.statusOf("REVIEW.CED")));
  // The other way round: open to fewer than the database file.
  EXPECT_TRUE(fs_.belongsWith("REVIEW.CED", *fs_.statusOf("REVIEW.CED"), "REVIEW.TMP",
                              *fs_.statusOf("REVIEW.TMP")));
}

TEST_F(WindowsSecurityTest, AnOwnerTheUserMayNotGiveIsTheOwnershipFailure) {
  write("REVIEW.CED", "reviews");
  // REVIEW.CED made the local system's, which needs a privilege the user
  // does not hold.
  PSID system = nullptr;
  ASSERT_NE(::ConvertStringSidToSidW(L"S-1-5-18", &system), 0);
  std::wstring path = pathOf("REVIEW.CED");
  const DWORD given = ::SetNamedSecurityInfoW(
      path.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, system, nullptr, nullptr, nullptr);
  const std::optional<FileSecurity> review = securityOfName("REVIEW.CED");
  const bool systems = given == ERROR_SUCCESS && review && ::EqualSid(review->owner, system) != 0;
  ::LocalFree(system);
  if (!systems) {
    GTEST_SKIP() << "no file of another owner can be made here (Wine gives every file the "
                    "user's owner)";
  }
  const FileHandle work = fs_.createEmpty("REVIEW.TMP");
  try {
    fs_.giveAttributesOf(work, "REVIEW.CED", *fs_.statusOf("REVIEW.CED"));
    fs_.close(work);
    GTEST_SKIP() << "the user may give any owner here (a privilege is held)";
  } catch (const PartFailure& failure) {
    EXPECT_EQ(failure.part(), FileOperation::ChangeOwner);
    EXPECT_EQ(errnoOf(failure), EPERM);
  }
  fs_.close(work);
}

}  // namespace
}  // namespace cesort::platform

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

#include "failure/error_log.h"
#include "platform/windows/windows_file_system.h"
#include "platform/windows/windows_text.h"
#include "records/directory.h"
#include "records/open_files.h"
#include "windows_dacl_fixture.h"

namespace cesort::platform {
namespace {

class WindowsSecurityTest : public WindowsDaclFixture {};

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
  const std::optional<FileSecurity> review = securityOfFile("REVIEW.CED");
  const std::optional<FileSecurity> taken = securityOfFile("REVIEW.TMP");
  ASSERT_TRUE(review && taken);
  EXPECT_NE(::EqualSid(review->owner, taken->owner), 0);
  if (!daclKept) {
    GTEST_SKIP() << "a DACL given is not kept here (Wine maps it onto the mode bits where its "
                    "prefix's file system takes no extended attributes)";
  }
  EXPECT_TRUE(sameDacl(*review, *taken));
}

// A log a failure makes takes REVIEW.CED's DACL as a work file does, but not
// its read-only attribute: the next failure is to be logged too.
TEST_F(WindowsSecurityTest, AnErrorLogTheRunMakesTakesTheDaclOfTheReviewFile) {
  write("REVIEW.CED", "reviews");
  const bool daclKept = giveDacl("REVIEW.CED", readableByAll());
  ASSERT_NE(::SetFileAttributesW(pathOf("REVIEW.CED").c_str(),
                                 FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE),
            0);
  {
    records::OpenFiles files(fs_);
    records::Directory directory(fs_, files);
    failure::appendToErrorLog(directory, "Error 17 in line 840");
    files.closeAll();
  }
  // Writable again, for the fixture to remove it.
  ASSERT_NE(::SetFileAttributesW(pathOf("REVIEW.CED").c_str(), FILE_ATTRIBUTE_NORMAL), 0);
  const DWORD attributes = ::GetFileAttributesW(pathOf("CE-SORT.ERR").c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(attributes & FILE_ATTRIBUTE_READONLY, 0U);
  EXPECT_EQ(fs_.statusOf("CE-SORT.ERR")->size, 25U);
  if (!daclKept) GTEST_SKIP() << "a DACL given is not kept here";
  const std::optional<FileSecurity> review = securityOfFile("REVIEW.CED");
  const std::optional<FileSecurity> log = securityOfFile("CE-SORT.ERR");
  ASSERT_TRUE(review && log);
  EXPECT_TRUE(sameDacl(*review, *log));
}

TEST_F(WindowsSecurityTest, TheLockFileLetsOnlyThoseWhoMayWriteTheReviewFileOpenIt) {
  write("REVIEW.CED", "reviews");
  if (!giveDacl("REVIEW.CED", readableByAll())) {
    GTEST_SKIP() << "a DACL given is not kept here, so the lock file's cannot be read back";
  }
  const FileHandle made = fs_.publishLockFile("CE-SORT.LCK", "CE-SORT.LKN", "REVIEW.CED", false);
  const std::optional<FileSecurity> lock = securityOfFile("CE-SORT.LCK");
  ASSERT_TRUE(lock && lock->dacl != nullptr);
  // One entry, the user's: everyone, who may only read REVIEW.CED, has none.
  ASSERT_EQ(lock->dacl->AceCount, 1U);
  void* entry = nullptr;
  ASSERT_NE(::GetAce(lock->dacl, 0, &entry), 0);
  const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_NE(::EqualSid(reinterpret_cast<PSID>(const_cast<DWORD*>(&allowed->SidStart)), userSid()),
            0);
  EXPECT_EQ(fs_.judgeLockFile("CE-SORT.LCK", *fs_.statusOf("CE-SORT.LCK"), "REVIEW.CED").fit,
            LockFileFit::Fits);
  fs_.close(made);

  // One found in place that everyone may write is not used.
  ASSERT_TRUE(giveDacl("CE-SORT.LCK", writableByAll()));
  EXPECT_EQ(fs_.judgeLockFile("CE-SORT.LCK", *fs_.statusOf("CE-SORT.LCK"), "REVIEW.CED").fit,
            LockFileFit::Foreign);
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
  const std::optional<FileSecurity> review = securityOfFile("REVIEW.CED");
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

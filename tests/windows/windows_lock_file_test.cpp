// The database lock of the Windows layer as the core takes it: a lock file
// published whole and locked, opened and tried by the next run, replaced
// under its lock, and judged by its owner and DACL when found in place.
// Wine renames over no file another handle has open and keeps no DACL
// given where its prefix's file system takes no extended attributes; the
// cases that need either are skipped there with the reason, after what can
// be seen has been checked.
#include "platform/windows/windows_lock_file.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/system_error.h"
#include "platform/windows/windows_file_system.h"
#include "platform/windows/windows_text.h"
#include "windows_dacl_fixture.h"

namespace cesort::platform {
namespace {

const std::string LockName = "CE-SORT.LCK";
const std::string DraftName = "CE-SORT.LKN";
const std::string GuardName = "REVIEW.CED";

// The failure of an operation: its errno value and its text; 0 when it did
// not fail.
struct Failure {
  int error = 0;
  std::string text;
};

Failure failureOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const std::system_error& error) {
    return {errnoOf(error), error.what()};
  }
  return {};
}

class WindowsLockFileTest : public WindowsDaclFixture {
 protected:
  FileHandle publish(bool replace) {
    return fs_.publishLockFile(LockName, DraftName, GuardName, replace);
  }

  // A second handle of the lock file, as the next run opens it.
  FileHandle openAgain() {
    const std::optional<FileHandle> file = fs_.openLockFile(LockName);
    EXPECT_TRUE(file);
    return file.value_or(-1);
  }

  void makeDirectory(const std::string& name) const {
    ASSERT_NE(::CreateDirectoryW(pathOf(name).c_str(), nullptr), 0);
  }

  // Takes away the file or the directory under name, for the next case.
  void clear(const std::string& name) {
    const std::optional<FileStatus> status = fs_.statusOf(name);
    if (status && !status->regular()) {
      ASSERT_NE(::RemoveDirectoryW(pathOf(name).c_str()), 0);
    } else {
      fs_.remove(name);
    }
  }

  // Whether a file can be renamed here over one another handle has open,
  // as the rename with POSIX semantics does (Windows 10 on NTFS; not Wine).
  bool renamesOverOpenFiles() {
    write("OPEN.TMP", "open");
    write("NEW.TMP", "new");
    const HANDLE open = ::CreateFileW(pathOf("OPEN.TMP").c_str(), GENERIC_READ, ShareAll, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const HANDLE renamed = ::CreateFileW(pathOf("NEW.TMP").c_str(), DELETE, ShareAll, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const std::wstring target = pathOf("OPEN.TMP");
    const DWORD length = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::vector<BYTE> bytes(sizeof(FILE_RENAME_INFO) + length);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(bytes.data());
    rename->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    rename->FileNameLength = length;
    std::memcpy(rename->FileName, target.data(), length);
    const bool renames =
        ::SetFileInformationByHandle(renamed, static_cast<FILE_INFO_BY_HANDLE_CLASS>(22), rename,
                                     static_cast<DWORD>(bytes.size())) != 0;
    ::CloseHandle(renamed);
    ::CloseHandle(open);
    fs_.remove("OPEN.TMP");
    fs_.remove("NEW.TMP");
    return renames;
  }
};

TEST_F(WindowsLockFileTest, APublishedLockFileIsLockedAndCarriesItsDaclFromTheStart) {
  write(GuardName, "reviews");
  const bool daclKept = giveDacl(GuardName, readableByAll());
  const FileHandle lock = publish(false);
  // Read while the publisher still holds it, before anything else is done.
  const std::optional<FileSecurity> security = securityOfFile(LockName);
  EXPECT_EQ(fs_.statusOf(DraftName), std::nullopt);
  const FileHandle next = openAgain();
  EXPECT_TRUE(sameFile(fs_.status(next), fs_.status(lock)));
  EXPECT_EQ(fs_.tryLock(next), LockTry::Held);
  fs_.close(next);
  fs_.close(lock);
  if (!daclKept) {
    GTEST_SKIP() << "a DACL given is not kept here, so the lock file's cannot be read back";
  }
  // One entry, the user's: everyone, who may only read REVIEW.CED, has none.
  ASSERT_TRUE(security && security->dacl != nullptr);
  ASSERT_EQ(security->dacl->AceCount, 1U);
  void* entry = nullptr;
  ASSERT_NE(::GetAce(security->dacl, 0, &entry), 0);
  const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_NE(::EqualSid(reinterpret_cast<PSID>(const_cast<DWORD*>(&allowed->SidStart)), userSid()),
            0);
}

TEST_F(WindowsLockFileTest, TheLockIsTakenOnceItsHolderClosesIt) {
  write(GuardName, "reviews");
  const FileHandle holder = publish(false);
  const FileHandle next = openAgain();
  EXPECT_EQ(fs_.tryLock(next), LockTry::Held);
  fs_.close(holder);
  EXPECT_EQ(fs_.tryLock(next), LockTry::Taken);
  const FileHandle third = openAgain();
  EXPECT_EQ(fs_.tryLock(third), LockTry::Held);
  fs_.close(third);
  fs_.close(next);
}

// A publication that cannot be made fails as the lock's and leaves what
// stands under both names as it was.
TEST_F(WindowsLockFileTest, APublicationThatFailsLeavesWhatStandsUnderTheNames) {
  struct Case {
    const char* what;
    bool replace;
    std::function<void()> make;
    int error;
    std::string failing;  // the name the failure names
  };
  const std::vector<Case> cases = {
      {"a lock file in place", false, [this] { write(LockName, "old"); }, EEXIST, LockName},
      {"a directory in place", false, [this] { makeDirectory(LockName); }, EEXIST, LockName},
      {"a directory in place of the lock file to replace", true,
       [this] { makeDirectory(LockName); }, EISDIR, LockName},
      {"a draft left beside the lock file to replace", true,
       [this] {
         write(LockName, "old");
         write(DraftName, "draft");
       },
       EEXIST, DraftName},
  };
  write(GuardName, "reviews");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    const std::optional<FileStatus> lockBefore = fs_.statusOf(LockName);
    const std::optional<FileStatus> draftBefore = fs_.statusOf(DraftName);
    const Failure failure = failureOf([&] { publish(c.replace); });
    EXPECT_EQ(failure.error, c.error);
    EXPECT_TRUE(failure.text.starts_with("failed to lock " + c.failing + ":")) << failure.text;
    EXPECT_EQ(fs_.statusOf(LockName), lockBefore);
    EXPECT_EQ(fs_.statusOf(DraftName), draftBefore);
    clear(DraftName);
    clear(LockName);
  }
}

TEST_F(WindowsLockFileTest, ReplacingTakesThePlaceOfTheLockFileItsCallerHolds) {
  write(GuardName, "reviews");
  const FileHandle old = publish(false);
  const FileStatus oldStatus = fs_.status(old);
  std::optional<FileHandle> fresh;
  const Failure failure = failureOf([&] { fresh = publish(true); });
  if (failure.error != 0 && !renamesOverOpenFiles()) {
    // The old lock file stays, still held, and the draft is gone again.
    EXPECT_EQ(failure.error, EACCES);
    EXPECT_TRUE(sameFile(*fs_.statusOf(LockName), oldStatus));
    EXPECT_EQ(fs_.statusOf(DraftName), std::nullopt);
    fs_.close(old);
    GTEST_SKIP() << "no file another handle has open can be renamed over here (Wine has no "
                    "rename with POSIX semantics)";
  }
  ASSERT_EQ(failure.error, 0) << failure.text;
  EXPECT_TRUE(sameFile(*fs_.statusOf(LockName), fs_.status(*fresh)));
  EXPECT_FALSE(sameFile(oldStatus, fs_.status(*fresh)));
  EXPECT_EQ(fs_.statusOf(DraftName), std::nullopt);
  // The next run finds the new one, held by its publisher alone.
  fs_.close(old);
  const FileHandle next = openAgain();
  EXPECT_EQ(fs_.tryLock(next), LockTry::Held);
  fs_.close(*fresh);
  EXPECT_EQ(fs_.tryLock(next), LockTry::Taken);
  fs_.close(next);
}

// Where no handle has the old one open, even a rename without POSIX
// semantics takes its place.
TEST_F(WindowsLockFileTest, ReplacingALockFileNobodyHasOpenPutsTheNewOneInPlace) {
  write(GuardName, "reviews");
  const FileHandle old = publish(false);
  const FileStatus oldStatus = fs_.status(old);
  fs_.close(old);
  const FileHandle fresh = publish(true);
  EXPECT_TRUE(sameFile(*fs_.statusOf(LockName), fs_.status(fresh)));
  EXPECT_FALSE(sameFile(oldStatus, fs_.status(fresh)));
  EXPECT_EQ(fs_.statusOf(DraftName), std::nullopt);
  const FileHandle next = openAgain();
  EXPECT_EQ(fs_.tryLock(next), LockTry::Held);
  fs_.close(next);
  fs_.close(fresh);
}

TEST_F(WindowsLockFileTest, OpeningTheLockFileFindsNoneOrRefusesWhatIsNoRegularFile) {
  struct Case {
    const char* what;
    std::string name;
    std::function<void()> make;
    bool opens;
    int error;
  };
  const std::vector<Case> cases = {
      {"nothing under the name", LockName, [] {}, false, 0},
      {"a lock file", LockName, [this] { write(LockName, ""); }, true, 0},
      {"a directory", LockName, [this] { makeDirectory(LockName); }, false, EISDIR},
      {"a device name", "NUL", [] {}, false, EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    std::optional<FileHandle> opened;
    const Failure failure = failureOf([&] { opened = fs_.openLockFile(c.name); });
    EXPECT_EQ(failure.error, c.error);
    if (c.error != 0) {
      EXPECT_TRUE(failure.text.starts_with("failed to open " + c.name + ":")) << failure.text;
    }
    EXPECT_EQ(opened.has_value(), c.opens);
    if (opened) fs_.close(*opened);
    clear(LockName);
  }
}

// What runs everywhere: the user's own lock file, made for the guard or
// with the guard gone, and a name that no longer names the file judged.
TEST_F(WindowsLockFileTest, ALockFileTheUserMadeFits) {
  write(GuardName, "reviews");
  const FileHandle lock = publish(false);
  const FileStatus status = fs_.status(lock);
  fs_.close(lock);
  const LockFileJudgement made = fs_.judgeLockFile(LockName, status, GuardName);
  EXPECT_EQ(made.fit, LockFileFit::Fits);
  EXPECT_NE(made.owner.find(utf8Text(userText())), std::string::npos) << made.owner;
  EXPECT_EQ(fs_.judgeLockFile(LockName, status, "MISSING.CED").fit, LockFileFit::Fits);
  // A status of another file than the name names is none to judge by.
  EXPECT_EQ(fs_.judgeLockFile(LockName, *fs_.statusOf(GuardName), GuardName).fit,
            LockFileFit::Foreign);
}

TEST_F(WindowsLockFileTest, ALockFileIsJudgedByWhoItLetsWriteAgainstTheGuard) {
  struct Case {
    const char* what;
    std::wstring guard;
    std::wstring lock;
    LockFileFit fit;
  };
  const std::wstring user = userText();
  const std::vector<Case> cases = {
      {"the guard's writers and nobody else", readableByAll(), L"D:P(A;;FA;;;" + user + L")",
       LockFileFit::Fits},
      {"anyone may write it", readableByAll(), writableByAll(), LockFileFit::Foreign},
      {"a writer of the guard left out", L"D:P(A;;FA;;;" + user + L")(A;;FA;;;BA)",
       L"D:P(A;;FA;;;" + user + L")", LockFileFit::Stale},
  };
  write(GuardName, "reviews");
  write(LockName, "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!giveDacl(GuardName, c.guard) || !giveDacl(LockName, c.lock)) {
      GTEST_SKIP() << "a DACL given is not kept here, so no lock file open to more or fewer "
                      "can be made";
    }
    EXPECT_EQ(fs_.judgeLockFile(LockName, *fs_.statusOf(LockName), GuardName).fit, c.fit);
  }
}

}  // namespace
}  // namespace cesort::platform

// What the Windows file system does that the contract cannot say for every
// file system: device names, a file held open by another process, names
// with letters outside ASCII, write access found out by trying (and not
// refused by another's open without sharing), owners it has none of, and
// the reparse points Wine cannot make.
#include "platform/windows/windows_file_system.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/system_error.h"
#include "platform/windows/windows_text.h"
#include "windows_directory_fixture.h"

namespace cesort::platform {
namespace {

class WindowsFileSystemTest : public WindowsDirectoryFixture {
 protected:
  // Opens the file as another process holding it would: reading and
  // writing shared, its deletion and renaming not.
  HANDLE holdWithoutDeletion(const std::string& name) const {
    return ::CreateFileW(pathOf(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
};

int errorOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const std::system_error& error) {
    return errnoOf(error);
  }
  return 0;
}

TEST_F(WindowsFileSystemTest, DeviceNamesAreRefusedAsDevicesAndNeverOpened) {
  for (const std::string name : {"NUL", "nul.ced", "CON.TMP", "COM1", "LPT9.BAK", "AUX"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(errorOf([&] { fs_.openOrCreate(name); }), EINVAL);
    EXPECT_EQ(errorOf([&] { fs_.createEmpty(name); }), EINVAL);
    EXPECT_EQ(errorOf([&] { fs_.remove(name); }), EINVAL);
    EXPECT_FALSE(fs_.statusOf(name)->regular());
  }
  // Names that only begin like one are files like any other.
  for (const std::string name : {"COM0", "CONSOLE.CED", "NULL"}) {
    SCOPED_TRACE(name);
    write(name, "x");
    EXPECT_TRUE(fs_.statusOf(name)->regular());
  }
}

// A rename onto a file another process holds open without sharing its
// deletion is refused as POSIX refuses a rename it may not make (EACCES),
// after a short wait, and changes nothing; once the file is let go it goes
// through.
TEST_F(WindowsFileSystemTest, AFileHeldOpenByAnotherProcessIsNotReplacedUntilLetGo) {
  write("REVIEW.CED", "old");
  write("REVIEW.TMP", "new");
  const HANDLE held = holdWithoutDeletion("REVIEW.CED");
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(errorOf([&] { fs_.replace("REVIEW.TMP", "REVIEW.CED"); }), EACCES);
  ::CloseHandle(held);
  const FileHandle old = fs_.openOrCreate("REVIEW.CED");
  EXPECT_EQ(fs_.size(old), 3U);
  fs_.close(old);
  fs_.replace("REVIEW.TMP", "REVIEW.CED");
  EXPECT_EQ(fs_.statusOf("REVIEW.TMP"), std::nullopt);
  EXPECT_EQ(fs_.statusOf("REVIEW.CED")->size, 3U);
}

// Names arrive as UTF-8 and are the same names to every call.
TEST_F(WindowsFileSystemTest, NamesBeyondAsciiAreKeptWhole) {
  const std::string name =
      "\xC3\x9C"
      "BER-\xE2\x82\xAC.CED";  // "ÜBER-€.CED"
  write(name, "bytes");
  EXPECT_NE(::GetFileAttributesW((directory_.path() / L"\u00DCBER-\u20AC.CED").c_str()),
            INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(fs_.statusOf(name)->size, 5U);
  EXPECT_TRUE(fs_.remove(name));
}

TEST_F(WindowsFileSystemTest, WriteAccessIsFoundOutByTryingAndChangesNothing) {
  write("REVIEW.CED", "reviews");
  EXPECT_EQ(fs_.writeRefusal("REVIEW.CED"), 0);
  EXPECT_EQ(fs_.writeRefusal("."), 0);
  EXPECT_EQ(fs_.writeRefusal("MISSING.CED"), ENOENT);
  ASSERT_NE(::SetFileAttributesW(pathOf("REVIEW.CED").c_str(), FILE_ATTRIBUTE_READONLY), 0);
  EXPECT_EQ(fs_.statusOf("REVIEW.CED")->mode, 0444U);
  const HANDLE probe = ::CreateFileW(pathOf("REVIEW.CED").c_str(), GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    // Wine run by root: the read-only attribute is the missing write bits,
    // which root's opens pass over.
    ::CloseHandle(probe);
    EXPECT_TRUE(fs_.remove("REVIEW.CED"));
    GTEST_SKIP() << "a read-only file opens for writing here (Wine run by root)";
  }
  EXPECT_EQ(fs_.writeRefusal("REVIEW.CED"), EACCES);
  // A read-only REVIEW.CED is one the run may not write: no lock is taken.
  EXPECT_EQ(fs_.statusOf("CE-SORT.LCK"), std::nullopt);
  // Removed as POSIX removes a file without write bits.
  EXPECT_TRUE(fs_.remove("REVIEW.CED"));
}

// Windows weighs the user's rights before the sharing of other opens: an
// open refused for want of sharing is one the user may make.
TEST_F(WindowsFileSystemTest, AFileHeldOpenWithoutSharingIsNoRefusalOfTheRightToWriteIt) {
  write("REVIEW.CED", "reviews");
  const HANDLE held = ::CreateFileW(pathOf("REVIEW.CED").c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(errorOf([&] { fs_.openOrCreate("REVIEW.CED"); }), EACCES);
  EXPECT_EQ(fs_.writeRefusal("REVIEW.CED"), 0);
  ::CloseHandle(held);
}

TEST_F(WindowsFileSystemTest, OwnersAreNoneToChangeAndTheUserIsZero) {
  write("REVIEW.CED", "reviews");
  const FileHandle file = fs_.openOrCreate("REVIEW.CED");
  const FileStatus status = fs_.status(file);
  EXPECT_EQ(status.owner, 0U);
  EXPECT_EQ(status.group, 0U);
  EXPECT_EQ(fs_.ownerRights().user, 0U);
  EXPECT_EQ(errorOf([&] { fs_.setOwner(file, 0, 0); }), 0);
  EXPECT_EQ(errorOf([&] { fs_.setOwner(file, 1000, 1000); }), EOPNOTSUPP);
  fs_.close(file);
}

// The questions a plan asks: a fresh folder may be listed, traversed and
// written, and is never refused its flush; a new file is 0666 whatever is
// asked for; no other owner can be given, any file's attribute set; a name
// may be taken out of the folder except while another process holds its
// file open without sharing its deletion.
TEST_F(WindowsFileSystemTest, TheRightsAPlanAsksForAreFoundOutByOpening) {
  EXPECT_EQ(fs_.directoryRights(), (DirectoryRights{true, true, true, 0}));
  EXPECT_EQ(fs_.modeOfNewFile(0600), 0666U);
  EXPECT_EQ(fs_.modeOfNewFile(0666), 0666U);
  EXPECT_EQ(fs_.ownerRights(), (OwnerRights{0, false, true}));
  write("REVIEW.CED", "reviews");
  EXPECT_EQ(fs_.removalRefusal("REVIEW.CED"), 0);
  EXPECT_EQ(fs_.removalRefusal("MISSING.CED"), 0);
  const HANDLE held = holdWithoutDeletion("REVIEW.CED");
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(fs_.removalRefusal("REVIEW.CED"), EACCES);
  ::CloseHandle(held);
  EXPECT_EQ(fs_.removalRefusal("REVIEW.CED"), 0);
  EXPECT_TRUE(fs_.statusOf("REVIEW.CED").has_value()) << "the question removed the file";
}

// A read-only file's name may be taken out (remove passes over the
// attribute, as POSIX removes a file without write bits), but MoveFileEx
// puts no file in its place: replaceRefusal says so before a rename tries.
TEST_F(WindowsFileSystemTest, AReadOnlyFileIsRemovedButNotRenamedOver) {
  write("REVIEW.BAK", "older");
  write("CE-SORT.BK1", "newer");
  EXPECT_EQ(fs_.replaceRefusal("REVIEW.BAK"), 0);
  ASSERT_NE(::SetFileAttributesW(pathOf("REVIEW.BAK").c_str(), FILE_ATTRIBUTE_READONLY), 0);
  EXPECT_EQ(fs_.removalRefusal("REVIEW.BAK"), 0);
  EXPECT_EQ(fs_.replaceRefusal("REVIEW.BAK"), EACCES);
  EXPECT_EQ(fs_.replaceRefusal("MISSING.BAK"), 0);
  bool renamed = false;
  try {
    fs_.replace("CE-SORT.BK1", "REVIEW.BAK");
    renamed = true;
  } catch (const std::system_error& error) {
    EXPECT_EQ(errnoOf(error), EACCES);
  }
  if (renamed) {
    // Wine run by root: the read-only attribute is the missing write bits,
    // which root's renames pass over.
    GTEST_SKIP() << "a read-only file is renamed over here (Wine run by root)";
  }
  EXPECT_TRUE(fs_.remove("REVIEW.BAK"));
  EXPECT_EQ(fs_.replaceRefusal("REVIEW.BAK"), 0);
}

TEST_F(WindowsFileSystemTest, ANameInOtherCaseIsFound) {
  write("review.ced", "r");
  write("Review.Ced", "r");
  write("INDEX.CED", "i");
  // A case-insensitive directory has one file for both names above.
  const std::optional<std::string> found = fs_.nameInOtherCase("REVIEW.CED");
  ASSERT_TRUE(found);
  EXPECT_TRUE(*found == "review.ced" || *found == "Review.Ced") << *found;
  EXPECT_EQ(fs_.nameInOtherCase("INDEX.CED"), std::nullopt);
  EXPECT_EQ(fs_.nameInOtherCase("TITLE.CED"), std::nullopt);
}

// A symbolic link or a junction is refused like a link on POSIX; Wine makes
// neither.
TEST_F(WindowsFileSystemTest, AReparsePointIsRefusedAsALink) {
  if (!RealBackend::symbolicLinksMade()) {
    GTEST_SKIP() << "no reparse point can be made here: Wine's CreateSymbolicLinkW answers TRUE "
                    "and makes nothing";
  }
  write("TARGET.DAT", "target");
  ASSERT_NE(::CreateSymbolicLinkW(pathOf("LINK.CED").c_str(), pathOf("TARGET.DAT").c_str(),
                                  SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE),
            0);
  EXPECT_EQ(errorOf([&] { fs_.openOrCreate("LINK.CED"); }), ELOOP);
  EXPECT_TRUE(fs_.remove("LINK.CED"));
  EXPECT_EQ(fs_.statusOf("TARGET.DAT")->size, 6U);
}

}  // namespace
}  // namespace cesort::platform

// The real program after a run was killed at one of its renames, on the file
// systems it meets (ext4, tmpfs, FAT through FUSE): a database file edited in
// place with its modification time put back (touch -r), or put in place of
// its own file by a copy that gets the work file's freed inode number (rm;
// cp; mv). The edit is never finished over, the copy never taken for the
// renamed work file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/file_names.h"
#include "support/database_oracle.h"
#include "support/file_lists.h"
#include "support/process_probe.h"
#include "support/run_program.h"
#include "support/temp_directory.h"

namespace cesort::e2e {
namespace {

using testing::DirectoryImage;
using testing::logRecord;

enum class Place { Ext4, Tmpfs, Fat };

std::string nameOf(Place place) {
  switch (place) {
    case Place::Ext4:
      return "Ext4";
    case Place::Tmpfs:
      return "Tmpfs";
    case Place::Fat:
      return "FatThroughFuse";
  }
  return "";
}

DirectoryImage database() {
  DirectoryImage image =
      testing::database({"Mango", "Kiwi", "", "Apple", "Zucchini", "Banana", "Fig"});
  std::string latest;
  for (int n : {3, 1, 7}) latest += testing::slot("entry", testing::entryNumber(n));
  image["LATEST.CED"] = latest;
  return image;
}

// The files written as plain files: FAT through FUSE has no permission bits
// to set.
void writeFiles(const std::filesystem::path& dir, const DirectoryImage& image) {
  for (const auto& [name, bytes] : image) {
    std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << bytes;
  }
}

testing::ProgramResult shell(const std::string& command, const std::filesystem::path& dir) {
  return testing::runProgram("/bin/sh", {"-c", command}, dir);
}

class FileIdentityTest : public ::testing::TestWithParam<Place> {
 protected:
  void SetUp() override {
    if (const auto why = testing::straceUnavailable()) GTEST_SKIP() << *why;
    switch (GetParam()) {
      case Place::Ext4:
        dir_ = scratch_.path() / "db";
        break;
      case Place::Tmpfs: {
        std::string pattern = "/dev/shm/ce-sort-identity-XXXXXX";
        if (access("/dev/shm", W_OK) != 0 || mkdtemp(pattern.data()) == nullptr) {
          GTEST_SKIP() << "/dev/shm cannot be written";
        }
        shm_ = pattern;
        dir_ = *shm_ / "db";
        break;
      }
      case Place::Fat: {
        if (access("/usr/bin/fusefat", X_OK) != 0 || access("/sbin/mkfs.fat", X_OK) != 0) {
          GTEST_SKIP() << "fusefat or mkfs.fat is not installed";
        }
        if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "/dev/fuse is not usable";
        const testing::ProgramResult made = shell(
            "truncate -s 8M fat.img && /sbin/mkfs.fat fat.img >/dev/null && mkdir mnt && "
            "/usr/bin/fusefat -o rw+ fat.img mnt",
            scratch_.path());
        if (made.exitStatus != 0) GTEST_SKIP() << "FAT cannot be mounted here: " << made.err;
        mounted_ = true;
        // A file system with no bits to give and no hard links: the run
        // works there all the same.
        const std::filesystem::path probe = scratch_.path() / "mnt" / "probe";
        std::filesystem::create_directory(probe);
        writeFiles(probe, database());
        const testing::ProgramResult tried = testing::runProgram(CE_SORT_BINARY, {"-v"}, probe);
        ASSERT_EQ(tried.exitStatus, 0) << tried.err;
        EXPECT_FALSE(std::filesystem::exists(probe / "CE-SORT.LKN"));
        dir_ = scratch_.path() / "mnt" / "db";
        break;
      }
    }
    std::filesystem::create_directory(dir_);
    writeFiles(dir_, database());
  }

  void TearDown() override {
    if (mounted_) shell("fusermount -u mnt", scratch_.path());
    if (shm_) std::filesystem::remove_all(*shm_);
  }

  // A run killed at its nth rename: the commit record and the work files
  // left, n - 1 files renamed. The call is kept from being made (a FUSE file
  // system finishes a request whose caller was killed in it); the lock's
  // renameat2 (FAT: a rename that does not replace) is not counted.
  void killAtRename(int nth) {
    const testing::ProgramResult cut = testing::runProgram(
        testing::StracePath,
        {"-f", "-qq", "-o", "/dev/null", "-e", "trace=renameat,rename,renameat2", "-e",
         "inject=renameat,rename:error=EIO:signal=SIGKILL:when=" + std::to_string(nth), "--",
         CE_SORT_BINARY},
        dir_, testing::tracedEnvironment());
    ASSERT_NE(cut.exitStatus, 0);
    ASSERT_TRUE(std::filesystem::exists(dir_ / "CE-SORT.CMT"));
  }

  // The database as it stands, without the killed run's lock file, which
  // the next run takes.
  DirectoryImage found() const {
    DirectoryImage image = testing::readDirectory(dir_);
    image.erase(std::string(base::LockFileName));
    return image;
  }

  testing::ProgramResult run() const { return testing::runProgram(CE_SORT_BINARY, {"-v"}, dir_); }

  testing::TempDirectory scratch_;
  std::optional<std::filesystem::path> shm_;
  bool mounted_ = false;
  std::filesystem::path dir_;
};

// Killed at the first or the second rename, then INDEX.CED, not yet
// renamed, edited in place at its length and its modification time put back
// with touch -r: before any rename the commit is given up and the edit
// sorted in; after one, the run fails with 13 and changes nothing.
TEST_P(FileIdentityTest, AnEditWithItsTimePutBackIsKept) {
  for (const int nth : {1, 2}) {
    SCOPED_TRACE("killed at rename " + std::to_string(nth));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directory(dir_);
    writeFiles(dir_, database());
    killAtRename(nth);
    ASSERT_EQ(shell("touch -r INDEX.CED ../index.time && printf Z | dd of=INDEX.CED bs=1 "
                    "conv=notrunc status=none && touch -r ../index.time INDEX.CED",
                    dir_)
                  .exitStatus,
              0);
    DirectoryImage edited = found();
    ASSERT_EQ(edited.at("INDEX.CED")[0], 'Z');

    const testing::ProgramResult result = run();
    if (nth == 1) {
      EXPECT_EQ(result.exitStatus, 0) << result.err;
      EXPECT_NE(result.out.find("abandoned an interrupted replacement: INDEX.CED changed since"),
                std::string::npos)
          << result.out;
      for (const std::string& name : testing::TransientFiles) edited.erase(name);
      EXPECT_EQ(testing::describeDifference(testing::expectedAfterRun(edited), found()), "");
    } else {
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_NE(result.err.find("Error 13 in line 845: INDEX.CED changed since"), std::string::npos)
          << result.err;
      edited["CE-SORT.ERR"] += logRecord(13, 845);
      EXPECT_EQ(testing::describeDifference(edited, found()), "");
    }
    EXPECT_EQ(result.out.find("finished an interrupted replacement"), std::string::npos);
  }
}

// Killed at the first rename, then REVIEW.TMP taken away and a copy of
// REVIEW.CED put in its place (on ext4 it gets REVIEW.TMP's inode number):
// never taken for the renamed REVIEW.TMP, the commit is never finished.
// Where identities last, the new file is no file the record knows: 13,
// nothing changed. Where they do not (FAT), the copy's bytes are the old
// REVIEW.CED's, so nothing was renamed: the commit is given up and the
// database, as it stands, sorted.
TEST_P(FileIdentityTest, ACopyUnderAFreedInodeNumberIsNoRenamedWorkFile) {
  killAtRename(1);
  ASSERT_EQ(shell("rm REVIEW.TMP && cp REVIEW.CED R.new && mv R.new REVIEW.CED", dir_).exitStatus,
            0);
  DirectoryImage expected = found();
  const testing::ProgramResult result = run();
  EXPECT_EQ(result.out.find("finished an interrupted replacement"), std::string::npos);
  if (GetParam() == Place::Fat) {
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.out.find("abandoned an interrupted replacement: REVIEW.TMP is missing"),
              std::string::npos)
        << result.out;
    for (const std::string& name : testing::TransientFiles) expected.erase(name);
    EXPECT_EQ(testing::describeDifference(testing::expectedAfterRun(expected), found()), "");
    return;
  }
  EXPECT_EQ(result.exitStatus, 1) << result.out;
  EXPECT_NE(result.err.find("Error 13 in line 845: REVIEW.CED changed since the replacement began"),
            std::string::npos)
      << result.err;
  expected["CE-SORT.ERR"] += logRecord(13, 845);
  EXPECT_EQ(testing::describeDifference(expected, found()), "");
}

INSTANTIATE_TEST_SUITE_P(Places, FileIdentityTest,
                         ::testing::Values(Place::Ext4, Place::Tmpfs, Place::Fat),
                         [](const ::testing::TestParamInfo<Place>& place) {
                           return nameOf(place.param);
                         });

}  // namespace
}  // namespace cesort::e2e

// The owner, group and permission bits of the database files survive a
// sort: run as root on another user's files, each new file is theirs, as the
// old one was; run by a user who may not give a new file the old group, the
// run fails before anything is replaced.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/database_oracle.h"
#include "support/file_lists.h"
#include "support/run_program.h"
#include "support/temp_directory.h"

namespace cesort::e2e {
namespace {

using testing::DirectoryImage;
using testing::logRecord;

constexpr const char* Setpriv = "/usr/bin/setpriv";
constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;
using testing::DatabaseFiles;

DirectoryImage unsorted() {
  DirectoryImage image = testing::database({"Delta", "", "Alpha", "Charlie"});
  image["LATEST.CED"] = testing::slot("newest", testing::entryNumber(4));
  return image;
}

struct stat statusOf(const std::filesystem::path& file) {
  struct stat status {};
  EXPECT_EQ(lstat(file.c_str(), &status), 0) << file;
  return status;
}

class OwnershipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users";
  }

  void give(const std::string& name, uid_t owner, gid_t group, unsigned mode) {
    const std::filesystem::path file = directory_.path() / name;
    ASSERT_EQ(chown(file.c_str(), owner, group), 0);
    ASSERT_EQ(chmod(file.c_str(), mode), 0);
  }

  testing::TempDirectory directory_;
};

TEST_F(OwnershipTest, RootSortsAnotherUsersFilesAndTheyStayTheirs) {
  const DirectoryImage before = unsorted();
  testing::writeDirectory(directory_.path(), before);
  struct Owned {
    uid_t owner;
    gid_t group;
    unsigned mode;
  };
  const std::vector<Owned> owned = {
      {Nobody, NoGroup, 0640}, {Nobody, 0, 0600}, {0, NoGroup, 0664}, {Nobody, NoGroup, 0444}};
  for (std::size_t i = 0; i < DatabaseFiles.size(); ++i) {
    give(DatabaseFiles[i], owned[i].owner, owned[i].group, owned[i].mode);
  }
  const testing::ProgramResult result = testing::runProgram(CE_SORT_BINARY, {}, directory_.path());
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(testing::describeDifference(testing::expectedAfterRun(before),
                                        testing::readDirectory(directory_.path())),
            "");
  for (std::size_t i = 0; i < DatabaseFiles.size(); ++i) {
    SCOPED_TRACE(DatabaseFiles[i]);
    const struct stat status = statusOf(directory_.path() / DatabaseFiles[i]);
    EXPECT_EQ(status.st_uid, owned[i].owner);
    EXPECT_EQ(status.st_gid, owned[i].group);
    EXPECT_EQ(status.st_mode & 07777, owned[i].mode);
  }
}

TEST_F(OwnershipTest, AGroupTheUserMayNotGiveFailsTheRunBeforeAnythingIsReplaced) {
  if (access(Setpriv, X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  ASSERT_EQ(chown(directory_.path().c_str(), Nobody, NoGroup), 0);
  DirectoryImage before = unsorted();
  testing::writeDirectory(directory_.path(), before);
  for (const std::string& name : DatabaseFiles) give(name, Nobody, NoGroup, 0644);
  // The user's own file, but of a group the user is not in.
  give("TITLE.CED", Nobody, 0, 0644);
  const testing::ProgramResult result = testing::runProgram(
      Setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", "--", CE_SORT_BINARY},
      directory_.path());
  EXPECT_EQ(result.exitStatus, 1);
  before["CE-SORT.ERR"] = logRecord(15, 881);
  EXPECT_EQ(testing::describeDifference(before, testing::readDirectory(directory_.path())), "");
  EXPECT_EQ(statusOf(directory_.path() / "TITLE.CED").st_gid, 0u);
}

}  // namespace
}  // namespace cesort::e2e

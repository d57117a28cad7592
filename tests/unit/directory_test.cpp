// The operations on names of the database directory.
#include "records/directory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/run_failure.h"
#include "records/open_files.h"
#include "support/failure_of.h"
#include "support/memory_file_system.h"

namespace cesort::records {
namespace {

using base::FailureCode;
using platform::FileOperation;
using testing::failureOf;
using testing::MemoryFileSystem;

// The order of the members matters: openFiles and directory are built from fs, so it must be
// declared first, which also makes it the last to be destroyed.
class DirectoryTest : public ::testing::Test {
 protected:
  MemoryFileSystem fs;
  OpenFiles openFiles{fs};
  Directory directory{fs, openFiles};
};

TEST_F(DirectoryTest, OpenCreatesAnEmptyFileThatStaysAndCreateEmptiesOne) {
  directory.open("NEW.DAT");
  // Files are closed before their content is looked at, so the result does not depend on what an
  // open file may still hold back.
  openFiles.closeAll();
  EXPECT_EQ(fs.file("NEW.DAT"), "");

  fs.setFile("OLD.DAT", std::string(40, 'o'));
  directory.open("OLD.DAT");
  openFiles.closeAll();
  EXPECT_EQ(fs.file("OLD.DAT")->size(), 40u) << "open keeps what a file holds";

  directory.create("OLD.DAT");
  openFiles.closeAll();
  EXPECT_EQ(fs.file("OLD.DAT"), "");

  // A missing file gives nullptr or nullopt, not a failure, and openExisting must not create it as
  // open would.
  EXPECT_EQ(directory.openExisting("MISSING.DAT"), nullptr);
  EXPECT_FALSE(fs.exists("MISSING.DAT"));
  EXPECT_EQ(directory.statusOf("MISSING.DAT"), std::nullopt);
}

TEST_F(DirectoryTest, RemovingAMissingFileIsNoFailure) {
  directory.remove("NOTHERE.DAT");
  fs.setFile("HERE.DAT", "x");
  directory.remove("HERE.DAT");
  EXPECT_FALSE(fs.exists("HERE.DAT"));
}

// Where the file system has no hard links, link says so instead of failing;
// any other error of a link is a failure.
TEST_F(DirectoryTest, ALinkWithoutHardLinksIsRefusedQuietly) {
  fs.setFile("A.DAT", "a");
  EXPECT_TRUE(directory.link("A.DAT", "B.DAT"));
  EXPECT_EQ(fs.file("B.DAT"), "a");

  // A second file system, so that turning off hard links leaves fs as it was.
  MemoryFileSystem plain;
  plain.withoutHardLinks();
  plain.setFile("A.DAT", "a");
  OpenFiles plainFiles(plain);
  Directory plainDirectory(plain, plainFiles);
  EXPECT_FALSE(plainDirectory.link("A.DAT", "B.DAT"));
  EXPECT_FALSE(plain.exists("B.DAT"));

  // The count includes the link from A.DAT to B.DAT made above on fs, so the next one fails; the
  // refused link on plain is not counted.
  fs.failOperation(FileOperation::Link, 2, EIO);  // the second link, below
  EXPECT_EQ(failureOf([&] { directory.link("A.DAT", "C.DAT"); }), FailureCode::OpenFailed);
}

// The names the run made, which the failure trap removes: each counts from
// the moment it is made, also when the look at the new file then fails;
// one that could not be made, or is gone again, does not.
TEST_F(DirectoryTest, ANameCountsAsMadeFromTheMomentItStands) {
  using Names = std::vector<std::string>;
  fs.setFile("A.DAT", "a");
  directory.create("MADE.DAT");
  EXPECT_TRUE(directory.link("A.DAT", "LINKED.DAT"));
  EXPECT_EQ(directory.createdNames(), (Names{"MADE.DAT", "LINKED.DAT"}));

  fs.failAfterCreation(fs.callCount() + 1, EIO);
  EXPECT_EQ(failureOf([&] { directory.create("LOOKED.DAT"); }), FailureCode::OpenFailed);
  EXPECT_TRUE(fs.exists("LOOKED.DAT"));
  EXPECT_EQ(directory.createdNames(), (Names{"MADE.DAT", "LINKED.DAT", "LOOKED.DAT"}));

  fs.failCall(fs.callCount() + 1, ENOSPC);
  EXPECT_EQ(failureOf([&] { directory.create("NEVER.DAT"); }), FailureCode::OpenFailed);
  fs.failCall(fs.callCount() + 1, EIO);
  EXPECT_EQ(failureOf([&] { directory.link("A.DAT", "NOLINK.DAT"); }), FailureCode::OpenFailed);
  openFiles.closeAll();
  directory.remove("MADE.DAT");
  directory.replace("LOOKED.DAT", "A.DAT");
  EXPECT_EQ(directory.createdNames(), (Names{"LINKED.DAT"}));
  EXPECT_EQ(fs.openHandleCount(), 0);
}

}  // namespace
}  // namespace cesort::records

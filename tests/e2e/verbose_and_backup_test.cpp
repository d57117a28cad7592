// What the real program says with -v after its run, and the backups it keeps
// with -b.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/sort_run_fixture.h"
#include "support/file_lists.h"
#include "support/named_case.h"

namespace cesort::e2e {
namespace {

using testing::DirectoryImage;

// Four reviews out of order, one blank-titled; a latest list naming a kept
// review, the dropped one and one that is none.
DirectoryImage withADrop() {
  // Sorted, the kept titles are Alpha, Charlie, Delta, so review 4 becomes number 2 and its slot
  // is re-pointed. Review 2 has the blank title and is dropped, so its slot is cleared. There is
  // no review 9 among four, and the expected line counts that slot as neither.
  DirectoryImage image = testing::database({"Delta", "", "Alpha", "Charlie"});
  image["LATEST.CED"] = testing::slot("kept", testing::entryNumber(4)) +
                        testing::slot("dropped", testing::entryNumber(2)) +
                        testing::slot("none", testing::entryNumber(9));
  return image;
}

struct VerboseCase : testing::NamedCase {
  // The files in place before the run; an empty image stands for a directory without a database.
  DirectoryImage directory;
  int exitStatus;
  std::string out;  // after the banner
  std::string err;
};

class VerboseTest : public ::testing::TestWithParam<VerboseCase> {};

TEST_P(VerboseTest, SaysWhatTheRunDidInOneLineAfterIt) {
  const VerboseCase& c = GetParam();
  const testing::TempDirectory directory;
  testing::writeDirectory(directory.path(), c.directory);
  const testing::ProgramResult result = runSort(directory, {"-v"});
  EXPECT_EQ(result.exitStatus, c.exitStatus);
  // Compared whole, so the line must come straight after the banner with nothing following it.
  EXPECT_EQ(result.out, std::string(testing::NonTerminalScreen) + c.out);
  EXPECT_EQ(result.err, c.err);
}

// The failing row puts its line on standard error and leaves only the banner on standard output.
// Its 5001 reviews are one more than a run can sort.
INSTANTIATE_TEST_SUITE_P(
    Runs, VerboseTest,
    ::testing::Values(
        VerboseCase{{"SortWithADrop"},
                    withADrop(),
                    0,
                    "sorted 3 reviews, 1 with a blank title dropped; latest list: 1 slot "
                    "re-pointed, 1 cleared\n",
                    ""},
        VerboseCase{{"InOrder"},
                    testing::database({"Alpha", "Bravo"}),
                    0,
                    "already in order: nothing written\n",
                    ""},
        VerboseCase{{"NoDatabase"}, {}, 0, "no database here: REVIEW.CED not found\n", ""},
        VerboseCase{
            {"AFailure"},
            testing::with(testing::database(std::vector<std::string>(5001, "T")), "LATEST.CED", ""),
            1,
            "",
            "Error 6 in line 860: 5001 reviews are more than the 5000 a run can sort\n"}),
    testing::caseName<VerboseCase>);

// A run whose rename of INDEX.TMP is refused leaves its committed
// replacement for the next run, which says it finished it.
TEST(VerboseTest, AFinishedReplacementIsSaid) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  const testing::TempDirectory directory;
  testing::writeDirectory(directory.path(), withADrop());
  // The injected EXDEV makes the rename fail without being carried out, and -P limits this to
  // calls that touch INDEX.CED, so the other files' renames go through. Both system calls are
  // named because the C library may use either. Leak detection is off as LeakSanitizer does not
  // work under ptrace.
  const testing::ProgramResult cut = testing::runProgram(
      "/usr/bin/strace",
      {"-f", "-qq", "-o", "/dev/null", "-P", "INDEX.CED", "-e", "trace=renameat,renameat2", "-e",
       "inject=renameat,renameat2:error=EXDEV", "--", CE_SORT_BINARY},
      directory.path(), {"ASAN_OPTIONS=detect_leaks=0"});
  // Status 1 is the failed run this test needs. Another status is taken to mean that strace could
  // not do its work, and the test is skipped.
  if (cut.exitStatus != 1) GTEST_SKIP() << "ptrace is not permitted: " << cut.err;
  // The commit record must have outlived the failure, for it is what lets the next run finish
  // instead of starting over.
  ASSERT_TRUE(directory.read("CE-SORT.CMT"));

  const testing::ProgramResult result = runSort(directory, {"-v"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out,
            std::string(testing::NonTerminalScreen) + "finished an interrupted replacement\n");
  DirectoryImage expected = testing::expectedAfterRun(withADrop());
  // The log record comes from the first run, the refused rename; the run that finishes the
  // replacement leaves it in place.
  expected["CE-SORT.ERR"] = testing::logRecord(9, 881);
  EXPECT_EQ(testing::describeDifference(expected, testing::readDirectory(directory.path())), "");
}

TEST(BackupTest, KeepsTheOldDatabaseAndASecondSortLeavesItAlone) {
  const testing::TempDirectory directory;
  const DirectoryImage before = withADrop();
  testing::writeDirectory(directory.path(), before);
  const testing::ProgramResult sorted = runSort(directory, {"--backup", "-v"});
  ASSERT_EQ(sorted.exitStatus, 0);
  EXPECT_EQ(sorted.out, std::string(testing::NonTerminalScreen) +
                            "sorted 3 reviews, 1 with a blank title dropped; latest list: 1 slot "
                            "re-pointed, 1 cleared; the old files kept as the .BAK set\n");
  DirectoryImage expected = testing::expectedAfterRun(before);
  for (std::size_t file = 0; file < testing::DatabaseFiles.size(); ++file) {
    // The two name lists run in parallel: the same index gives a file and its backup. The backup
    // must hold the bytes from before the sort.
    expected[testing::BackupFiles[file]] = before.at(testing::DatabaseFiles[file]);
  }
  EXPECT_EQ(testing::describeDifference(expected, testing::readDirectory(directory.path())), "");

  // Asks for a backup again, on a database now in order. Had this run made one, the .BAK files
  // would hold the sorted database and the original would be lost.
  ASSERT_EQ(runSort(directory, {"-b", "-v"}).out,
            std::string(testing::NonTerminalScreen) + "already in order: nothing written\n");
  EXPECT_EQ(testing::describeDifference(expected, testing::readDirectory(directory.path())), "");

  // Renamed back, the backups are the database before the sort.
  for (std::size_t file = 0; file < testing::DatabaseFiles.size(); ++file) {
    // The rename replaces the sorted file and takes the .BAK name away, so the comparison below
    // also shows that the run left no other file behind.
    std::filesystem::rename(directory.path() / testing::BackupFiles[file],
                            directory.path() / testing::DatabaseFiles[file]);
  }
  EXPECT_EQ(testing::describeDifference(before, testing::readDirectory(directory.path())), "");
}

}  // namespace
}  // namespace cesort::e2e

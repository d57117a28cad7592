// The opening of the database: the review count from the review file's
// length, the empty-database exit and what it leaves, the index and title
// files made when missing, the statuses taken, and the step of each failure.
#include "database/database_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "base/run_failure.h"
#include "base/step_number.h"
#include "records/directory.h"
#include "records/open_files.h"
#include "support/database_builders.h"
#include "support/memory_file_system.h"
#include "support/named_case.h"

namespace cesort::database {
namespace {

using base::FailureCode;
using base::StepNumber;
using platform::FileOperation;
using testing::DirectoryImage;
using testing::MemoryFileSystem;

// The base comes first in the braces, so each case opens with its name, followed by the members in
// the order declared here.
struct OpenCase : testing::NamedCase {
  DirectoryImage before;
  int count;
  // False both for a file that was never there and for an empty one that the opening removed. A
  // file too short for one review is still found, with a count of 0.
  bool reviewFileFound;
  DirectoryImage after;

  // GoogleTest finds this by argument lookup and prints the name in place of the bytes of both
  // directory images.
  friend void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }
};

class DatabaseFilesTest : public ::testing::TestWithParam<OpenCase> {
 protected:
  // The order of these members matters: the open files refer to the file system and the directory
  // refers to both, so each has to be built after what it uses and destroyed before it.
  MemoryFileSystem fs;
  records::OpenFiles openFiles{fs};
  records::Directory directory{fs, openFiles};
  base::CurrentStep step;
};

TEST_P(DatabaseFilesTest, CountsTheReviewsAndOpensTheFiles) {
  const OpenCase& c = GetParam();
  fs.setFiles(c.before);
  const DatabaseFiles database = openDatabaseFiles(directory, step);
  EXPECT_EQ(database.count, c.count);
  EXPECT_EQ(database.reviewFileFound, c.reviewFileFound);
  // Compares the whole directory, so a file made, removed or changed beyond what the case expects
  // is caught as well.
  EXPECT_EQ(fs.files(), c.after);
  // With no reviews there is nothing to work on: the handles stay empty, and the checks below,
  // which use them, do not apply.
  if (c.count == 0) {
    EXPECT_EQ(openFiles.count(), 0U) << "the empty-database exit closes every file";
    EXPECT_FALSE(database.review || database.index || database.title);
    return;
  }
  // The title file is opened last, so its step is the one left standing after a full opening.
  EXPECT_EQ(step.get(), StepNumber::OpenTitleFile);
  // Asserted rather than expected because the lines below dereference all three.
  ASSERT_TRUE(database.review && database.index && database.title);
  EXPECT_EQ(database.review->recordLength(), 1199);
  EXPECT_EQ(database.index->recordLength(), 12);
  EXPECT_EQ(database.title->recordLength(), 60);
  // The statuses handed back must match what the file system now holds, also for index and title
  // files that the opening has just made.
  EXPECT_EQ(fs.statusOf("REVIEW.CED"), database.reviewStatus);
  EXPECT_EQ(fs.statusOf("INDEX.CED"), database.indexStatus);
  EXPECT_EQ(fs.statusOf("TITLE.CED"), database.titleStatus);
  EXPECT_EQ(openFiles.count(), 3U);
}

// The titles are out of order on purpose: the opening counts and opens, and has to leave these
// bytes as they are.
const DirectoryImage ThreeReviews = testing::database({"C", "A", "B"});

// The count is the length over 1199, rounded to the nearest whole: 599 bytes give 0 and 600 give
// 1. Three reviews and 600 bytes are 4197 bytes, about 3.5004 reviews, and give 4. Rounding up
// changes only the count; the fragment stays in the file, and the index and title files are not
// lengthened to match.
INSTANTIATE_TEST_SUITE_P(
    Directories, DatabaseFilesTest,
    ::testing::Values(
        OpenCase{"NoReviewFileLeavesNone", {}, 0, false, {}},
        OpenCase{"AnEmptyReviewFileIsRemoved",
                 {{"REVIEW.CED", ""}, {"INDEX.CED", "i"}, {"TITLE.CED", "t"}},
                 0,
                 false,
                 {{"INDEX.CED", "i"}, {"TITLE.CED", "t"}}},
        OpenCase{"LessThanHalfAReviewIsNoneAndStays",
                 {{"REVIEW.CED", std::string(599, 'r')}},
                 0,
                 true,
                 {{"REVIEW.CED", std::string(599, 'r')}}},
        OpenCase{"HalfAReviewIsOne",
                 {{"REVIEW.CED", std::string(600, 'r')}},
                 1,
                 true,
                 {{"REVIEW.CED", std::string(600, 'r')}, {"INDEX.CED", ""}, {"TITLE.CED", ""}}},
        OpenCase{"ThreeReviews", ThreeReviews, 3, true, ThreeReviews},
        OpenCase{"ACountRoundedUp",
                 testing::with(ThreeReviews, "REVIEW.CED",
                               ThreeReviews.at("REVIEW.CED") + std::string(600, 'r')),
                 4, true,
                 testing::with(ThreeReviews, "REVIEW.CED",
                               ThreeReviews.at("REVIEW.CED") + std::string(600, 'r'))}),
    testing::caseName<OpenCase>);

// Each failure stands under the step of the file it befell.
TEST(DatabaseFilesFailureTest, EachFailureStandsUnderItsFilesStep) {
  // The plan sets up one fault on a disk that otherwise holds three good reviews; code and step
  // are what the failure must then carry.
  struct Case {
    const char* name;
    std::function<void(MemoryFileSystem&)> plan;
    FailureCode code;
    StepNumber step;
  };
  const Case cases[] = {
      {"the review file cannot be opened",
       [](MemoryFileSystem& disk) { disk.failOnName(FileOperation::Open, "REVIEW.CED", EACCES); },
       FailureCode::OpenFailed, StepNumber::OpenReviewFile},
      {"the review file is a directory",
       [](MemoryFileSystem& disk) {
         disk.setEntry("REVIEW.CED", MemoryFileSystem::Kind::Directory);
       },
       FailureCode::OpenFailed, StepNumber::OpenReviewFile},
      {"the review file's status cannot be had",
       [](MemoryFileSystem& disk) { disk.failOnName(FileOperation::Status, "REVIEW.CED", EIO); },
       FailureCode::ReadFailed, StepNumber::OpenReviewFile},
      {"too many records to count",
       [](MemoryFileSystem& disk) { disk.setFile("REVIEW.CED", std::string(32768 * 1199, 'r')); },
       FailureCode::TooManyRecords, StepNumber::OpenReviewFile},
      {"the empty review file cannot be removed",
       [](MemoryFileSystem& disk) {
         // Emptied first because only an empty review file is removed; with reviews in it the
         // planned failure would never be met.
         disk.setFile("REVIEW.CED", "");
         disk.failOnName(FileOperation::Remove, "REVIEW.CED", EACCES);
       },
       FailureCode::DeleteFailed, StepNumber::OpenReviewFile},
      {"the index file cannot be opened",
       [](MemoryFileSystem& disk) { disk.failOnName(FileOperation::Open, "INDEX.CED", EACCES); },
       FailureCode::OpenFailed, StepNumber::OpenIndexFile},
      {"the index file is a link",
       [](MemoryFileSystem& disk) {
         disk.setEntry("INDEX.CED", MemoryFileSystem::Kind::SymbolicLink);
       },
       FailureCode::OpenFailed, StepNumber::OpenIndexFile},
      {"the index file's status cannot be had",
       [](MemoryFileSystem& disk) { disk.failOnName(FileOperation::Status, "INDEX.CED", EIO); },
       FailureCode::ReadFailed, StepNumber::OpenIndexFile},
      {"the title file cannot be opened",
       [](MemoryFileSystem& disk) { disk.failOnName(FileOperation::Open, "TITLE.CED", EACCES); },
       FailureCode::OpenFailed, StepNumber::OpenTitleFile},
      {"the title file's status cannot be had",
       [](MemoryFileSystem& disk) { disk.failOnName(FileOperation::Status, "TITLE.CED", EIO); },
       FailureCode::ReadFailed, StepNumber::OpenTitleFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a disk, open files and a step of its own, so no planned failure or open
    // handle reaches the next one.
    MemoryFileSystem fs;
    fs.setFiles(ThreeReviews);
    // The plan comes after the files are set, since some plans replace or empty one of them.
    c.plan(fs);
    records::OpenFiles openFiles{fs};
    records::Directory directory{fs, openFiles};
    base::CurrentStep step;
    // The run enters the review file's step; the opening enters the others.
    step.enter(StepNumber::OpenReviewFile);
    try {
      openDatabaseFiles(directory, step);
      // Reached only when nothing was thrown; without it a fault that went unnoticed would pass
      // the code check by skipping it.
      ADD_FAILURE() << "the database was opened";
    } catch (const base::RunFailure& failure) {
      EXPECT_EQ(failure.code(), c.code);
    }
    // Checked after the throw: each step has to be entered before its file is touched, and the
    // next one not before that file is done with, or the failure would stand under a neighbour's
    // step.
    EXPECT_EQ(step.get(), c.step);
    // A failure at the index or title file comes after earlier files were opened, so whatever is
    // still open is closed before the disk goes.
    openFiles.closeAll();
  }
}

}  // namespace
}  // namespace cesort::database

// The failure trap as a run meets it: the error log it appends to, the work
// files it deletes, the files it leaves alone, and failures of its own work,
// which it passes over so that the run still ends with a cleared screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run/sort_run.h"
#include "support/database_oracle.h"
#include "support/file_lists.h"
#include "support/memory_file_system.h"
#include "support/named_case.h"
#include "support/recording_console.h"

namespace cesort::run {
namespace {

using platform::FileOperation;
using testing::DirectoryImage;
using testing::logRecord;
using testing::MemoryFileSystem;
using testing::RecordingConsole;

constexpr const char* LogName = "CE-SORT.ERR";
// Files the run has no business with, some of them named much like its own.
const DirectoryImage Bystanders = {{"OTHER.TMP", "other"},
                                   {"NOTES.TXT", "notes\n"},
                                   {"review.tmp", "lower case"},
                                   {"REVIEW.TMP.OLD", "an old copy"}};

enum class Database { NeedsRewrite, InOrder, Missing, OverCapacity, TooLong };

std::string latestList() {
  return testing::slot("first", testing::entryNumber(1)) +
         testing::slot("second", testing::entryNumber(2)) +
         testing::slot("third", testing::entryNumber(3));
}

DirectoryImage imageFor(Database database) {
  DirectoryImage image = Bystanders;
  const auto add = [&](const DirectoryImage& files) { image.insert(files.begin(), files.end()); };
  switch (database) {
    case Database::NeedsRewrite:
      add(testing::database({"Delta", "", "Alpha", "Charlie"}));
      image["LATEST.CED"] = latestList();
      break;
    case Database::InOrder:
      add(testing::database({"Alpha", "Bravo", "Charlie"}));
      image["LATEST.CED"] = latestList();
      break;
    case Database::Missing:
      break;
    case Database::OverCapacity:
    case Database::TooLong:
      add(testing::database({"Bravo", "Alpha"}));
      image["REVIEW.CED"] = std::string(
          (database == Database::OverCapacity ? 5001 : 32768) * testing::ReviewBytes, 'r');
      image["LATEST.CED"] = latestList();
      break;
  }
  return image;
}

// The directory after an unfaulted run on the database.
DirectoryImage afterUnfaultedRun(Database database) {
  MemoryFileSystem fs;
  fs.setFiles(imageFor(database));
  RecordingConsole console;
  SortRun(fs, console).run();
  return fs.files();
}

enum class Expect { Before, After };

struct TrapCase : testing::NamedCase {
  Database database;
  std::function<void(MemoryFileSystem&, RecordingConsole&)> arrange;
  // The log's bytes after the run; none when there is no log.
  std::optional<std::string> log;
  // What the database files hold afterwards.
  Expect databaseFiles;
  // Files left besides the bystanders, the database files, the log and the
  // lock file.
  std::vector<std::string> leftOver = {};
  // What the run writes to standard error: the record's text when it could
  // not be written to the log, else nothing.
  std::string notice = "";
  // Whether the run takes the lock before it fails, and so makes the lock
  // file that stays beside the database.
  bool locks = true;
};

// A failure once the three work files exist: the title work file's data
// cannot be written.
void failWhileCopying(MemoryFileSystem& fs) {
  fs.failOnName(FileOperation::Write, "TITLE.TMP", ENOSPC);
}
const std::string CopyFailure = logRecord(4, 880);

std::vector<TrapCase> trapCases() {
  std::vector<TrapCase> cases = {
      {"TheFirstFailureCreatesTheLogWithOneRecord", Database::NeedsRewrite,
       [](MemoryFileSystem& fs, RecordingConsole&) {
         fs.failOnName(FileOperation::Open, "INDEX.CED", EACCES);
       },
       logRecord(2, 851), Expect::Before},
      {"ARecordIsAppendedAfterTheLastOne", Database::NeedsRewrite,
       [](MemoryFileSystem& fs, RecordingConsole&) {
         fs.setFile(LogName, logRecord(3, 860) + logRecord(8, 881));
         failWhileCopying(fs);
       },
       logRecord(3, 860) + logRecord(8, 881) + CopyFailure, Expect::Before},
      {"ARecordCutShortAtTheEndIsOverwritten", Database::NeedsRewrite,
       [](MemoryFileSystem& fs, RecordingConsole&) {
         fs.setFile(LogName, logRecord(3, 860) + "Error 9");
         failWhileCopying(fs);
       },
       logRecord(3, 860) + CopyFailure, Expect::Before},
      {"TheScreenFailingAtTheFinalClear", Database::NeedsRewrite,
       [](MemoryFileSystem&, RecordingConsole& console) { console.failCall(6, EIO); },
       logRecord(10, 890), Expect::After},
      {"ACloseFailingInTheEndStepOfAnOrderedDatabase", Database::InOrder,
       [](MemoryFileSystem& fs, RecordingConsole&) {
         fs.failOnName(FileOperation::Close, "TITLE.CED", EIO);
       },
       logRecord(7, 890), Expect::Before},
      {"TheLatestWorkFileCannotBeFlushed", Database::NeedsRewrite,
       [](MemoryFileSystem& fs, RecordingConsole&) {
         fs.failOnName(FileOperation::Sync, "CE-SORT.LST", EIO);
       },
       logRecord(7, 881), Expect::Before},
      {"TheLogCannotBeOpened",
       Database::NeedsRewrite,
       [](MemoryFileSystem& fs, RecordingConsole&) {
         failWhileCopying(fs);
         fs.failOnName(FileOperation::Open, LogName, EACCES);
       },
       std::nullopt,
       Expect::Before,
       {},
       "Error 4 in line 880\n"},
      {"TheLogCannotBeWritten",
       Database::NeedsRewrite,
       [](MemoryFileSystem& fs, RecordingConsole&) {
         failWhileCopying(fs);
         fs.failOnName(FileOperation::Write, LogName, ENOSPC);
       },
       "",
       Expect::Before,
       {},
       "Error 4 in line 880\n"},
      {"TheLogIsALink",
       Database::NeedsRewrite,
       [](MemoryFileSystem& fs, RecordingConsole&) {
         failWhileCopying(fs);
         fs.setEntry(LogName, MemoryFileSystem::Kind::SymbolicLink);
       },
       std::nullopt,
       Expect::Before,
       {LogName},
       "Error 4 in line 880\n"},
      {"TheLogHasASecondName",
       Database::NeedsRewrite,
       [](MemoryFileSystem& fs, RecordingConsole&) {
         failWhileCopying(fs);
         fs.setFile("OUTSIDE.DAT", "another file's bytes");
         fs.link("OUTSIDE.DAT", LogName);
       },
       "another file's bytes",
       Expect::Before,
       {},
       "Error 4 in line 880\n"},
      {"ADatabaseFileThatIsALink",
       Database::NeedsRewrite,
       [](MemoryFileSystem& fs, RecordingConsole&) {
         fs.setEntry("TITLE.CED", MemoryFileSystem::Kind::SymbolicLink);
       },
       logRecord(2, 852),
       Expect::Before,
       {"TITLE.CED"}},
      {"ALatestListThatIsAFifoFailsBeforeAnythingIsWritten",
       Database::NeedsRewrite,
       [](MemoryFileSystem& fs, RecordingConsole&) {
         fs.setEntry("LATEST.CED", MemoryFileSystem::Kind::Fifo);
       },
       logRecord(2, 881),
       Expect::Before,
       {"LATEST.CED"}},
      {"AWorkFileNameHeldByADirectory",
       Database::NeedsRewrite,
       [](MemoryFileSystem& fs, RecordingConsole&) {
         fs.setEntry("INDEX.TMP", MemoryFileSystem::Kind::Directory);
       },
       logRecord(2, 880),
       Expect::Before,
       {"INDEX.TMP"}},
      {"TheLogCannotBeFlushed", Database::NeedsRewrite,
       [](MemoryFileSystem& fs, RecordingConsole&) {
         failWhileCopying(fs);
         fs.failOnName(FileOperation::Sync, LogName, EIO);
         fs.failOnName(FileOperation::Close, LogName, EIO);
       },
       CopyFailure, Expect::Before},
      // Once the run has found no commit record, nothing needs what an
      // earlier run left under the names of passing files: it goes with
      // what the run made. Only regular files: a link or a directory under
      // such a name is no run's leftover, and stays.
      {"WorkFilesLeftByAnEarlierRunGoWithTheRunsOwn",
       Database::NeedsRewrite,
       [](MemoryFileSystem& fs, RecordingConsole&) {
         fs.setFile("REVIEW.TMP", "stale");
         fs.setFile("TITLE.TMP", "stale");
         fs.setFile("CE-SORT.LKN", "stale");
         fs.setEntry("INDEX.TMP", MemoryFileSystem::Kind::SymbolicLink);
         fs.setEntry("CE-SORT.BK2", MemoryFileSystem::Kind::Directory);
         fs.failOnName(FileOperation::Open, "INDEX.CED", EACCES);
       },
       logRecord(2, 851),
       Expect::Before,
       {"INDEX.TMP", "CE-SORT.BK2"}},
      // The database file a failure meets is a directory: the run fails at
      // its open, and the three work files an earlier run left go.
      {"AnIndexFileThatIsADirectoryLeavesNoStaleWorkFile",
       Database::NeedsRewrite,
       [](MemoryFileSystem& fs, RecordingConsole&) {
         fs.setFile("REVIEW.TMP", "stale");
         fs.setFile("INDEX.TMP", "stale");
         fs.setFile("TITLE.TMP", "stale");
         fs.setEntry("INDEX.CED", MemoryFileSystem::Kind::Directory);
       },
       logRecord(2, 851),
       Expect::Before,
       {"INDEX.CED"}},
      {"StaleFilesOfEveryPassingNameGoAfterTheCopyFails", Database::NeedsRewrite,
       [](MemoryFileSystem& fs, RecordingConsole&) {
         fs.setFile("REVIEW.TMP", "stale");
         fs.setFile("CE-SORT.LST", "stale");
         fs.setFile("CE-SORT.BK1", "stale");
         fs.setFile("CE-SORT.BK4", "stale");
         failWhileCopying(fs);
       },
       CopyFailure, Expect::Before},
      // Before the run has looked for a commit record, what it finds may be
      // a committed replacement's: all of it stays.
      {"StaleFilesStayWhenTheRecordCannotBeLookedFor",
       Database::NeedsRewrite,
       [](MemoryFileSystem& fs, RecordingConsole&) {
         fs.setFile("REVIEW.TMP", "stale");
         fs.setFile("CE-SORT.BK3", "stale");
         fs.failOnName(FileOperation::OpenExisting, "CE-SORT.CMT", EIO);
       },
       logRecord(2, 845),
       Expect::Before,
       {"REVIEW.TMP", "CE-SORT.BK3"}},
      // The run's own record, written but not flushed, that cannot be
      // removed: it stands, so what earlier runs left stays with it, and the
      // work files this run made go all the same, so that the record names
      // nothing the next run could finish.
      {"TheRunsWorkFilesGoWhenItsRecordCannotBeRemoved",
       Database::NeedsRewrite,
       [](MemoryFileSystem& fs, RecordingConsole&) {
         fs.setFile("CE-SORT.BK2", "stale");
         fs.failOnName(FileOperation::Sync, "CE-SORT.CMT", EIO);
         fs.failOnName(FileOperation::Remove, "CE-SORT.CMT", EACCES);
       },
       logRecord(7, 881),
       Expect::Before,
       {"CE-SORT.CMT", "CE-SORT.BK2"}},
      {"MoreReviewsThanTheTablesHold",
       Database::OverCapacity,
       {},
       logRecord(6, 860),
       Expect::Before},
      {"AReviewFileTooLongToCount", Database::TooLong, {}, logRecord(5, 850), Expect::Before},
      {"TheEmptyReviewFileCannotBeDeleted",
       Database::Missing,
       [](MemoryFileSystem& fs, RecordingConsole&) {
         fs.failOnName(FileOperation::Remove, "REVIEW.CED", EACCES);
       },
       logRecord(8, 850),
       Expect::Before,
       {"REVIEW.CED"}},
      {"TheEmptyReviewFileCannotBeClosed",
       Database::Missing,
       [](MemoryFileSystem& fs, RecordingConsole&) {
         fs.failOnName(FileOperation::Close, "REVIEW.CED", EIO);
       },
       logRecord(7, 850),
       Expect::Before,
       {"REVIEW.CED"}},
  };
  // The five calls that show the banner all stand before the database opens.
  for (int call = 1; call <= 5; ++call) {
    cases.push_back(
        {"TheScreenFailingAtBannerCall" + std::to_string(call),
         Database::NeedsRewrite,
         [call](MemoryFileSystem&, RecordingConsole& console) { console.failCall(call, EIO); },
         logRecord(10, 0),
         Expect::Before,
         {},
         "",
         false});
  }
  // A work file that cannot be deleted stays; the others are deleted all the
  // same. (The copy fails before the latest list's work file exists.)
  for (const std::string& work : testing::ParallelWorkFiles) {
    std::string name = "Undeletable" + work;
    name.erase(std::remove(name.begin(), name.end(), '.'), name.end());
    cases.push_back({name,
                     Database::NeedsRewrite,
                     [work](MemoryFileSystem& fs, RecordingConsole&) {
                       failWhileCopying(fs);
                       fs.failOnName(FileOperation::Remove, work, EACCES);
                     },
                     CopyFailure,
                     Expect::Before,
                     {work}});
  }
  return cases;
}

class FailureTrapTest : public ::testing::TestWithParam<TrapCase> {};

TEST_P(FailureTrapTest, EndsTheRunWithTheLogAndTheFilesAsExpected) {
  const TrapCase& trapCase = GetParam();
  MemoryFileSystem fs;
  RecordingConsole console;
  fs.setFiles(imageFor(trapCase.database));
  if (trapCase.arrange) trapCase.arrange(fs, console);
  const DirectoryImage before = fs.files();
  const DirectoryImage after = afterUnfaultedRun(trapCase.database);

  SortRun run(fs, console);
  EXPECT_EQ(run.run(), RunOutcome::Failed);

  EXPECT_EQ(fs.file(LogName), trapCase.log);
  ASSERT_TRUE(run.failure());
  EXPECT_EQ(run.failure()->logged, trapCase.notice.empty());
  const std::optional<std::string> told = run.unloggedFailureLine();
  EXPECT_EQ(told ? *told + "\n" : std::string(), trapCase.notice);
  const DirectoryImage& expected = trapCase.databaseFiles == Expect::Before ? before : after;
  for (const std::string& name : testing::DatabaseFiles) {
    if (expected.contains(name)) {
      EXPECT_EQ(fs.file(name), expected.at(name)) << name;
    }
  }
  for (const auto& [name, bytes] : Bystanders) EXPECT_EQ(fs.file(name), bytes) << name;

  std::set<std::string> names;
  for (const auto& [name, bytes] : before) names.insert(name);
  for (const std::string& name : testing::TransientFiles) names.erase(name);
  // A draft of the lock file goes once the lock is taken.
  if (trapCase.locks) names.erase(std::string(base::LockDraftFileName));
  if (trapCase.log) names.insert(LogName);
  names.insert(trapCase.leftOver.begin(), trapCase.leftOver.end());
  // The lock file the run made stays beside a database, failed run or not.
  if (trapCase.locks && names.contains("REVIEW.CED")) names.emplace(base::LockFileName);
  const std::vector<std::string> actual = fs.names();
  EXPECT_EQ(std::set<std::string>(actual.begin(), actual.end()), names);

  EXPECT_EQ(fs.openHandleCount(), 0);
  EXPECT_TRUE(console.blank());
  ASSERT_FALSE(console.events().empty());
  EXPECT_EQ(console.events().back(), "clear");
}

INSTANTIATE_TEST_SUITE_P(Roads, FailureTrapTest, ::testing::ValuesIn(trapCases()),
                         testing::caseName<TrapCase>);

// Two failed runs in the same directory: the second record lands at bytes 25
// to 49 and the first is left as it was.
TEST(FailureTrapLogTest, ASecondFailedRunAppendsItsRecord) {
  MemoryFileSystem fs;
  fs.setFiles(imageFor(Database::NeedsRewrite));
  fs.failOperation(FileOperation::Open, 2, EACCES);  // INDEX.CED in the first run
  RecordingConsole console;
  EXPECT_EQ(SortRun(fs, console).run(), RunOutcome::Failed);
  ASSERT_EQ(fs.file(LogName), logRecord(2, 851));

  // The second run fails at its first write, a work file's.
  const auto writes = std::count_if(fs.calls().begin(), fs.calls().end(), [](const auto& call) {
    return call.operation == FileOperation::Write;
  });
  fs.failOperation(FileOperation::Write, static_cast<int>(writes) + 1, ENOSPC);
  EXPECT_EQ(SortRun(fs, console).run(), RunOutcome::Failed);
  EXPECT_EQ(fs.file(LogName), logRecord(2, 851) + logRecord(4, 880));
}

// The record a failure appends outlives a power loss right after the run,
// also where the failure made the log: its name is flushed with it.
TEST(FailureTrapLogTest, TheRecordAndANewLogOutliveAPowerLoss) {
  MemoryFileSystem fs;
  fs.setFiles(imageFor(Database::NeedsRewrite));
  fs.failOnName(FileOperation::Open, "INDEX.CED", EACCES);
  RecordingConsole console;
  EXPECT_EQ(SortRun(fs, console).run(), RunOutcome::Failed);
  fs.crash();
  EXPECT_EQ(fs.file(LogName), logRecord(2, 851));
}

// A replacement committed and half made: the review file replaced, the other
// work files still to rename. A run that fails before it has settled that
// replacement (the commit record cannot even be opened) must leave its work
// files alone: the next run finishes it, the set whole and sorted.
TEST(FailureTrapRecoveryTest, AFailureBeforeACommittedReplacementIsSettledLeavesItsWorkFiles) {
  const DirectoryImage before = imageFor(Database::NeedsRewrite);
  MemoryFileSystem committed;
  committed.setFiles(before);
  committed.failOnName(FileOperation::Replace, "INDEX.TMP", EIO);
  RecordingConsole console;
  ASSERT_EQ(SortRun(committed, console).run(), RunOutcome::Failed);
  ASSERT_TRUE(committed.exists("CE-SORT.CMT"));

  MemoryFileSystem unsettled = committed.snapshot();
  unsettled.failOnName(FileOperation::OpenExisting, "CE-SORT.CMT", EIO);
  EXPECT_EQ(SortRun(unsettled, console).run(), RunOutcome::Failed);
  DirectoryImage expected = committed.files();
  expected[LogName] += logRecord(2, 845);
  EXPECT_EQ(testing::describeDifference(expected, unsettled.files()), "");

  MemoryFileSystem next = unsettled.snapshot();
  EXPECT_EQ(SortRun(next, console).run(), RunOutcome::Completed);
  for (const std::string& name : testing::DatabaseFiles) {
    EXPECT_EQ(next.file(name), afterUnfaultedRun(Database::NeedsRewrite).at(name)) << name;
  }
}

}  // namespace
}  // namespace cesort::run

// The forward commit as runs meet it: a database another process changes
// while the run reads it, a refused commit that a power loss must not bring
// back, a full disk, and the backup set of a -b run with backup names of
// every kind.
#include "commit/forward_commit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/constants.h"
#include "base/file_names.h"
#include "run/run_summary.h"
#include "run/sort_run.h"
#include "support/commit_fixture.h"
#include "support/database_oracle.h"
#include "support/file_lists.h"
#include "support/memory_file_system.h"
#include "support/recording_console.h"

namespace cesort::run {
namespace {

using platform::FileOperation;
using testing::DirectoryImage;
using testing::logRecord;
using testing::MemoryFileSystem;

const std::string CommitName(base::CommitRecordFileName);
const std::string LogName(base::ErrorLogFileName);

// Another process appends a review while the run copies: at each call of
// the run from the load of the titles to the commit. The run must not
// replace the database with one that lacks the new review.
TEST(ChangedDatabaseTest, AReviewAppendedDuringTheRunIsNeverLost) {
  MemoryFileSystem probe;
  probe.setFiles(testing::smallDatabase());
  testing::runOn(probe);
  // From the call after the review file's open to the last look at it
  // before the commit: the first status taken by name once the commit
  // record is on the disk.
  std::size_t first = 0;
  std::size_t commit = 0;
  bool recordWritten = false;
  for (std::size_t i = 0; i < probe.calls().size(); ++i) {
    const auto& call = probe.calls()[i];
    if (first == 0 && call.operation == FileOperation::Open && call.name == "REVIEW.CED") {
      first = i + 1;
    }
    if (call.operation == FileOperation::Create && call.name == CommitName) recordWritten = true;
    if (recordWritten && commit == 0 && call.operation == FileOperation::Status &&
        call.name == "REVIEW.CED") {
      commit = i + 1;
    }
  }
  const std::string appended = testing::review(77);
  std::size_t refused = 0;
  for (std::size_t k = first + 1; k <= commit; ++k) {
    SCOPED_TRACE("appended at call " + std::to_string(k));
    MemoryFileSystem fs;
    fs.setFiles(testing::smallDatabase());
    std::size_t seen = 0;
    fs.setHook([&](const MemoryFileSystem::Call&) {
      if (++seen == k) fs.appendToFile("REVIEW.CED", appended);
    });
    const testing::RunResult run = testing::runOn(fs);
    // Appended before the run took the review file's status, the review is
    // one of those the run sorts; after, the run must refuse to replace.
    DirectoryImage grown = testing::smallDatabase();
    grown["REVIEW.CED"] += appended;
    DirectoryImage expected = grown;
    if (run.outcome == RunOutcome::Completed) {
      expected = testing::expectedAfterRun(grown);
    } else {
      expected[LogName] = logRecord(14, 881);
      ++refused;
    }
    EXPECT_EQ(testing::describeDifference(expected, fs.files()), "");

    // And then the power goes, into every state it can leave: a refused
    // commit never comes back, and the next run sorts the review in.
    for (const MemoryFileSystem::CrashState& state : fs.crashStates()) {
      SCOPED_TRACE(state.description);
      MemoryFileSystem next = fs.snapshot();
      next.crash(state);
      EXPECT_EQ(testing::runOn(next).outcome, RunOutcome::Completed);
      EXPECT_EQ(testing::describeDifference(testing::expectedAfterRun(grown),
                                            testing::filesWithoutLog(next)),
                "");
    }
  }
  // Only an append before the review file's status is taken is sorted in.
  EXPECT_EQ(refused, commit - first - 1);
}

// The disk fills at each file a rewrite makes, with room left for less than
// a log record: only the removal of what the run made leaves room for it.
// The work files are written in turn: titles, index, reviews, latest list.
TEST(FullDiskTest, TheLogRecordLandsInTheRoomTheWorkFilesLeave) {
  const DirectoryImage sorted = testing::sortedSmallDatabase();
  const std::uint64_t titles = sorted.at("TITLE.CED").size();
  const std::uint64_t index = titles + sorted.at("INDEX.CED").size();
  const std::uint64_t reviews = index + sorted.at("REVIEW.CED").size();
  const std::uint64_t work = reviews + sorted.at("LATEST.CED").size();
  struct Case {
    const char* name;
    std::uint64_t room;  // beyond the database, less than a log record more
    bool backupsByCopy;
    int step;
  };
  for (const Case& c : {Case{"the index work file", titles, false, 880},
                        Case{"the review work file", index, false, 880},
                        Case{"the latest list's work file", reviews, false, 881},
                        Case{"the commit record", work, false, 881},
                        Case{"a staged copy of the review file", work, true, 881}}) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem fs;
    const DirectoryImage found = testing::smallDatabase();
    fs.setFiles(found);
    if (c.backupsByCopy) fs.withoutHardLinks();
    std::uint64_t used = 0;
    for (const auto& [name, bytes] : found) used += bytes.size();
    fs.setSpaceLimit(used + c.room + testing::LogRecordBytes - 1);
    EXPECT_EQ(testing::runOn(fs, RunOptions{false, c.backupsByCopy}).outcome, RunOutcome::Failed);
    DirectoryImage expected = found;
    expected[LogName] = logRecord(4, c.step);
    EXPECT_EQ(testing::describeDifference(expected, fs.files()), "");
  }
}

testing::RunResult runWithBackupsOn(MemoryFileSystem& fs) {
  return testing::runOn(fs, RunOptions{false, true});
}

// The backups a sort keeps: the old database, as one set, taking the place
// of an older set only once the new database is in place.
TEST(BackupTest, TheFourOldFilesAreKeptAsOneSet) {
  struct Case {
    const char* name;
    bool hardLinks;
    bool latest;
  };
  for (const Case& c : {Case{"hard links", true, true}, Case{"copies", false, true},
                        Case{"no latest list", true, false}}) {
    SCOPED_TRACE(c.name);
    DirectoryImage found = testing::smallDatabase();
    if (!c.latest) found.erase("LATEST.CED");
    for (const char* name : {"REVIEW.BAK", "INDEX.BAK", "TITLE.BAK", "LATEST.BAK"}) {
      found[name] = "an older backup";
    }
    MemoryFileSystem fs;
    fs.setFiles(found);
    if (!c.hardLinks) fs.withoutHardLinks();
    EXPECT_EQ(runWithBackupsOn(fs).outcome, RunOutcome::Completed);

    DirectoryImage expected = testing::expectedAfterRun(found);
    for (std::size_t i = 0; i < testing::DatabaseFiles.size(); ++i) {
      const std::string& name = testing::DatabaseFiles[i];
      const std::string& backup = testing::BackupFiles[i];
      if (found.contains(name)) {
        expected[backup] = found.at(name);
      } else {
        expected.erase(backup);
      }
    }
    EXPECT_EQ(testing::describeDifference(expected, fs.files()), "");
    // A second sort has nothing to do and leaves the backups alone.
    EXPECT_EQ(runWithBackupsOn(fs).report.work, RunReport::Work::InOrder);
    EXPECT_EQ(testing::describeDifference(expected, fs.files()), "");
  }
}

// Where backups are copies and identities do not last, a sparse latest
// list is copied and its digest taken a piece at a time, its holes kept.
TEST(BackupTest, ACopiedBackupKeepsTheHolesOfASparseList) {
  constexpr std::uint64_t Length = std::uint64_t{64} << 20;
  const DirectoryImage found = testing::smallDatabase();
  const std::map<std::uint64_t, std::string> data = {{0, found.at("LATEST.CED")},
                                                     {Length / 2, std::string((3 << 20) + 7, 'm')}};
  MemoryFileSystem fs;
  fs.setFiles(found);
  fs.setSparseFile("LATEST.CED", Length, data);
  fs.withoutHardLinks();
  fs.withoutLastingIdentities();
  const platform::SparseBytes before = *fs.sparseFile("LATEST.CED");
  EXPECT_EQ(runWithBackupsOn(fs).outcome, RunOutcome::Completed);

  const platform::SparseBytes* backup = fs.sparseFile("LATEST.BAK");
  ASSERT_NE(backup, nullptr);
  EXPECT_TRUE(*backup == before);
  EXPECT_EQ(backup->dataRanges(), before.dataRanges());
  EXPECT_EQ(fs.sparseFile("LATEST.CED")->dataRanges(), before.dataRanges());
  EXPECT_EQ(fs.sparseFile("LATEST.CED")->size(), Length);
  EXPECT_LE(fs.largestTransfer(), base::StreamPieceBytes);
}

TEST(BackupTest, ARunThatFailsKeepsTheOlderSet) {
  DirectoryImage found = testing::smallDatabase();
  for (const char* name : {"REVIEW.BAK", "INDEX.BAK", "TITLE.BAK", "LATEST.BAK"}) {
    found[name] = "an older backup";
  }
  // A backup that cannot be made, and a commit record that cannot be.
  const std::vector<std::pair<FileOperation, std::string>> faults = {
      {FileOperation::Link, "TITLE.CED"}, {FileOperation::Create, "CE-SORT.CMT"}};
  for (const auto& [operation, name] : faults) {
    SCOPED_TRACE(name);
    MemoryFileSystem fs;
    fs.setFiles(found);
    fs.failOnName(operation, name, EIO);
    EXPECT_EQ(runWithBackupsOn(fs).outcome, RunOutcome::Failed);
    DirectoryImage expected = found;
    expected[LogName] = logRecord(2, 881);
    EXPECT_EQ(testing::describeDifference(expected, fs.files()), "");
  }
}

// The small database with an older backup set beside it.
DirectoryImage withAnOlderSet() {
  DirectoryImage found = testing::smallDatabase();
  for (const std::string& name : testing::BackupFiles) found[name] = "older " + name;
  return found;
}

// A .BAK name that cannot take its backup (something else stands there, or
// the user may not rename over it) keeps no backup from being put in place
// but its own, and never the sort: the set is not kept, none of it is
// staged, the older set stays whole, and the run completes, saying why.
// Later runs, with -b or without, complete too.
TEST(BackupTest, ABackupNameThatCannotBeReplacedKeepsNoBackupAndSortsAllTheSame) {
  using Kind = MemoryFileSystem::Kind;
  struct Case {
    const char* name;
    std::string backup;
    std::function<void(MemoryFileSystem&)> block;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"immutable", "REVIEW.BAK", [](MemoryFileSystem& fs) { fs.setImmutable("REVIEW.BAK"); },
       "REVIEW.BAK cannot be replaced"},
      {"another user's in a sticky directory", "INDEX.BAK",
       [](MemoryFileSystem& fs) {
         fs.setDirectoryMode(01777);
         fs.setDirectoryOwner(0, 0);
         fs.setUser(1000, 1000);
         fs.withoutCapabilities();
         for (const auto& [name, bytes] : withAnOlderSet()) fs.setOwnerOf(name, 1000, 1000);
         fs.setOwnerOf("INDEX.BAK", 1001, 1001);
       },
       "INDEX.BAK cannot be replaced"},
      {"held open by another program", "TITLE.BAK",
       [](MemoryFileSystem& fs) { fs.holdOpenElsewhere("TITLE.BAK"); },
       "TITLE.BAK cannot be replaced"},
      {"a directory", "LATEST.BAK",
       [](MemoryFileSystem& fs) { fs.setEntry("LATEST.BAK", Kind::Directory); },
       "LATEST.BAK is not a regular file of its own"},
      {"a symbolic link", "REVIEW.BAK",
       [](MemoryFileSystem& fs) { fs.setEntry("REVIEW.BAK", Kind::SymbolicLink); },
       "REVIEW.BAK is not a regular file of its own"},
      {"a FIFO", "TITLE.BAK", [](MemoryFileSystem& fs) { fs.setEntry("TITLE.BAK", Kind::Fifo); },
       "TITLE.BAK is not a regular file of its own"},
      {"a second name of the user's notes", "INDEX.BAK",
       [](MemoryFileSystem& fs) {
         fs.erase("INDEX.BAK");
         fs.link("NOTES.TXT", "INDEX.BAK");
       },
       "INDEX.BAK is not a regular file of its own"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.backup + " " + c.name);
    MemoryFileSystem fs;
    DirectoryImage found = withAnOlderSet();
    found["NOTES.TXT"] = "notes";
    fs.setFiles(found);
    c.block(fs);
    const DirectoryImage before = fs.files();
    const std::optional<Kind> kind = fs.kind(c.backup);

    const testing::RunResult run = runWithBackupsOn(fs);
    EXPECT_EQ(run.outcome, RunOutcome::Completed);
    EXPECT_EQ(run.report.work, RunReport::Work::Sorted);
    EXPECT_EQ(run.report.backupsNotKept, c.why);
    EXPECT_EQ(summaryLine(run.report),
              "sorted 5 reviews, 1 with a blank title dropped; latest list: 2 slots re-pointed, "
              "1 cleared; backups not kept: " +
                  c.why);
    // The database sorted, the older set as it was, nothing staged, no record.
    EXPECT_EQ(testing::describeDifference(testing::expectedAfterRun(before), fs.files()), "");
    EXPECT_EQ(fs.kind(c.backup), kind);
    for (const std::string& staged : testing::StagedBackupFiles) EXPECT_FALSE(fs.exists(staged));

    for (const bool backup : {true, false}) {
      MemoryFileSystem next = fs.snapshot();
      if (c.backup == "TITLE.BAK" && std::string(c.name).starts_with("held")) {
        next.holdOpenElsewhere("TITLE.BAK");
      }
      EXPECT_EQ(testing::runOn(next, RunOptions{false, backup}).outcome, RunOutcome::Completed);
      EXPECT_FALSE(next.exists(CommitName));
    }
  }
}

// A staged backup whose rename fails once the database is committed (the
// look before found every name free) keeps the commit from nothing: the
// database is put in place and the record removed. What stands under the
// .BAK names is then one whole set or none: the older set while none of
// the new one is in place, else nothing, since part of each would be
// left. A name that cannot be taken out meanwhile (made immutable by
// another process) stays as it is.
TEST(BackupTest, ABackupThatFailsToBePutInPlaceLeavesNoMixedSet) {
  struct Case {
    std::string staged;  // whose rename fails
    bool immutableMeanwhile;
    std::vector<std::string> standing;  // the .BAK names left, each the older set's
  };
  const std::vector<std::string> all = testing::BackupFiles;
  const std::vector<Case> cases = {
      {"CE-SORT.BK1", false, all}, {"CE-SORT.BK2", false, {}}, {"CE-SORT.BK3", false, {}},
      {"CE-SORT.BK4", false, {}},  {"CE-SORT.BK1", true, all}, {"CE-SORT.BK3", true, {"TITLE.BAK"}},
  };
  for (const Case& c : cases) {
    const std::size_t n = static_cast<std::size_t>(c.staged.back() - '1');
    const std::string& backup = testing::BackupFiles[n];
    SCOPED_TRACE(c.staged + (c.immutableMeanwhile ? ": " + backup + " made immutable" : ""));
    MemoryFileSystem fs;
    const DirectoryImage found = withAnOlderSet();
    fs.setFiles(found);
    if (c.immutableMeanwhile) {
      fs.setHook([&](const MemoryFileSystem::Call& call) {
        if (call.operation == FileOperation::Replace && call.name == c.staged) {
          fs.setImmutable(backup);
        }
      });
    } else {
      fs.failOnName(FileOperation::Replace, c.staged, EIO);
    }
    const testing::RunResult run = runWithBackupsOn(fs);
    EXPECT_EQ(run.outcome, RunOutcome::Completed);
    EXPECT_EQ(run.report.backupsNotKept, backup + " could not be replaced");
    DirectoryImage expected = testing::expectedAfterRun(testing::smallDatabase());
    for (const std::string& name : c.standing) expected[name] = found.at(name);
    EXPECT_EQ(testing::describeDifference(expected, fs.files()), "");
    fs.setHook({});
    MemoryFileSystem next = fs.snapshot();
    EXPECT_EQ(runWithBackupsOn(next).outcome, RunOutcome::Completed);
  }
}

// A plain rewrite removes the staged backups a killed -b run left, which no
// record names; so does a run that finishes a commit without backups.
TEST(BackupTest, StagedBackupsNoRecordNamesGoWithTheNextRewrite) {
  for (const bool interrupted : {false, true}) {
    SCOPED_TRACE(interrupted ? "finishing a commit" : "rewriting");
    MemoryFileSystem fs = interrupted ? testing::committedWithRenamesMade(1) : MemoryFileSystem();
    if (!interrupted) fs.setFiles(testing::smallDatabase());
    for (const std::string& staged : testing::StagedBackupFiles) fs.setFile(staged, "stale");
    EXPECT_EQ(testing::runOn(fs).outcome, RunOutcome::Completed);
    EXPECT_EQ(
        testing::describeDifference(testing::sortedSmallDatabase(), testing::filesWithoutLog(fs)),
        "");
  }
}

// A run that refuses its commit (another process appended a review at the
// last look) removes the record it wrote and flushes that removal at once:
// the power lost at any later call, before even the failure is logged,
// does not bring the record back.
TEST(ChangedDatabaseTest, ARefusedCommitsRecordIsGoneForGoodAtOnce) {
  const auto appendAtTheLastLook = [](MemoryFileSystem& fs) {
    bool recordWritten = false;
    fs.setHook([&fs, recordWritten](const MemoryFileSystem::Call& call) mutable {
      if (call.operation == FileOperation::Create && call.name == CommitName) recordWritten = true;
      if (recordWritten && call.operation == FileOperation::Status && call.name == "REVIEW.CED") {
        fs.appendToFile("REVIEW.CED", testing::review(77));
        recordWritten = false;
      }
    });
  };
  MemoryFileSystem probe;
  probe.setFiles(testing::smallDatabase());
  appendAtTheLastLook(probe);
  ASSERT_EQ(testing::runOn(probe).outcome, RunOutcome::Failed);
  std::size_t removal = 0;
  for (std::size_t i = 0; i < probe.calls().size(); ++i) {
    const auto& call = probe.calls()[i];
    if (call.operation == FileOperation::Remove && call.name == CommitName) removal = i + 1;
  }
  ASSERT_GT(removal, 0u);
  for (std::size_t k = removal + 1; k <= probe.callCount() + 1; ++k) {
    SCOPED_TRACE("power lost at call " + std::to_string(k));
    MemoryFileSystem fs;
    fs.setFiles(testing::smallDatabase());
    appendAtTheLastLook(fs);
    fs.powerOffAt(k + 1);
    testing::runOn(fs);
    fs.crash();
    EXPECT_FALSE(fs.exists(CommitName));
  }
}

// Another program holds a database file open so that it cannot be renamed
// over (as Windows keeps a file open without delete sharing). Held from the
// start, it is found at the last look, before the commit point: the run
// fails with the replace's code at 881 and replaces nothing. Held only once
// the renames have begun, the commit stands: the run fails, and the next
// run, the file let go, finishes it.
TEST(HeldFileTest, AFileHeldOpenIsFoundBeforeTheCommitWhereItCanBe) {
  for (const std::string& held : testing::DatabaseFiles) {
    SCOPED_TRACE(held + " held from the start");
    MemoryFileSystem fs;
    fs.setFiles(testing::smallDatabase());
    fs.holdOpenElsewhere(held);
    const testing::RunResult result = testing::runOn(fs);
    ASSERT_EQ(result.outcome, RunOutcome::Failed);
    EXPECT_EQ(result.report.failure->line(), "Error 9 in line 881");
    EXPECT_NE(result.report.failureReason.find(held + " cannot be replaced now"), std::string::npos)
        << result.report.failureReason;
    DirectoryImage expected = testing::smallDatabase();
    expected[LogName] = logRecord(9, 881);
    EXPECT_EQ(testing::describeDifference(expected, fs.files()), "");
    for (const auto& call : fs.calls()) {
      EXPECT_NE(call.operation, FileOperation::Replace) << "renamed " << call.name;
    }
  }

  SCOPED_TRACE("TITLE.CED held once the first rename is made");
  MemoryFileSystem fs;
  fs.setFiles(testing::smallDatabase());
  fs.setHook([&fs, renames = 0](const MemoryFileSystem::Call& call) mutable {
    if (call.operation == FileOperation::Replace && ++renames == 1)
      fs.holdOpenElsewhere("TITLE.CED");
  });
  const testing::RunResult cut = testing::runOn(fs);
  ASSERT_EQ(cut.outcome, RunOutcome::Failed);
  EXPECT_TRUE(fs.exists(CommitName));
  MemoryFileSystem next = fs.snapshot();
  const testing::RunResult finished = testing::runOn(next);
  EXPECT_EQ(finished.outcome, RunOutcome::Completed);
  EXPECT_TRUE(finished.report.finishedInterrupted);
  EXPECT_EQ(
      testing::describeDifference(testing::sortedSmallDatabase(), testing::filesWithoutLog(next)),
      "");
}

}  // namespace
}  // namespace cesort::run

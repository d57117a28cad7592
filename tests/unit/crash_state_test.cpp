// Power losses into every state the crash model allows, at every call of a
// rewriting run and of the recovery that finishes one: the entry operations
// not yet flushed persisted as any prefix of their list, or any one alone,
// file data as of its last flush. The set is never torn without the commit
// record, and the run after the loss leaves the sorted database.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "base/file_names.h"
#include "run/sort_run.h"
#include "support/commit_fixture.h"
#include "support/database_oracle.h"
#include "support/file_lists.h"
#include "support/memory_file_system.h"

namespace cesort::run {
namespace {

using platform::FileOperation;
using testing::DirectoryImage;
using testing::MemoryFileSystem;

const std::string CommitName(base::CommitRecordFileName);
const std::string LogName(base::ErrorLogFileName);

// Power losses into every state the crash model allows: the entry operations
// not yet flushed persisted as any prefix of their list, or any one alone.
// Each sweep runs twice: a plain run, and one that keeps backups.
class CrashStateTest : public ::testing::TestWithParam<bool> {
 protected:
  RunOptions options() const { return RunOptions{false, GetParam()}; }

  // The sorted database, and with backups the old one as REVIEW.BAK to
  // LATEST.BAK.
  DirectoryImage sorted() const {
    DirectoryImage image = testing::sortedSmallDatabase();
    if (GetParam()) {
      for (std::size_t i = 0; i < testing::DatabaseFiles.size(); ++i) {
        const std::string& name = testing::DatabaseFiles[i];
        image[testing::BackupFiles[i]] = testing::smallDatabase().at(name);
      }
    }
    return image;
  }

  // "old", "new" or "torn": the four database files of the image.
  std::string setOf(const DirectoryImage& image) const {
    const DirectoryImage old = testing::smallDatabase();
    const DirectoryImage sortedImage = sorted();
    std::set<std::string> states;
    for (const std::string& name : testing::DatabaseFiles) {
      const auto found = image.find(name);
      const bool isOld = found != image.end() && found->second == old.at(name);
      const bool isNew = found != image.end() && found->second == sortedImage.at(name);
      states.insert(isOld ? "old" : isNew ? "new" : "torn");
    }
    return states.size() == 1 ? *states.begin() : "torn";
  }

  // The calls of an unfaulted run on the disk found.
  std::vector<MemoryFileSystem::Call> callsOfARunOn(const MemoryFileSystem& found) const {
    MemoryFileSystem fs = found.snapshot();
    testing::runOn(fs, options());
    return fs.calls();
  }

  // The first call (from 1) of the operation, or one past the end.
  static std::size_t firstCall(const std::vector<MemoryFileSystem::Call>& calls,
                               FileOperation operation) {
    const auto found = std::find_if(calls.begin(), calls.end(),
                                    [&](const auto& call) { return call.operation == operation; });
    return static_cast<std::size_t>(found - calls.begin()) + 1;
  }

  static MemoryFileSystem smallDatabase() {
    MemoryFileSystem fs;
    fs.setFiles(testing::smallDatabase());
    return fs;
  }

  // The disk as a run leaves it whose power went at the first rename of its
  // commit: the commit record on the disk, the old database, the work files.
  MemoryFileSystem interruptedAtTheFirstRename() const {
    MemoryFileSystem fs = smallDatabase();
    fs.powerOffAt(firstCall(callsOfARunOn(fs), FileOperation::Replace));
    EXPECT_EQ(testing::runOn(fs, options()).outcome, RunOutcome::Failed);
    fs.crash();
    return fs.snapshot();
  }

  // The calls the power goes at: every call of the run, or those from its
  // first rename on; and where: at the call, or once the run that failed at
  // the call has ended.
  enum class From { TheFirstCall, TheFirstRename };
  enum class Cut { AtTheCall, AfterTheCallFailed };

  // A run on the disk found, its power lost at each call (and once more
  // after its end) into each crash state: the set is never torn without the
  // commit record, never old once the replacement is committed, and the run
  // after the loss completes and leaves the sorted database and nothing of
  // the commit.
  void sweep(const MemoryFileSystem& found, From from, Cut cut) const {
    const std::vector<MemoryFileSystem::Call> calls = callsOfARunOn(found);
    const std::size_t firstRename = firstCall(calls, FileOperation::Replace);
    // Committed once the directory flush after the commit record is made
    // (a run that fails before its first rename gives its record up), or
    // from the start when the disk found holds a commit record.
    std::size_t committedAfter = 0;
    if (!found.exists(CommitName)) {
      committedAfter = firstRename - 1;
      if (cut == Cut::AtTheCall) {
        for (std::size_t k = 1; k < firstRename; ++k) {
          if (calls[k - 1].operation == FileOperation::SyncDirectory) committedAfter = k;
        }
      }
    }
    for (std::size_t k = from == From::TheFirstCall ? 1 : firstRename; k <= calls.size() + 1; ++k) {
      MemoryFileSystem fs = found.snapshot();
      if (cut == Cut::AtTheCall) {
        fs.powerOffAt(k);
      } else {
        fs.failCall(k, EIO);
      }
      testing::runOn(fs, options());
      // A staged backup whose rename fails is no failure of the commit: the
      // set, which cannot be whole, is not kept at all.
      const bool backupDropped = cut == Cut::AfterTheCallFailed && k <= calls.size() &&
                                 calls[k - 1].operation == FileOperation::Replace &&
                                 calls[k - 1].name.starts_with("CE-SORT.BK");
      const DirectoryImage expected = backupDropped ? testing::sortedSmallDatabase() : sorted();
      const std::string where = k > calls.size() ? "after the last of "
                                : cut == Cut::AtTheCall
                                    ? "at call " + std::to_string(k) + " of "
                                    : "after a failure at call " + std::to_string(k) + " of ";
      for (const MemoryFileSystem::CrashState& state : fs.crashStates()) {
        SCOPED_TRACE("power lost " + where + std::to_string(calls.size()) + " calls, " +
                     state.description);
        MemoryFileSystem next = fs.snapshot();
        next.crash(state);
        const DirectoryImage crashed = next.files();
        if (!crashed.contains(CommitName)) {
          EXPECT_NE(setOf(crashed), "torn");
          if (k > committedAfter) {
            EXPECT_EQ(setOf(crashed), "new");
          }
        }
        EXPECT_EQ(testing::runOn(next, options()).outcome, RunOutcome::Completed);
        EXPECT_EQ(testing::describeDifference(expected, testing::filesWithoutLog(next)), "");
      }
    }
  }
};

// From the first rename of a commit on, and of the recovery that finishes
// one, the renames reach the disk before the commit record's removal does:
// no state has the record gone and the old database back.
TEST_P(CrashStateTest, ACommitStandsWhereverThePowerGoesAfterItsFirstRename) {
  const MemoryFileSystem interrupted = interruptedAtTheFirstRename();
  ASSERT_TRUE(interrupted.exists(CommitName));
  sweep(smallDatabase(), From::TheFirstRename, Cut::AtTheCall);
  sweep(interrupted, From::TheFirstRename, Cut::AtTheCall);
}

// The same over whole runs, a rewrite and a recovery, the power lost at
// each call or after the run that failed there: a record whose entry
// reached the disk before a work file's is abandoned, a record the run gave
// up does not come back, and a recovery that fails reading its record
// removes nothing.
TEST_P(CrashStateTest, EveryStateOfAWholeRunLeavesTheSetWhollyOldOrWhollyNew) {
  const MemoryFileSystem interrupted = interruptedAtTheFirstRename();
  for (const Cut cut : {Cut::AtTheCall, Cut::AfterTheCallFailed}) {
    sweep(smallDatabase(), From::TheFirstCall, cut);
    sweep(interrupted, From::TheFirstCall, cut);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, CrashStateTest, ::testing::Bool(), [](const auto& param) {
  return std::string(param.param ? "KeepingBackups" : "Plain");
});

}  // namespace
}  // namespace cesort::run

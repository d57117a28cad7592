// The database lock as whole runs meet it on the file system in memory:
// made, set up, found in place, refused, waited for, taken again after its
// name changed, and given up last. (The rules for the lock file's bits and
// owner are the platform's: permission_bits_test.)
#include "records/database_lock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "run/sort_run.h"
#include "support/database_oracle.h"
#include "support/memory_file_system.h"
#include "support/named_case.h"
#include "support/recording_console.h"

namespace cesort::records {
namespace {

using platform::FileOperation;
using platform::FileStatus;
using testing::DirectoryImage;
using testing::logRecord;
using testing::MemoryFileSystem;
using Call = MemoryFileSystem::Call;

constexpr const char* LockName = "CE-SORT.LCK";
constexpr const char* ReviewName = "REVIEW.CED";
constexpr const char* LogName = "CE-SORT.ERR";

// The database out of order, with another run's stale work file.
DirectoryImage unsorted() {
  DirectoryImage image = testing::database({"Delta", "", "Alpha", "Charlie"});
  image["LATEST.CED"] = testing::slot("newest", testing::entryNumber(3));
  image["REVIEW.TMP"] = "another run's";
  return image;
}

run::RunOutcome runOn(MemoryFileSystem& fs) {
  testing::RecordingConsole console;
  return run::SortRun(fs, console).run();
}

bool calledOn(const MemoryFileSystem& fs, FileOperation operation, const std::string& name) {
  return std::any_of(fs.calls().begin(), fs.calls().end(), [&](const Call& call) {
    return call.operation == operation && call.name == name;
  });
}

enum class Ends { Sorted, Untouched };

struct LockCase : testing::NamedCase {
  std::function<void(MemoryFileSystem&)> arrange;
  run::RunOutcome outcome;
  // The log afterwards; none when there is none.
  std::optional<std::string> log;
  Ends ends;
  // The lock file's bits afterwards; none when it is gone.
  std::optional<unsigned> lockLeft = std::nullopt;
  std::function<void(const MemoryFileSystem&)> also = {};
};

void lockFile(MemoryFileSystem& fs, unsigned mode) { fs.setFile(LockName, "", mode); }

const LockCase LockCases[] = {
    {"MadeForTheRunAndGoneAfter", {}, run::RunOutcome::Completed, std::nullopt, Ends::Sorted},
    {"ALockFileALostRunLeftIsTaken", [](MemoryFileSystem& fs) { lockFile(fs, 0600); },
     run::RunOutcome::Completed, std::nullopt, Ends::Sorted},
    {"AnotherUsersLockFileIsRefused",
     [](MemoryFileSystem& fs) {
       lockFile(fs, 0600);
       fs.setOwnerOf(LockName, 4242, 4242);
     },
     run::RunOutcome::Failed, logRecord(16, 840), Ends::Untouched, 0600},
    {"ALockFileOthersMayOpenIsRefused", [](MemoryFileSystem& fs) { lockFile(fs, 0644); },
     run::RunOutcome::Failed, logRecord(16, 840), Ends::Untouched, 0644},
    {"ALockFileWithoutBitsIsWaitedFor", [](MemoryFileSystem& fs) { lockFile(fs, 0); },
     run::RunOutcome::Failed, logRecord(12, 840), Ends::Untouched, 0},
    {"ALockHeldElsewhereIsWaitedFor", [](MemoryFileSystem& fs) { fs.holdLockElsewhere(); },
     run::RunOutcome::Failed, logRecord(12, 840), Ends::Untouched},
    {"AReviewFileTheUserMayNotWrite",
     [](MemoryFileSystem& fs) { fs.withoutWriteAccess(ReviewName); }, run::RunOutcome::Failed,
     logRecord(17, 840), Ends::Untouched},
    // No lock and no lock file; the run goes as far as it can, its trap
    // removes nothing, and no log can be made there for its record.
    {"ADirectoryTheUserMayNotWrite", [](MemoryFileSystem& fs) { fs.withoutWriteAccess("."); },
     run::RunOutcome::Failed, std::nullopt, Ends::Untouched, std::nullopt,
     [](const MemoryFileSystem& fs) {
       EXPECT_FALSE(calledOn(fs, FileOperation::Remove, "REVIEW.TMP"));
       EXPECT_FALSE(calledOn(fs, FileOperation::Remove, LockName));
     }},
    // Nothing to give and nothing to check: bits of the mount are no fault.
    {"AFileSystemWithoutPermissionBits",
     [](MemoryFileSystem& fs) {
       fs.withoutPermissionBits();
       lockFile(fs, 0644);
     },
     run::RunOutcome::Completed, std::nullopt, Ends::Sorted, std::nullopt,
     [](const MemoryFileSystem& fs) {
       EXPECT_FALSE(calledOn(fs, FileOperation::ChangeMode, LockName));
       EXPECT_FALSE(calledOn(fs, FileOperation::ChangeOwner, LockName));
     }},
    // A run that held the lock file removed it, and another made a new one,
    // between this run's lock and its look at the name: it starts again and
    // takes the new one.
    {"ANameTakenByAnotherFileAfterLockingStartsAgain",
     [](MemoryFileSystem& fs) {
       fs.setHook([&fs, swapped = false](const Call& call) mutable {
         if (!swapped && call.operation == FileOperation::Status && call.name == LockName) {
           swapped = true;
           lockFile(fs, 0600);
         }
       });
     },
     run::RunOutcome::Completed, std::nullopt, Ends::Sorted, std::nullopt,
     [](const MemoryFileSystem& fs) {
       EXPECT_EQ(
           std::count_if(fs.calls().begin(), fs.calls().end(),
                         [](const Call& call) { return call.operation == FileOperation::Lock; }),
           2);
     }},
    // The name cannot be removed at the end: the run is sorted, the failure
    // logged, and the lock file left for the next run to take.
    {"ALockFileThatCannotBeRemoved",
     [](MemoryFileSystem& fs) { fs.failOnName(FileOperation::Remove, LockName, EIO); },
     run::RunOutcome::Failed, logRecord(8, 890), Ends::Sorted, 0600},
};

class DatabaseLockRunTest : public ::testing::TestWithParam<LockCase> {};

TEST_P(DatabaseLockRunTest, TheRunTakesTheLockOrTouchesNothing) {
  const LockCase& c = GetParam();
  MemoryFileSystem fs;
  fs.setFiles(unsorted());
  if (c.arrange) c.arrange(fs);
  DirectoryImage expected =
      c.ends == Ends::Sorted ? testing::expectedAfterRun(fs.files()) : fs.files();
  if (c.log) expected[LogName] = *c.log;
  if (c.lockLeft) {
    expected[LockName] = "";
  } else {
    expected.erase(LockName);
  }

  EXPECT_EQ(runOn(fs), c.outcome);
  EXPECT_EQ(testing::describeDifference(expected, fs.files()), "");
  if (c.lockLeft) {
    EXPECT_EQ(fs.mode(LockName), *c.lockLeft);
  }
  EXPECT_FALSE(fs.databaseLocked());
  EXPECT_EQ(fs.openHandleCount(), 0);
  if (c.also) c.also(fs);
}

INSTANTIATE_TEST_SUITE_P(Locks, DatabaseLockRunTest, ::testing::ValuesIn(LockCases),
                         testing::caseName<LockCase>);

// What the lock file is while the run works: the owner, group and bits it
// was given from REVIEW.CED's, as seen when the run opens REVIEW.CED.
struct SetUpCase : testing::NamedCase {
  std::function<void(MemoryFileSystem&)> arrange;
  std::uint32_t owner;
  std::uint32_t group;
  unsigned mode;
  bool database = true;
};

const SetUpCase SetUpCases[] = {
    {"TheRunsOwnReviewFile", [](MemoryFileSystem&) {}, 0, 0, 0600},
    {"AReviewFileItsGroupMayWrite",
     [](MemoryFileSystem& fs) {
       fs.setFile(ReviewName, *fs.file(ReviewName), 0664);
       fs.setOwnerOf(ReviewName, 0, 100);
     },
     0, 100, 0660},
    {"RootBesideTheOwner", [](MemoryFileSystem& fs) { fs.setOwnerOf(ReviewName, 1000, 100); }, 1000,
     100, 0600},
    // A member of the group may give the file the group but not the owner.
    {"AMemberOfTheGroup",
     [](MemoryFileSystem& fs) {
       fs.setFile(ReviewName, *fs.file(ReviewName), 0660);
       fs.setOwnerOf(ReviewName, 1000, 100);
       fs.setUser(1001, 1001);
       fs.failOperation(FileOperation::ChangeOwner, 1, EPERM);
     },
     1001, 100, 0660},
    // Neither: its own group gets no bits, where others may write.
    {"AUserOutsideTheGroup",
     [](MemoryFileSystem& fs) {
       fs.setFile(ReviewName, *fs.file(ReviewName), 0666);
       fs.setOwnerOf(ReviewName, 1000, 100);
       fs.setUser(1001, 1001);
       fs.failOperation(FileOperation::ChangeOwner, 1, EPERM);
       fs.failOperation(FileOperation::ChangeOwner, 2, EPERM);
     },
     1001, 1001, 0606},
    {"AReviewFileOnlyRootMayWrite",
     [](MemoryFileSystem& fs) {
       fs.setFile(ReviewName, *fs.file(ReviewName), 0444);
       fs.setOwnerOf(ReviewName, 1000, 100);
     },
     1000, 100, 0},
    {"NoReviewFile", [](MemoryFileSystem& fs) { fs.setUser(1001, 1001); }, 1001, 1001, 0600, false},
    {"AFileSystemThatCannotChangeBits",
     [](MemoryFileSystem& fs) { fs.failOnName(FileOperation::ChangeMode, LockName, EOPNOTSUPP); },
     0, 0, 0},
};

class LockFileSetUpTest : public ::testing::TestWithParam<SetUpCase> {};

TEST_P(LockFileSetUpTest, GetsTheOwnerAndBitsOfThoseWhoMayWriteTheReviewFile) {
  const SetUpCase& c = GetParam();
  MemoryFileSystem fs;
  if (c.database) fs.setFiles(unsorted());
  c.arrange(fs);
  std::optional<std::pair<std::pair<std::uint32_t, std::uint32_t>, unsigned>> seen;
  fs.setHook([&](const Call& call) {
    if (!seen && call.operation == FileOperation::Open && call.name == ReviewName) {
      seen = {fs.owner(LockName), fs.mode(LockName)};
    }
  });
  EXPECT_EQ(runOn(fs), run::RunOutcome::Completed);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->first.first, c.owner);
  EXPECT_EQ(seen->first.second, c.group);
  EXPECT_EQ(seen->second, c.mode);
  EXPECT_FALSE(fs.exists(LockName));
}

INSTANTIATE_TEST_SUITE_P(Owners, LockFileSetUpTest, ::testing::ValuesIn(SetUpCases),
                         testing::caseName<SetUpCase>);

// The lock goes last: after the failure's record, the name removed while the
// lock is still held, then the close.
TEST(DatabaseLockOrderTest, TheLockIsGivenUpAfterTheRecordNameFirst) {
  for (const bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "a failed run" : "a completed run");
    MemoryFileSystem fs;
    fs.setFiles(unsorted());
    if (failing) fs.failOnName(FileOperation::Open, "INDEX.CED", EACCES);
    runOn(fs);
    const auto& calls = fs.calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.back(), (Call{FileOperation::Close, LockName}));
    EXPECT_EQ(calls[calls.size() - 2], (Call{FileOperation::Remove, LockName}));
    const auto record = std::find_if(calls.begin(), calls.end(), [](const Call& call) {
      return call.operation == FileOperation::Write && call.name == LogName;
    });
    EXPECT_EQ(record != calls.end(), failing);
  }
}

// A lock file without bits is one being set up for a moment; one that has
// stood so longer than that was left by a run that died making it, and is
// given up rather than waited for by every run for ever.
TEST(UnfinishedLockFileTest, IsGivenUpOnlyOnceItHasStoodTooLong) {
  constexpr std::int64_t Second = 1'000'000'000;
  constexpr std::int64_t Made = 1'700'000'000 * Second;
  struct Case {
    std::int64_t age;
    bool left;
  };
  for (const Case c :
       {Case{0, false}, Case{Second, false}, Case{5 * Second, false}, Case{5 * Second + 1, true},
        Case{3600 * Second, true}, Case{-10 * Second, false}}) {
    EXPECT_EQ(platform::leftUnfinished(Made, Made + c.age), c.left) << c.age;
  }
}

}  // namespace
}  // namespace cesort::records

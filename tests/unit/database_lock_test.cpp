// The database lock as whole runs meet it on the file system in memory:
// made and kept, set up, found in place, refused, replaced, waited for,
// taken again after its name changed, and given up last. (The rules for the
// lock file's bits and owner are the platform's: permission_bits_test.)
#include "records/database_lock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/run_failure.h"
#include "base/run_state.h"
#include "run/sort_run.h"
#include "support/database_oracle.h"
#include "support/memory_file_system.h"
#include "support/named_case.h"
#include "support/recording_console.h"
#include "support/test_clock.h"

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

run::RunOutcome runOn(MemoryFileSystem& fs, testing::TestClock& clock) {
  testing::RecordingConsole console;
  return run::SortRun(fs, console, {}, {}, clock).run();
}

run::RunOutcome runOn(MemoryFileSystem& fs) {
  testing::TestClock clock;
  return runOn(fs, clock);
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
  // The lock file's bits afterwards; none when there is none.
  std::optional<unsigned> lockLeft = std::nullopt;
  // How long the run waited for the lock.
  std::chrono::milliseconds waited{0};
  std::function<void(const MemoryFileSystem&)> also = {};
};

void lockFile(MemoryFileSystem& fs, unsigned mode) { fs.setFile(LockName, "", mode); }

// The look at the lock file this run made, the first once it has its name
// (as made, it has bits; the stale ones here have none), fails.
void failTheLookAtTheNewLockFile(MemoryFileSystem& fs) {
  fs.setHook([&fs, done = false](const Call& call) mutable {
    if (!done && call.operation == FileOperation::Status && call.name == LockName &&
        fs.exists(LockName) && fs.mode(LockName) != 0) {
      fs.failCall(fs.callCount(), EIO);
      done = true;
    }
  });
}

void noLockFile(const MemoryFileSystem& fs) { EXPECT_FALSE(fs.exists(LockName)); }

// Whether the lock file under the name is still the one the test put there.
std::function<void(const MemoryFileSystem&)> keeps(std::uint64_t calls) {
  return [calls](const MemoryFileSystem& fs) {
    EXPECT_EQ(std::count_if(fs.calls().begin(), fs.calls().end(),
                            [](const Call& call) { return call.operation == FileOperation::Lock; }),
              static_cast<std::ptrdiff_t>(calls));
  };
}

const LockCase LockCases[] = {
    // Made once, and kept for the runs after.
    {"MadeForTheFirstRunAndKept", {}, run::RunOutcome::Completed, std::nullopt, Ends::Sorted, 0600},
    {"AKeptLockFileIsTaken",
     [](MemoryFileSystem& fs) { lockFile(fs, 0600); },
     run::RunOutcome::Completed,
     std::nullopt,
     Ends::Sorted,
     0600,
     {},
     keeps(1)},
    // Refused at once, never waited on: nobody who may not write REVIEW.CED
    // can make a run wait.
    {"AnotherUsersLockFileIsRefusedAtOnce",
     [](MemoryFileSystem& fs) {
       lockFile(fs, 0600);
       fs.setOwnerOf(LockName, 4242, 4242);
     },
     run::RunOutcome::Failed, logRecord(16, 840), Ends::Untouched, 0600},
    {"ALockFileOthersMayOpenIsRefusedAtOnce", [](MemoryFileSystem& fs) { lockFile(fs, 0644); },
     run::RunOutcome::Failed, logRecord(16, 840), Ends::Untouched, 0644},
    {"AnotherUsersLockFileWithoutBitsIsRefusedAtOnce",
     [](MemoryFileSystem& fs) {
       lockFile(fs, 0);
       fs.setOwnerOf(LockName, 4242, 4242);
     },
     run::RunOutcome::Failed, logRecord(16, 840), Ends::Untouched, 0},
    // A co-writer's: a member of REVIEW.CED's group, which may write it,
    // made it for the group. It is the database's lock for the owner too.
    {"ACoWritersLockFileIsTheOwnersLockToo",
     [](MemoryFileSystem& fs) {
       fs.setFile(ReviewName, *fs.file(ReviewName), 0664);
       fs.setOwnerOf(ReviewName, 1000, 100);
       lockFile(fs, 0660);
       fs.setOwnerOf(LockName, 1001, 100);
       fs.setUser(1000, 100);
     },
     run::RunOutcome::Completed,
     std::nullopt,
     Ends::Sorted,
     0660,
     {},
     keeps(1)},
    // One whose owner's group may only read REVIEW.CED is a reader's.
    {"AReadersLockFileForItsGroupIsRefusedAtOnce",
     [](MemoryFileSystem& fs) {
       fs.setOwnerOf(ReviewName, 1000, 100);
       lockFile(fs, 0660);
       fs.setOwnerOf(LockName, 1001, 100);
       fs.setUser(1000, 100);
     },
     run::RunOutcome::Failed, logRecord(16, 840), Ends::Untouched, 0660},
    // An earlier version's lock file without bits: replaced under its lock
    // by one with its access.
    {"ALockFileWithoutBitsIsReplaced", [](MemoryFileSystem& fs) { lockFile(fs, 0); },
     run::RunOutcome::Completed, std::nullopt, Ends::Sorted, 0600},
    // One the user owns but may not open: only a hand can remove it.
    {"ALockFileWithoutBitsTheUserCannotOpen",
     [](MemoryFileSystem& fs) {
       fs.setOwnerOf(ReviewName, 1000, 1000);
       lockFile(fs, 0);
       fs.setOwnerOf(LockName, 1000, 1000);
       fs.setUser(1000, 1000);
     },
     run::RunOutcome::Failed, logRecord(16, 840), Ends::Untouched, 0},
    {"ALockHeldElsewhereIsWaitedFor",
     [](MemoryFileSystem& fs) {
       lockFile(fs, 0600);
       fs.holdLockElsewhere();
     },
     run::RunOutcome::Failed, logRecord(12, 840), Ends::Untouched, 0600,
     std::chrono::milliseconds(10'000)},
    {"AReviewFileTheUserMayNotWrite",
     [](MemoryFileSystem& fs) { fs.withoutWriteAccess(ReviewName); }, run::RunOutcome::Failed,
     logRecord(17, 840), Ends::Untouched},
    // No lock and no lock file; the run goes as far as it can, its trap
    // removes nothing, and no log can be made there for its record.
    {"ADirectoryTheUserMayNotWrite",
     [](MemoryFileSystem& fs) { fs.withoutWriteAccess("."); },
     run::RunOutcome::Failed,
     std::nullopt,
     Ends::Untouched,
     std::nullopt,
     {},
     [](const MemoryFileSystem& fs) {
       EXPECT_TRUE(calledOn(fs, FileOperation::Create, "REVIEW.TMP"));
       EXPECT_FALSE(calledOn(fs, FileOperation::Remove, "REVIEW.TMP"));
       EXPECT_FALSE(calledOn(fs, FileOperation::Lock, LockName));
     }},
    // Nothing to give and nothing to check: bits of the mount are no fault.
    {"AFileSystemWithoutPermissionBits",
     [](MemoryFileSystem& fs) {
       fs.withoutPermissionBits();
       lockFile(fs, 0644);
     },
     run::RunOutcome::Completed,
     std::nullopt,
     Ends::Sorted,
     0644,
     {},
     [](const MemoryFileSystem& fs) {
       EXPECT_FALSE(calledOn(fs, FileOperation::ChangeMode, LockName));
       EXPECT_FALSE(calledOn(fs, FileOperation::ChangeOwner, LockName));
     }},
    // Another file took the name between this run's lock and its look at
    // the name: it starts again and takes the new one.
    {"ANameTakenByAnotherFileAfterLockingStartsAgain",
     [](MemoryFileSystem& fs) {
       lockFile(fs, 0600);
       fs.setHook([&fs, swapped = false](const Call& call) mutable {
         if (!swapped && call.operation == FileOperation::Lock) {
           swapped = true;
           fs.erase(LockName);
           lockFile(fs, 0600);
         }
       });
     },
     run::RunOutcome::Completed,
     std::nullopt,
     Ends::Sorted,
     0600,
     {},
     keeps(2)},
    // Any failure of the lock but another run holding it: code 19 at once,
    // and a lock file this run would have made is not there.
    {"NoLocksOnThisFileSystem",
     [](MemoryFileSystem& fs) { fs.failOperation(FileOperation::Lock, 1, ENOLCK, true); },
     run::RunOutcome::Failed, logRecord(19, 840), Ends::Untouched},
    {"NoLocksForAKeptLockFile",
     [](MemoryFileSystem& fs) {
       lockFile(fs, 0600);
       fs.failOperation(FileOperation::Lock, 1, ENOLCK, true);
     },
     run::RunOutcome::Failed, logRecord(19, 840), Ends::Untouched, 0600},
    {"NoRoomForTheLockFile",
     [](MemoryFileSystem& fs) { fs.failOnName(FileOperation::Lock, LockName, ENOSPC); },
     run::RunOutcome::Failed, logRecord(19, 840), Ends::Untouched},
    {"ALookAtTheLockFileFails",
     [](MemoryFileSystem& fs) { fs.failOnName(FileOperation::Status, LockName, EIO); },
     run::RunOutcome::Failed, logRecord(19, 840), Ends::Untouched},
    // A lock file this run made and could not look at once it had its
    // name was never taken: it goes, and the next run makes one anew. Made
    // new in place of a stale one, it goes all the same.
    {"TheLookAtTheNewLockFileFails",
     [](MemoryFileSystem& fs) { failTheLookAtTheNewLockFile(fs); },
     run::RunOutcome::Failed,
     logRecord(19, 840),
     Ends::Untouched,
     std::nullopt,
     {},
     noLockFile},
    {"TheLookAtTheLockFileMadeForAStaleOneFails",
     [](MemoryFileSystem& fs) {
       lockFile(fs, 0);
       failTheLookAtTheNewLockFile(fs);
     },
     run::RunOutcome::Failed,
     logRecord(19, 840),
     Ends::Untouched,
     std::nullopt,
     {},
     noLockFile},
    {"ALockFileThatIsADirectory",
     [](MemoryFileSystem& fs) { fs.setEntry(LockName, MemoryFileSystem::Kind::Directory); },
     run::RunOutcome::Failed, logRecord(2, 840), Ends::Untouched},
    // A draft a killed run left goes once the lock is held.
    {"ADraftAKilledRunLeftIsRemoved",
     [](MemoryFileSystem& fs) {
       lockFile(fs, 0600);
       fs.setFile("CE-SORT.LKN", "", 0600);
     },
     run::RunOutcome::Completed, std::nullopt, Ends::Sorted, 0600},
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
  expected.erase("CE-SORT.LKN");
  if (c.lockLeft) {
    expected[LockName] = "";
  } else {
    expected.erase(LockName);
  }

  testing::TestClock clock;
  EXPECT_EQ(runOn(fs, clock), c.outcome);
  EXPECT_EQ(testing::describeDifference(expected, fs.files()), "");
  if (c.lockLeft) {
    EXPECT_EQ(fs.mode(LockName), *c.lockLeft);
  }
  EXPECT_GE(clock.slept(), c.waited);
  EXPECT_LT(clock.slept(), c.waited + std::chrono::milliseconds(10));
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
    // One that cannot change bits keeps those it made the file with.
    {"AFileSystemThatCannotChangeBits",
     [](MemoryFileSystem& fs) { fs.failOnName(FileOperation::ChangeMode, LockName, EOPNOTSUPP); },
     0, 0, 0600},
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
  // It stays, but in a directory that turned out to hold no database.
  EXPECT_EQ(fs.exists(LockName), c.database);
}

INSTANTIATE_TEST_SUITE_P(Owners, LockFileSetUpTest, ::testing::ValuesIn(SetUpCases),
                         testing::caseName<SetUpCase>);

// The lock goes last, after the failure's record: the lock file is closed,
// never removed.
TEST(DatabaseLockOrderTest, TheLockIsGivenUpLastAndItsFileStays) {
  for (const bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "a failed run" : "a completed run");
    MemoryFileSystem fs;
    fs.setFiles(unsorted());
    if (failing) fs.failOnName(FileOperation::Open, "INDEX.CED", EACCES);
    runOn(fs);
    const auto& calls = fs.calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.back(), (Call{FileOperation::Close, LockName}));
    EXPECT_FALSE(calledOn(fs, FileOperation::Remove, LockName));
    const auto record = std::find_if(calls.begin(), calls.end(), [](const Call& call) {
      return call.operation == FileOperation::Write && call.name == LogName;
    });
    EXPECT_EQ(record != calls.end(), failing);
    EXPECT_TRUE(fs.exists(LockName));
  }
}

// A run on a database in order, after the first, changes no entry of the
// directory at all: its lock file is there already.
TEST(DatabaseLockOrderTest, ARunOnADatabaseInOrderChangesNoEntry) {
  MemoryFileSystem fs;
  fs.setFiles(testing::database({"Alpha", "Bravo"}));
  ASSERT_EQ(runOn(fs), run::RunOutcome::Completed);
  fs.syncDirectory();
  ASSERT_EQ(runOn(fs), run::RunOutcome::Completed);
  EXPECT_EQ(fs.unflushedEntryOperations(), std::vector<std::string>{});
}

// The wait: untold for its first second, then told the rest as it counts
// down, a line a second; a lock given up meanwhile is taken; a stop request
// ends the wait at once.
TEST(DatabaseLockWaitTest, TellsTheRestAsItCountsDownAndTakesTheLockOnceFree) {
  MemoryFileSystem fs;
  fs.setFiles(unsorted());
  lockFile(fs, 0600);
  const std::optional<platform::FileHandle> other = fs.openLockFile(LockName);
  ASSERT_TRUE(other);
  ASSERT_EQ(fs.tryLock(*other), platform::LockTry::Taken);
  testing::TestClock clock;
  // The other run ends after 3.5 s.
  clock.onSleep([&] {
    if (clock.slept() == std::chrono::milliseconds(3'500)) fs.close(*other);
  });
  testing::RecordingConsole console;
  EXPECT_EQ(run::SortRun(fs, console, {}, {}, clock).run(), run::RunOutcome::Completed);
  std::vector<std::string> told;
  for (const std::string& event : console.events()) {
    if (event.find("Waiting for another run") != std::string::npos) told.push_back(event);
  }
  EXPECT_EQ(told, (std::vector<std::string>{
                      "line Waiting for another run to finish (at most 9 more seconds)",
                      "line Waiting for another run to finish (at most 8 more seconds)",
                      "line Waiting for another run to finish (at most 7 more seconds)"}));
  EXPECT_EQ(clock.slept(), std::chrono::milliseconds(3'500));
}

TEST(DatabaseLockWaitTest, AStopRequestEndsTheWaitAtOnce) {
  MemoryFileSystem fs;
  fs.setFiles(unsorted());
  lockFile(fs, 0600);
  fs.holdLockElsewhere();
  testing::TestClock clock;
  int request = 0;
  clock.onSleep([&] {
    if (clock.slept() == std::chrono::milliseconds(2'000)) request = 15;
  });
  records::DatabaseLock lock(fs, clock, [&] { return request; });
  base::RunState state;
  EXPECT_FALSE(lock.take(std::chrono::seconds(10), state));
  EXPECT_EQ(clock.slept(), std::chrono::milliseconds(2'000));
  EXPECT_FALSE(state.holdsLock());
  EXPECT_EQ(fs.openHandleCount(), 0);
}

// The rest told is how long the wait takes at most, rounded up: a try that
// ends less than a millisecond before the wait runs out, as a real clock
// has one end now and then, still tells a rest of more than nothing (the
// screen's "at most 1 more second", never "0 more seconds").
TEST(DatabaseLockWaitTest, TheRestToldIsNeverNothing) {
  MemoryFileSystem fs;
  fs.setFiles(unsorted());
  lockFile(fs, 0600);
  fs.holdLockElsewhere();
  testing::TestClock clock;
  const platform::Clock::TimePoint end = clock.now() + std::chrono::seconds(10);
  // The try after the sleep that leaves 5 ms takes 4.5 ms.
  clock.onSleep([&] {
    if (end - clock.now() == std::chrono::milliseconds(5)) {
      clock.advance(std::chrono::microseconds(4'500));
    }
  });
  std::vector<std::chrono::milliseconds> told;
  records::DatabaseLock lock(fs, clock);
  base::RunState state;
  try {
    (void)lock.take(std::chrono::seconds(10), state, std::chrono::seconds(1),
                    [&](std::chrono::milliseconds rest) { told.push_back(rest); });
    ADD_FAILURE() << "the lock was taken";
  } catch (const base::RunFailure& failure) {
    EXPECT_EQ(failure.code(), base::FailureCode::LockFailed);
  }
  ASSERT_FALSE(told.empty());
  for (const std::chrono::milliseconds rest : told) {
    EXPECT_GT(rest, std::chrono::milliseconds(0));
  }
  EXPECT_EQ(fs.openHandleCount(), 0);
}

// Two runs on one database, the second started while the first is stalled
// at any one of its calls, for longer than any rule of seconds: never do
// both get past the lock. The second runs whole inside the first's call.
TEST(DatabaseLockOverlapTest, NeverTwoRunsPastTheLockWhereverTheFirstStalls) {
  for (const bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "a lock file kept from before" : "no lock file yet");
    std::uint64_t calls = 0;
    {
      MemoryFileSystem alone;
      alone.setFiles(unsorted());
      if (kept) lockFile(alone, 0600);
      runOn(alone);
      calls = alone.callCount();
    }
    for (std::uint64_t stall = 1; stall <= calls; ++stall) {
      SCOPED_TRACE("the first stalled at call " + std::to_string(stall));
      MemoryFileSystem fs;
      fs.setFiles(unsorted());
      if (kept) lockFile(fs, 0600);
      std::uint64_t seen = 0;
      bool inSecond = false;
      bool firstHeld = false;
      std::vector<platform::FileHandle> held;
      std::optional<run::RunOutcome> second;
      fs.setHook([&](const Call&) {
        if (inSecond) {
          // While the first holds a lock, the second never holds one.
          if (firstHeld) {
            EXPECT_EQ(fs.lockHolders(), held);
          }
          return;
        }
        if (++seen != stall) return;
        held = fs.lockHolders();
        firstHeld = !held.empty();
        inSecond = true;
        testing::TestClock clock;
        testing::RecordingConsole console;
        second = run::SortRun(fs, console, {}, {}, clock).run();
        inSecond = false;
        if (firstHeld) {
          EXPECT_EQ(fs.lockHolders(), held);
        }
      });
      testing::TestClock clock;
      const run::RunOutcome first = runOn(fs, clock);
      ASSERT_TRUE(second);
      if (firstHeld) {
        EXPECT_EQ(*second, run::RunOutcome::Failed);
      }
      EXPECT_EQ(first, run::RunOutcome::Completed);
      // Sorted once, by whichever run came to it.
      DirectoryImage after = fs.files();
      after.erase(LogName);
      after.erase(LockName);
      DirectoryImage expected = testing::expectedAfterRun(unsorted());
      expected.erase(LockName);
      EXPECT_EQ(testing::describeDifference(expected, after), "");
    }
  }
}

}  // namespace
}  // namespace cesort::records

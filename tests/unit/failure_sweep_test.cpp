// Every file-system call of a whole rewrite run, made to fail in turn: each
// failure must end in one error-log record naming its code and step, no
// handle open, a blank screen, and a database that the next run finds wholly
// as before or wholly as after (but for the few failures the run passes over
// or tries again). A second sweep cuts the power at each call, and again at
// each call of the run that follows, and checks what a restart finds on the
// disk. Each runs as the first run on the database, which makes the lock
// file, and as a later one, which finds it kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/step_number.h"
#include "run/sort_run.h"
#include "support/database_oracle.h"
#include "support/expected_failure_codes.h"
#include "support/file_lists.h"
#include "support/memory_file_system.h"
#include "support/recording_console.h"
#include "support/test_clock.h"

namespace cesort::run {
namespace {

using platform::FileOperation;
using testing::DirectoryImage;
using testing::logRecord;
using testing::MemoryFileSystem;
using Call = MemoryFileSystem::Call;

constexpr const char* LogName = "CE-SORT.ERR";
constexpr const char* CommitName = "CE-SORT.CMT";
constexpr const char* LockName = "CE-SORT.LCK";
constexpr const char* LockDraftName = "CE-SORT.LKN";
// Any failure of the lock's own calls but another run holding it.
constexpr int LockRefusedCode = 19;
const std::vector<std::string> DatabaseNames = {"REVIEW.CED", "INDEX.CED", "TITLE.CED",
                                                "LATEST.CED"};
const std::vector<std::string> WorkNames = {"REVIEW.TMP", "INDEX.TMP", "TITLE.TMP", "CE-SORT.LST"};
const std::vector<std::string> BystanderNames = {"OTHER.TMP", "NOTES.TXT"};

// Twelve reviews out of order, two of them blank-titled, with an index file
// shorter and a title file longer than the review file, and a latest list of
// twelve slots naming kept reviews, dropped ones and none.
DirectoryImage fixture() {
  DirectoryImage image = testing::database({"Mango", "", "Kiwi", "Apple", "", "Zucchini", "Banana",
                                            "Kiwi", "Fig", "Cherry", "Date", "Lemon"});
  image["INDEX.CED"].resize(9 * testing::IndexBytes);
  image["TITLE.CED"] += testing::title("Extra");
  std::string latest;
  for (const std::string& number :
       {testing::entryNumber(4), testing::entryNumber(2), testing::entryNumber(12),
        testing::entryNumber(99), std::string(5, ' '), testing::entryNumber(1),
        testing::entryNumber(6), testing::entryNumber(5), testing::entryNumber(3),
        testing::entryNumber(7), testing::entryNumber(8), testing::entryNumber(9)}) {
    latest += testing::slot("entry naming" + number, number);
  }
  image["LATEST.CED"] = latest;
  image["OTHER.TMP"] = "not a work file";
  image["NOTES.TXT"] = "kept\n";
  return image;
}

// The names of the files a run makes on its way (the work files, the
// staged backups, the lock file's draft), which a failed run may leave.
const std::vector<std::string> LeftoverNames = {"REVIEW.TMP",  "INDEX.TMP",   "TITLE.TMP",
                                                "CE-SORT.LST", "CE-SORT.BK1", "CE-SORT.BK2",
                                                "CE-SORT.BK3", "CE-SORT.BK4", LockDraftName};
// What an earlier run that failed or was killed left under each of them;
// no run writes these bytes.
const std::string LeftBytes = "left by an earlier run";

// The sweeps' runs keep backups or not, find the lock file an earlier run
// kept or none, and the files an earlier run left or none, as they are
// told.
bool keepBackups = false;
bool lockKept = false;
bool leftovers = false;

RunOptions runOptions() { return RunOptions{false, keepBackups}; }

// The fixture on a file system, with an index file of its own permission
// bits and a title file of another owner, which a rewrite must carry over,
// and the lock file an earlier run kept where the sweep is told so.
void loadFixture(MemoryFileSystem& fs, const DirectoryImage& image) {
  fs.setFiles(image);
  fs.setFile("INDEX.CED", image.at("INDEX.CED"), 0600);
  fs.setOwnerOf("TITLE.CED", 1000, 1000);
  if (lockKept) fs.setFile(LockName, "", 0600);
}

// The fixture, with the files an earlier run left where the sweep is told
// so.
DirectoryImage sweptImage() {
  DirectoryImage image = fixture();
  if (leftovers) {
    for (const std::string& name : LeftoverNames) image[name] = LeftBytes;
  }
  return image;
}

// One run of the sweeps on fs; a wait for the lock passes on a clock of the
// test's.
RunOutcome runOn(MemoryFileSystem& fs, testing::RecordingConsole& console) {
  testing::TestClock clock;
  return SortRun(fs, console, runOptions(), {}, clock).run();
}

// The unfaulted run: the directory after it and every call it made.
struct Reference {
  DirectoryImage before;
  DirectoryImage after;
  std::vector<Call> calls;
  // The step the run was in at each call, as it recorded it.
  std::vector<int> steps;
  // The first call made with the lock file under its name: a failure from
  // that call on leaves the lock file, published whole, where it stays.
  std::size_t lockStandsFrom = 0;
};

const Reference& reference() {
  static std::map<std::tuple<bool, bool, bool>, Reference> made;
  const std::tuple<bool, bool, bool> sweep{keepBackups, lockKept, leftovers};
  if (const auto found = made.find(sweep); found != made.end()) return found->second;
  made[sweep] = [] {
    Reference result{sweptImage(), {}, {}, {}};
    MemoryFileSystem fs;
    loadFixture(fs, result.before);
    testing::RecordingConsole console;
    testing::TestClock clock;
    SortRun run(fs, console, runOptions(), {}, clock);
    fs.noteStepsFrom([&] { return base::toInt(run.currentStep().get()); });
    fs.setHook([&](const Call&) {
      if (result.lockStandsFrom == 0 && fs.exists(LockName)) {
        result.lockStandsFrom = fs.calls().size();
      }
    });
    EXPECT_EQ(run.run(), RunOutcome::Completed);
    result.after = fs.files();
    result.calls = fs.calls();
    result.steps = fs.stepsOfCalls();
    return result;
  }();
  return made[sweep];
}

struct Errno {
  int value;
  const char* name;
};

// The errors each kind of call can meet on a real disk.
std::vector<Errno> errorsFor(FileOperation operation) {
  switch (operation) {
    case FileOperation::Open:
    case FileOperation::Create:
    case FileOperation::OpenExisting:
      return {{EACCES, "EACCES"}, {ENOSPC, "ENOSPC"}, {EMFILE, "EMFILE"}};
    case FileOperation::Read:
    case FileOperation::Size:
    case FileOperation::FindData:
    case FileOperation::Close:
    case FileOperation::SyncDirectory:
    case FileOperation::Status:
      return {{EIO, "EIO"}};
    case FileOperation::ChangeMode:
    case FileOperation::ChangeOwner:
      return {{EPERM, "EPERM"}};
    case FileOperation::ChangeAccess:
      return {{EPERM, "EPERM"}, {EIO, "EIO"}};
    case FileOperation::Lock:
      return {{ENOLCK, "ENOLCK"}};
    case FileOperation::Link:
      return {{EIO, "EIO"}, {ENOSPC, "ENOSPC"}};
    case FileOperation::Write:
      return {{ENOSPC, "ENOSPC"}, {EIO, "EIO"}, {EDQUOT, "EDQUOT"}};
    case FileOperation::SetLength:
      return {{EIO, "EIO"}, {EFBIG, "EFBIG"}};
    case FileOperation::Sync:
      return {{EIO, "EIO"}, {ENOSPC, "ENOSPC"}};
    case FileOperation::Remove:
      return {{EACCES, "EACCES"}, {EBUSY, "EBUSY"}};
    case FileOperation::Replace:
      return {{EXDEV, "EXDEV"}, {EACCES, "EACCES"}, {EIO, "EIO"}};
    case FileOperation::ReadAhead:
      return {};  // a hint the system refuses is not given, and fails nothing
    case FileOperation::List:
      return {};  // a directory that cannot be listed names no other name
  }
  return {{EIO, "EIO"}};
}

std::string describe(const std::vector<Call>& calls, std::size_t callNumber) {
  const Call& call = calls[callNumber - 1];
  std::string text = "call " + std::to_string(callNumber) + ": " +
                     platform::operationName(call.operation) + " " + call.name;
  if (!call.to.empty()) text += " -> " + call.to;
  return text;
}

// The first call number (from 1) that matches, or one past the end.
template <typename Match>
std::size_t firstCall(const std::vector<Call>& calls, Match match) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (match(calls[i])) return i + 1;
  }
  return calls.size() + 1;
}

template <typename Match>
std::size_t lastCall(const std::vector<Call>& calls, Match match) {
  for (std::size_t i = calls.size(); i > 0; --i) {
    if (match(calls[i - 1])) return i;
  }
  return 0;
}

// "before", "after", "missing" or "neither" for a file against the two images.
std::string stateOf(const MemoryFileSystem& fs, const std::string& name) {
  const std::optional<std::string> bytes = fs.file(name);
  if (!bytes) return "missing";
  if (*bytes == reference().before.at(name)) return "before";
  if (*bytes == reference().after.at(name)) return "after";
  return "neither";
}

bool isReplace(const Call& call) { return call.operation == FileOperation::Replace; }

// The removal of a draft of the lock file a killed run left, whose failure
// costs nothing but the name and is passed over.
bool isDraftRemoval(const Call& call) {
  return call.operation == FileOperation::Remove && call.name == LockDraftName;
}

// Whether call number k of the reference run is one of the lock's own on
// its lock file: its look, its publication, its open and its lock.
bool ofTheLock(std::size_t k) {
  const Call& call = reference().calls[k - 1];
  return reference().steps[k - 1] == base::toInt(base::StepNumber::TakeLock) &&
         (call.name == LockName || call.name == LockDraftName);
}

// Whether the run goes on as if nothing had failed where call number k
// fails with error: the removal of a draft, and the open of a kept lock file
// that fits but is refused, which is taken for one on its way out and tried
// again a moment later.
bool passedOver(std::size_t k, int error) {
  const Call& call = reference().calls[k - 1];
  return isDraftRemoval(call) ||
         (ofTheLock(k) && call.operation == FileOperation::Open && error == EACCES);
}

// Whether call number k of the reference run puts a staged backup in
// place: its failure fails nothing, and the set, which cannot be whole, is
// not kept.
bool placesABackup(std::size_t k) {
  const Call& call = reference().calls[k - 1];
  return call.operation == FileOperation::Replace && call.name.starts_with("CE-SORT.BK");
}

// The code a failure of call number k of the reference run is logged with:
// the operation's, but for the lock's own calls, whose failures are all the
// lock's refusal.
int expectedCodeOf(std::size_t k) {
  return ofTheLock(k) ? LockRefusedCode
                      : testing::expectedFailureCode(reference().calls[k - 1].operation);
}

// Whether the lock file is there after a failure of call number k: one
// kept from an earlier run always, one this run made once it has taken it
// (the call after its publication looks at it).
bool lockStaysAfter(std::size_t k) { return lockKept ? true : k > reference().lockStandsFrom; }

void expectBystandersKept(const MemoryFileSystem& fs) {
  for (const std::string& name : BystanderNames) {
    EXPECT_EQ(fs.file(name), reference().before.at(name)) << name;
  }
}

void expectNoWorkFiles(const MemoryFileSystem& fs) {
  for (const std::string& name : WorkNames) EXPECT_FALSE(fs.exists(name)) << name;
  for (const char* name : {"CE-SORT.BK1", "CE-SORT.BK2", "CE-SORT.BK3", "CE-SORT.BK4"}) {
    EXPECT_FALSE(fs.exists(name)) << name;
  }
  EXPECT_FALSE(fs.exists(CommitName));
}

// With backups, the four backups are one set: the database the sort replaced.
void expectBackupsOfTheOldDatabase(const MemoryFileSystem& fs) {
  if (!keepBackups) return;
  for (const std::string& name : DatabaseNames) {
    EXPECT_EQ(fs.file(name.substr(0, name.find('.')) + ".BAK"), reference().before.at(name))
        << name;
  }
}

// A run whose backup could not be put in place after the commit point:
// completed, the database sorted, no backup set and nothing else left.
void expectFinishedWithoutBackups(MemoryFileSystem& fs, testing::RecordingConsole& console) {
  EXPECT_EQ(runOn(fs, console), RunOutcome::Completed);
  EXPECT_EQ(fs.faultsInjected(), 1u);
  std::map<std::string, std::string> expected = reference().after;
  for (const std::string& name : testing::BackupFiles) expected.erase(name);
  EXPECT_EQ(testing::describeDifference(expected, fs.files()), "");
  expectNoWorkFiles(fs);
  EXPECT_EQ(fs.openHandleCount(), 0);
}

// The disk as a next run, unfaulted, leaves it.
MemoryFileSystem nextRunOn(const MemoryFileSystem& found,
                           RunOutcome expected = RunOutcome::Completed) {
  MemoryFileSystem fs = found.snapshot();
  testing::RecordingConsole console;
  EXPECT_EQ(runOn(fs, console), expected);
  return fs;
}

// Each sweep runs four times: a plain run, and one that keeps backups, whose
// backups are part of the commit; each as the first run on the database, and
// as a later one that finds the lock file kept.
struct Sweep {
  bool backups;
  bool lockKept;
};

class FailureSweepTest : public ::testing::TestWithParam<Sweep> {
 protected:
  void SetUp() override {
    keepBackups = GetParam().backups;
    lockKept = GetParam().lockKept;
    leftovers = false;
  }
};

TEST_P(FailureSweepTest, TheUnfaultedRunReplacesTheFourFilesAsOne) {
  const Reference& ref = reference();
  DirectoryImage expected = testing::expectedAfterRun(ref.before);
  if (keepBackups) {
    // The backups hold the old database, byte for byte.
    for (const std::string& name : DatabaseNames) {
      expected[name.substr(0, name.find('.')) + ".BAK"] = ref.before.at(name);
    }
  }
  EXPECT_EQ(testing::describeDifference(expected, ref.after), "");
  for (const std::string& name : DatabaseNames) EXPECT_NE(ref.before.at(name), ref.after.at(name));
  EXPECT_EQ(std::count_if(ref.calls.begin(), ref.calls.end(), isReplace), keepBackups ? 8 : 4);
  // The fixture's odd owner and permission bits make the run carry both over.
  for (FileOperation operation : {FileOperation::ChangeMode, FileOperation::ChangeOwner}) {
    EXPECT_TRUE(std::any_of(ref.calls.begin(), ref.calls.end(),
                            [&](const Call& call) { return call.operation == operation; }));
  }
}

// The steps of the run, in the order of the step table, as its calls of the
// file system stand under them: the lock, the recovery, the three opens, the
// load of the titles, the copy, then the latest list and the commit, and the
// end, where the lock file goes. (The decision, the moves within the copy
// and the slots' advance make no call of their own here.)
TEST_P(FailureSweepTest, TheRunPassesItsStepsInTheirOrder) {
  std::vector<int> road;
  for (const int step : reference().steps) {
    if (road.empty() || road.back() != step) road.push_back(step);
  }
  const std::vector<int> expected = {840, 845, 850, 851, 852, 860, 880, 881, 890};
  EXPECT_EQ(road, expected);
}

// Every call of the run fails in turn, with each error it can meet. A failure
// before the commit leaves the database as it was and no work file; one
// after it leaves the replacement for the next run to finish. Either way
// the failure is logged once, and the next run leaves the sorted database.
TEST_P(FailureSweepTest, EveryFailingCallIsLoggedAndTheNextRunFindsTheSetWhole) {
  const Reference& ref = reference();
  const std::size_t firstReplace = firstCall(ref.calls, isReplace);
  ASSERT_LE(firstReplace, ref.calls.size());
  const std::size_t recordRemoval = lastCall(ref.calls, [](const Call& call) {
    return call.operation == FileOperation::Remove && call.name == CommitName;
  });
  ASSERT_GT(recordRemoval, firstReplace);
  ASSERT_GT(ref.lockStandsFrom, 0u);

  for (std::size_t k = 1; k <= ref.calls.size(); ++k) {
    const Call& faulted = ref.calls[k - 1];
    for (const Errno& error : errorsFor(faulted.operation)) {
      SCOPED_TRACE(describe(ref.calls, k) + " fails with " + error.name);
      MemoryFileSystem fs;
      loadFixture(fs, ref.before);
      fs.failCall(k, error.value);
      testing::RecordingConsole console;

      if (passedOver(k, error.value)) {
        EXPECT_EQ(runOn(fs, console), RunOutcome::Completed);
        EXPECT_EQ(fs.faultsInjected(), 1u);
        EXPECT_EQ(testing::describeDifference(ref.after, fs.files()), "");
        EXPECT_EQ(fs.openHandleCount(), 0);
        continue;
      }
      if (placesABackup(k)) {
        expectFinishedWithoutBackups(fs, console);
        continue;
      }
      EXPECT_EQ(runOn(fs, console), RunOutcome::Failed);
      EXPECT_EQ(fs.faultsInjected(), 1u);
      const std::string record = logRecord(expectedCodeOf(k), ref.steps[k - 1]);
      EXPECT_EQ(fs.file(LogName), record);
      EXPECT_EQ(fs.openHandleCount(), 0);
      EXPECT_TRUE(console.blank());
      expectBystandersKept(fs);
      if (k < firstReplace) {
        for (const std::string& name : DatabaseNames) EXPECT_EQ(stateOf(fs, name), "before");
        expectNoWorkFiles(fs);
      } else if (k <= recordRemoval) {
        EXPECT_TRUE(fs.exists(CommitName));
      } else {
        // Only the flush of the record's removal failed: the set is new.
        for (const std::string& name : DatabaseNames) EXPECT_EQ(stateOf(fs, name), "after");
      }
      // Kept or taken, the lock file stays; a failure before the
      // publication, inside it or in the look at the new file leaves none.
      EXPECT_EQ(fs.exists(LockName), lockStaysAfter(k));
      EXPECT_FALSE(fs.exists(LockDraftName));

      const MemoryFileSystem next = nextRunOn(fs);
      std::map<std::string, std::string> expected = ref.after;
      expected[LogName] = record;
      EXPECT_EQ(testing::describeDifference(expected, next.files()), "");
    }
  }
}

// The database files as a run leaves them after a power loss: whatever it
// finds, the set is wholly old or wholly new.
std::string setStateOf(const MemoryFileSystem& fs) {
  std::set<std::string> states;
  for (const std::string& name : DatabaseNames) states.insert(stateOf(fs, name));
  return states.size() == 1 ? *states.begin() : "torn";
}

// The power goes at each call of a rewriting run (and after each failed
// call), then at each call of the run after it that finishes the
// replacement. The run after that always finds the set wholly old or wholly
// new, and leaves it sorted.
TEST_P(FailureSweepTest, APowerLossAnywhereLeavesTheSetWhollyOldOrWhollyNew) {
  const Reference& ref = reference();
  const std::size_t firstReplace = firstCall(ref.calls, isReplace);
  const std::size_t commitFlush =
      lastCall(std::vector<Call>(ref.calls.begin(), ref.calls.begin() + (firstReplace - 1)),
               [](const Call& call) { return call.operation == FileOperation::SyncDirectory; });
  ASSERT_GT(commitFlush, 0u);

  enum class Cut { AfterTheFailedRun, AtTheCall };
  for (const Cut cut : {Cut::AfterTheFailedRun, Cut::AtTheCall}) {
    const std::size_t last = cut == Cut::AtTheCall ? ref.calls.size() + 1 : ref.calls.size();
    for (std::size_t k = 1; k <= last; ++k) {
      // A call that cannot fail, or whose failure is passed over, fails no
      // run to cut the power after.
      if (cut == Cut::AfterTheFailedRun && (errorsFor(ref.calls[k - 1].operation).empty() ||
                                            passedOver(k, EIO) || placesABackup(k))) {
        continue;
      }
      SCOPED_TRACE((cut == Cut::AtTheCall ? "power lost at " : "power lost after failing ") +
                   (k <= ref.calls.size() ? describe(ref.calls, k) : std::string("the end")));
      MemoryFileSystem fs;
      loadFixture(fs, ref.before);
      if (cut == Cut::AtTheCall) {
        fs.powerOffAt(k);
      } else {
        fs.failCall(k, EIO);
      }
      testing::RecordingConsole console;
      const RunOutcome outcome = runOn(fs, console);
      EXPECT_EQ(outcome, k <= ref.calls.size() ? RunOutcome::Failed : RunOutcome::Completed);
      fs.crash();
      expectBystandersKept(fs);
      // Committed exactly when the directory flush after the commit record
      // reached the disk and the run did not give the record up again: a run
      // that fails before its first rename removes its record for good.
      const bool committed = cut == Cut::AtTheCall ? k > commitFlush : k >= firstReplace;
      EXPECT_EQ(fs.exists(CommitName) || setStateOf(fs) == "after", committed);
      if (!fs.exists(CommitName)) {
        EXPECT_NE(setStateOf(fs), "torn");
      }

      // The run that finishes a committed replacement loses its power too,
      // at each of its calls; the one after it finds the set whole. (Where
      // nothing was committed, the next run is a rewrite like the one swept
      // here.)
      const MemoryFileSystem& crashed = fs;
      if (!fs.exists(CommitName)) {
        const MemoryFileSystem next = nextRunOn(crashed);
        for (const std::string& name : DatabaseNames) {
          EXPECT_EQ(stateOf(next, name), "after") << name;
        }
        expectNoWorkFiles(next);
        expectBackupsOfTheOldDatabase(next);
        continue;
      }
      MemoryFileSystem probe = crashed.snapshot();
      testing::RecordingConsole probeConsole;
      runOn(probe, probeConsole);
      for (std::size_t j = 1; j <= probe.callCount() + 1; ++j) {
        SCOPED_TRACE("and again at call " + std::to_string(j) + " of the next run");
        MemoryFileSystem second = crashed.snapshot();
        second.powerOffAt(j);
        testing::RecordingConsole secondConsole;
        runOn(second, secondConsole);
        second.crash();
        if (!second.exists(CommitName)) {
          EXPECT_NE(setStateOf(second), "torn");
        }

        const MemoryFileSystem third = nextRunOn(second);
        for (const std::string& name : DatabaseNames) {
          EXPECT_EQ(stateOf(third, name), "after") << name;
        }
        expectNoWorkFiles(third);
        expectBackupsOfTheOldDatabase(third);
        expectBystandersKept(third);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, FailureSweepTest,
                         ::testing::Values(Sweep{false, false}, Sweep{true, false},
                                           Sweep{false, true}, Sweep{true, true}),
                         [](const auto& param) {
                           return std::string(param.param.backups ? "KeepingBackups" : "Plain") +
                                  (param.param.lockKept ? "WithTheLockFileKept" : "");
                         });

// The same run over a directory where an earlier run left a file under
// each of the names of passing files, swept as above, and with each of its
// creations made to fail just after the new name stands. After any logged
// failure, nothing this run made under those names, and no lock file it
// made but did not take, is left, unless a commit record names it; once the
// run has settled that no record stands, what the earlier run left is gone
// too. The next run leaves the sorted database.
class LeftoverSweepTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    keepBackups = GetParam();
    lockKept = false;
    leftovers = true;
  }
  void TearDown() override { leftovers = false; }
};

// How a call is made to fail: before it does anything, or, for a creation,
// once its new name stands.
enum class Fault { AtTheCall, AfterTheCreation };

TEST_P(LeftoverSweepTest, AFailedRunLeavesNothingItMadeAndNothingNoRecordNames) {
  const Reference& ref = reference();
  const std::size_t firstReplace = firstCall(ref.calls, isReplace);
  const std::size_t recordCreation = firstCall(ref.calls, [](const Call& call) {
    return call.operation == FileOperation::Create && call.name == CommitName;
  });
  ASSERT_LT(recordCreation, firstReplace);
  const std::size_t recordRemoval = lastCall(ref.calls, [](const Call& call) {
    return call.operation == FileOperation::Remove && call.name == CommitName;
  });
  // The step from which on the run has settled that no earlier record
  // stands: the opening of the database.
  const int settled = base::toInt(base::StepNumber::OpenReviewFile);

  for (std::size_t k = 1; k <= ref.calls.size(); ++k) {
    const Call& faulted = ref.calls[k - 1];
    std::vector<std::pair<Fault, Errno>> faults;
    for (const Errno& error : errorsFor(faulted.operation)) {
      faults.emplace_back(Fault::AtTheCall, error);
    }
    if (faulted.operation == FileOperation::Create) {
      for (const Errno& error : {Errno{EIO, "EIO"}, Errno{ENOSPC, "ENOSPC"}}) {
        faults.emplace_back(Fault::AfterTheCreation, error);
      }
    }
    for (const auto& [fault, error] : faults) {
      SCOPED_TRACE(describe(ref.calls, k) + " fails with " + error.name +
                   (fault == Fault::AfterTheCreation ? " once its name stands" : ""));
      MemoryFileSystem fs;
      loadFixture(fs, ref.before);
      if (fault == Fault::AtTheCall) {
        fs.failCall(k, error.value);
      } else {
        fs.failAfterCreation(k, error.value);
      }
      testing::RecordingConsole console;

      if (fault == Fault::AtTheCall && passedOver(k, error.value)) {
        EXPECT_EQ(runOn(fs, console), RunOutcome::Completed);
        DirectoryImage expected = ref.after;
        // A draft whose removal failed is left for the next run to remove.
        if (isDraftRemoval(faulted)) expected[LockDraftName] = LeftBytes;
        EXPECT_EQ(testing::describeDifference(expected, fs.files()), "");
        continue;
      }
      if (fault == Fault::AtTheCall && placesABackup(k)) {
        expectFinishedWithoutBackups(fs, console);
        continue;
      }
      EXPECT_EQ(runOn(fs, console), RunOutcome::Failed);
      EXPECT_EQ(fs.faultsInjected(), 1u);
      const std::string record = logRecord(expectedCodeOf(k), ref.steps[k - 1]);
      EXPECT_EQ(fs.file(LogName), record);
      EXPECT_EQ(fs.openHandleCount(), 0);
      expectBystandersKept(fs);

      // A record that stands names the work files, and with backups the
      // staged ones; it stands from the commit point on.
      const bool recordStands = fs.exists(CommitName);
      EXPECT_EQ(recordStands, k >= firstReplace && k <= recordRemoval);
      for (const std::string& name : LeftoverNames) {
        if (!fs.exists(name)) continue;
        const bool named = recordStands && (std::find(WorkNames.begin(), WorkNames.end(), name) !=
                                                WorkNames.end() ||
                                            (keepBackups && name.starts_with("CE-SORT.BK")));
        // Left as the earlier run left it, or named by the record.
        EXPECT_TRUE(fs.file(name) == LeftBytes || named) << name << " made by the failed run";
        // Once no record can stand, nothing under those names is left.
        EXPECT_FALSE(ref.steps[k - 1] >= settled && k < firstReplace) << name << " left";
      }
      EXPECT_EQ(fs.exists(LockName), lockStaysAfter(k));

      const MemoryFileSystem next = nextRunOn(fs);
      for (const std::string& name : DatabaseNames) {
        EXPECT_EQ(stateOf(next, name), "after") << name;
      }
      EXPECT_EQ(next.file(LogName), record);
      expectBackupsOfTheOldDatabase(next);
      for (const std::string& name : WorkNames) EXPECT_FALSE(next.exists(name)) << name;
      EXPECT_FALSE(next.exists(CommitName));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, LeftoverSweepTest, ::testing::Bool(), [](const auto& param) {
  return std::string(param.param ? "KeepingBackups" : "Plain");
});

}  // namespace
}  // namespace cesort::run

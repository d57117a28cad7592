// Every file-system call of a whole rewrite run, made to fail in turn: each
// failure must end in one error-log record naming its code and step, no work
// file left, no handle open, a blank screen, and database files that are each
// wholly as before or wholly as after the run. A second sweep cuts the power
// after each call and checks what a restart would find on the disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "run/sort_run.h"
#include "support/database_oracle.h"
#include "support/memory_file_system.h"
#include "support/recording_console.h"

namespace cesort::run {
namespace {

using platform::FileOperation;
using testing::DirectoryImage;
using testing::logRecord;
using testing::MemoryFileSystem;
using Call = MemoryFileSystem::Call;

constexpr const char* LogName = "CE-SORT.ERR";
const std::vector<std::string> DatabaseNames = {"REVIEW.CED", "INDEX.CED", "TITLE.CED"};
const std::vector<std::string> WorkNames = {"REVIEW.TMP", "INDEX.TMP", "TITLE.TMP"};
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

// The unfaulted run: the directory after it and every call it made.
struct Reference {
  DirectoryImage before;
  DirectoryImage after;
  std::vector<Call> calls;
};

const Reference& reference() {
  static const Reference made = [] {
    Reference result{fixture(), {}, {}};
    MemoryFileSystem fs;
    fs.setFiles(result.before);
    testing::RecordingConsole console;
    EXPECT_EQ(SortRun(fs, console).run(), RunOutcome::Completed);
    result.after = fs.files();
    result.calls = fs.calls();
    return result;
  }();
  return made;
}

// The step a call stands under, read off the unfaulted run's call log.
int expectedStep(const std::vector<Call>& calls, std::size_t callNumber) {
  int step = 850;
  bool latestOpen = false;
  for (std::size_t i = 0; i < callNumber; ++i) {
    const Call& call = calls[i];
    const bool closing =
        call.operation == FileOperation::Sync || call.operation == FileOperation::Close;
    if (call.operation == FileOperation::Open && call.name == "INDEX.CED") {
      step = 851;
    } else if (call.operation == FileOperation::Open && call.name == "TITLE.CED") {
      step = 852;
    } else if (step == 852) {
      step = 860;
    } else if (call.operation == FileOperation::Create) {
      step = 880;
    } else if (step == 880 && closing) {
      step = 881;
    } else if (call.operation == FileOperation::Open && call.name == "LATEST.CED") {
      step = 881;
      latestOpen = true;
    } else if (latestOpen && closing) {
      step = 890;
    }
  }
  return step;
}

int expectedCode(FileOperation operation) {
  switch (operation) {
    case FileOperation::Open:
    case FileOperation::Create:
      return 2;
    case FileOperation::Read:
    case FileOperation::Size:
      return 3;
    case FileOperation::Write:
      return 4;
    case FileOperation::Sync:
    case FileOperation::Close:
    case FileOperation::SyncDirectory:
      return 7;
    case FileOperation::Remove:
      return 8;
    case FileOperation::Replace:
      return 9;
  }
  return 11;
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
      return {{EACCES, "EACCES"}, {ENOSPC, "ENOSPC"}, {EMFILE, "EMFILE"}};
    case FileOperation::Read:
    case FileOperation::Size:
    case FileOperation::Close:
    case FileOperation::SyncDirectory:
      return {{EIO, "EIO"}};
    case FileOperation::Write:
      return {{ENOSPC, "ENOSPC"}, {EIO, "EIO"}, {EDQUOT, "EDQUOT"}};
    case FileOperation::Sync:
      return {{EIO, "EIO"}, {ENOSPC, "ENOSPC"}};
    case FileOperation::Remove:
      return {{EACCES, "EACCES"}, {EBUSY, "EBUSY"}};
    case FileOperation::Replace:
      return {{EXDEV, "EXDEV"}, {EACCES, "EACCES"}, {EIO, "EIO"}};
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

// The latest list may also be caught partway through its renumbering: each
// slot as before or as after, the renumbered ones all ahead of the others.
std::string latestStateOf(const MemoryFileSystem& fs) {
  const std::string whole = stateOf(fs, "LATEST.CED");
  if (whole != "neither") return whole;
  const std::string& before = reference().before.at("LATEST.CED");
  const std::string& after = reference().after.at("LATEST.CED");
  const std::string bytes = *fs.file("LATEST.CED");
  if (bytes.size() != before.size()) return "neither";
  bool behind = false;
  for (std::size_t at = 0; at < bytes.size(); at += testing::SlotBytes) {
    const std::string slot = bytes.substr(at, testing::SlotBytes);
    const bool old = slot == before.substr(at, testing::SlotBytes);
    const bool renumbered = slot == after.substr(at, testing::SlotBytes);
    if (!old && !renumbered) return "neither";
    if (renumbered && !old && behind) return "neither";
    if (old && !renumbered) behind = true;
  }
  return "partly renumbered";
}

bool isReplace(const Call& call) { return call.operation == FileOperation::Replace; }
bool opensLatest(const Call& call) {
  return call.operation == FileOperation::Open && call.name == "LATEST.CED";
}
bool writesLatest(const Call& call) {
  return call.operation == FileOperation::Write && call.name == "LATEST.CED";
}

void expectBystandersKept(const MemoryFileSystem& fs) {
  for (const std::string& name : BystanderNames) {
    EXPECT_EQ(fs.file(name), reference().before.at(name)) << name;
  }
}

TEST(FailureSweepTest, TheUnfaultedRunRewritesEveryDatabaseFile) {
  const Reference& ref = reference();
  EXPECT_EQ(testing::describeDifference(testing::expectedAfterRun(ref.before), ref.after), "");
  for (const std::string& name : DatabaseNames) EXPECT_NE(ref.before.at(name), ref.after.at(name));
  EXPECT_NE(ref.before.at("LATEST.CED"), ref.after.at("LATEST.CED"));
  EXPECT_EQ(std::count_if(ref.calls.begin(), ref.calls.end(), isReplace), 3);
}

TEST(FailureSweepTest, EveryFailingCallIsLoggedAndLeavesEachFileOldOrNew) {
  const Reference& ref = reference();
  const std::size_t firstLatestWrite = firstCall(ref.calls, writesLatest);
  const std::size_t lastLatestWrite = lastCall(ref.calls, writesLatest);
  ASSERT_LT(firstLatestWrite, lastLatestWrite);

  for (std::size_t k = 1; k <= ref.calls.size(); ++k) {
    const Call& faulted = ref.calls[k - 1];
    for (const Errno& error : errorsFor(faulted.operation)) {
      SCOPED_TRACE(describe(ref.calls, k) + " fails with " + error.name);
      MemoryFileSystem fs;
      fs.setFiles(ref.before);
      fs.failCall(k, error.value);
      testing::RecordingConsole console;

      EXPECT_EQ(SortRun(fs, console).run(), RunOutcome::Failed);
      EXPECT_EQ(fs.faultsInjected(), 1u);
      EXPECT_EQ(fs.file(LogName),
                logRecord(expectedCode(faulted.operation), expectedStep(ref.calls, k)));
      for (const std::string& name : WorkNames) EXPECT_FALSE(fs.exists(name)) << name;
      EXPECT_EQ(fs.openHandleCount(), 0);
      EXPECT_TRUE(console.blank());
      expectBystandersKept(fs);

      // A database file is new exactly when its replacement came before the
      // failing call.
      for (const std::string& name : DatabaseNames) {
        const bool replaced =
            std::any_of(ref.calls.begin(), ref.calls.begin() + (k - 1),
                        [&](const Call& call) { return isReplace(call) && call.to == name; });
        EXPECT_EQ(stateOf(fs, name), replaced ? "after" : "before") << name;
      }
      const std::string latest = latestStateOf(fs);
      if (k <= firstLatestWrite) {
        EXPECT_EQ(latest, "before");
      } else if (k > lastLatestWrite) {
        EXPECT_EQ(latest, "after");
      } else {
        EXPECT_NE(latest, "neither");
        EXPECT_NE(latest, "missing");
      }
    }
  }
}

// Makes call k and every later one fail, as if the power went at call k.
void cutPowerAt(MemoryFileSystem& fs, const std::vector<Call>& calls, std::size_t k) {
  std::map<FileOperation, int> madeBefore;
  for (std::size_t i = 0; i + 1 < k && i < calls.size(); ++i) ++madeBefore[calls[i].operation];
  for (FileOperation operation :
       {FileOperation::Open, FileOperation::Create, FileOperation::Read, FileOperation::Write,
        FileOperation::Size, FileOperation::Sync, FileOperation::Close, FileOperation::Remove,
        FileOperation::Replace, FileOperation::SyncDirectory}) {
    fs.failOperation(operation, madeBefore[operation] + 1, EIO, true);
  }
}

// After a power loss, each database file is wholly old or wholly new, and new
// only once the directory flush that follows the renames has been made: the
// work files' data is on the disk before they are renamed, and the renames
// are on the disk once the directory is flushed.
TEST(FailureSweepTest, APowerLossLeavesEachDatabaseFileWhollyOldOrWhollyNew) {
  const Reference& ref = reference();
  const std::size_t directoryFlush = firstCall(
      ref.calls, [](const Call& call) { return call.operation == FileOperation::SyncDirectory; });
  const std::size_t latestOpen = firstCall(ref.calls, opensLatest);
  const std::size_t latestFlush = firstCall(ref.calls, [](const Call& call) {
    return call.operation == FileOperation::Sync && call.name == "LATEST.CED";
  });
  ASSERT_LT(directoryFlush, latestOpen);
  ASSERT_LT(latestOpen, latestFlush);

  enum class Cut { AfterTheFailedRun, AtTheCall };
  for (const Cut cut : {Cut::AfterTheFailedRun, Cut::AtTheCall}) {
    const std::size_t last = cut == Cut::AtTheCall ? ref.calls.size() + 1 : ref.calls.size();
    for (std::size_t k = 1; k <= last; ++k) {
      SCOPED_TRACE((cut == Cut::AtTheCall ? "power lost at " : "power lost after failing ") +
                   (k <= ref.calls.size() ? describe(ref.calls, k) : std::string("the end")));
      MemoryFileSystem fs;
      fs.setFiles(ref.before);
      if (cut == Cut::AtTheCall) {
        cutPowerAt(fs, ref.calls, k);
      } else {
        fs.failCall(k, EIO);
      }
      testing::RecordingConsole console;
      const RunOutcome outcome = SortRun(fs, console).run();
      EXPECT_EQ(outcome, k <= ref.calls.size() ? RunOutcome::Failed : RunOutcome::Completed);
      fs.crash();

      for (const std::string& name : DatabaseNames) {
        EXPECT_EQ(stateOf(fs, name), k > directoryFlush ? "after" : "before") << name;
      }
      const std::string latest = latestStateOf(fs);
      if (k <= latestOpen) {
        EXPECT_EQ(latest, "before");
      } else if (cut == Cut::AtTheCall && k > latestFlush) {
        EXPECT_EQ(latest, "after");
      } else {
        EXPECT_NE(latest, "neither");
        EXPECT_NE(latest, "missing");
      }
      expectBystandersKept(fs);
    }
  }
}

}  // namespace
}  // namespace cesort::run

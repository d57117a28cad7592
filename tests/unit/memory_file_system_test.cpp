// The parts of the in-memory file system that the contract test does not
// cover: the fault plan, the power-off and the crash model, and the rights
// of the directory, its files and the run's user, which the tests of the
// rest of the system depend on to mean what they say.
#include "support/memory_file_system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/system_error.h"
#include "support/named_case.h"

namespace cesort::testing {
namespace {

using platform::FileHandle;
using platform::FileOperation;

void write(MemoryFileSystem& fs, FileHandle file, std::uint64_t offset, const std::string& bytes) {
  fs.writeAt(file, offset, std::as_bytes(std::span(bytes)));
}

// The errno of the std::system_error that operation throws, or 0.
int errorOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const std::system_error& error) {
    return platform::errnoOf(error);
  }
  return 0;
}

TEST(MemoryFileSystemFaultTest, AFailedCallHasNoEffectAndIsLogged) {
  MemoryFileSystem fs;
  fs.setFile("A.DAT", "abc");
  fs.failCall(2, EIO);
  const FileHandle file = fs.openOrCreate("A.DAT");  // call 1
  try {
    write(fs, file, 1, "XYZ");  // call 2
    FAIL() << "the write did not fail";
  } catch (const std::system_error& error) {
    EXPECT_EQ(std::string(error.what()).rfind("failed to write A.DAT: ", 0), 0u) << error.what();
    EXPECT_EQ(platform::errnoOf(error), EIO);
  }
  EXPECT_EQ(fs.file("A.DAT"), "abc");
  write(fs, file, 1, "XYZ");  // call 3
  EXPECT_EQ(fs.file("A.DAT"), "aXYZ");
  fs.close(file);                    // call 4
  fs.replace("A.DAT", "B.DAT");      // call 5
  EXPECT_FALSE(fs.remove("C.DAT"));  // call 6

  EXPECT_EQ(fs.faultsInjected(), 1u);
  EXPECT_EQ(fs.callCount(), 6u);
  const std::vector<MemoryFileSystem::Call> expected = {
      {FileOperation::Open, "A.DAT"},
      {FileOperation::Write, "A.DAT"},
      {FileOperation::Write, "A.DAT"},
      {FileOperation::Close, "A.DAT"},
      {FileOperation::Replace, "A.DAT", "B.DAT"},
      {FileOperation::Remove, "C.DAT"},
  };
  EXPECT_EQ(fs.calls(), expected);
}

TEST(MemoryFileSystemFaultTest, FailOperationCountsCallsOfThatOperation) {
  struct Case {
    bool persistent;
    std::vector<int> expected;  // errno of the syncs 1 to 4
  };
  for (const Case& c : {Case{false, {0, ENOSPC, 0, 0}}, Case{true, {0, ENOSPC, ENOSPC, ENOSPC}}}) {
    SCOPED_TRACE(c.persistent ? "persistent" : "once");
    MemoryFileSystem fs;
    fs.failOperation(FileOperation::Sync, 2, ENOSPC, c.persistent);
    const FileHandle file = fs.openOrCreate("A.DAT");
    std::vector<int> errors;
    for (int i = 0; i < 4; ++i) {
      errors.push_back(errorOf([&] { fs.sync(file); }));
      write(fs, file, 0, "x");  // other operations do not count
    }
    EXPECT_EQ(errors, c.expected);
  }
}

TEST(MemoryFileSystemFaultTest, FailOnNameFailsOnlyThatFile) {
  MemoryFileSystem fs;
  fs.setFile("TITLES.DAT", "t");
  fs.setFile("OTHER.TMP", "o");
  fs.failOnName(FileOperation::Open, "TITLES.DAT", EACCES);
  fs.failOnName(FileOperation::Replace, "TITLES.DAT", EXDEV);
  EXPECT_EQ(errorOf([&] { fs.openOrCreate("TITLES.DAT"); }), EACCES);
  EXPECT_EQ(errorOf([&] { fs.openOrCreate("TITLES.DAT"); }), EACCES);
  EXPECT_EQ(errorOf([&] { fs.close(fs.openOrCreate("OTHER.TMP")); }), 0);
  EXPECT_EQ(errorOf([&] { fs.replace("OTHER.TMP", "TITLES.DAT"); }), EXDEV);
  EXPECT_EQ(fs.file("TITLES.DAT"), "t");
  EXPECT_EQ(fs.faultsInjected(), 3u);
}

TEST(MemoryFileSystemFaultTest, AFailedCloseStillGivesTheHandleUp) {
  MemoryFileSystem fs;
  fs.failOperation(FileOperation::Close, 1, EIO);
  const FileHandle file = fs.openOrCreate("A.DAT");
  EXPECT_EQ(fs.openHandleCount(), 1);
  EXPECT_EQ(errorOf([&] { fs.close(file); }), EIO);
  EXPECT_EQ(fs.openHandleCount(), 0);
  EXPECT_EQ(errorOf([&] { fs.close(file); }), EBADF);
}

// A hint is a call of its own in the log; a fault planned for it is
// injected as a hint not given, which throws nothing, and so is a hint on a
// handle not open.
TEST(MemoryFileSystemFaultTest, AFaultPlannedForAHintThrowsNothing) {
  MemoryFileSystem fs;
  fs.setFile("A.DAT", "abc");
  fs.failOperation(FileOperation::ReadAhead, 1, EIO);
  const FileHandle file = fs.openOrCreate("A.DAT");
  EXPECT_EQ(errorOf([&] { fs.willReadWhole(file); }), 0);
  fs.close(file);
  EXPECT_EQ(errorOf([&] { fs.willReadWhole(file); }), 0);
  EXPECT_EQ(fs.faultsInjected(), 1u);
  EXPECT_EQ(fs.file("A.DAT"), "abc");
  const std::vector<MemoryFileSystem::Call> expected = {
      {FileOperation::Open, "A.DAT"},
      {FileOperation::ReadAhead, "A.DAT"},
      {FileOperation::Close, "A.DAT"},
      {FileOperation::ReadAhead, "handle " + std::to_string(file)},
  };
  EXPECT_EQ(fs.calls(), expected);
}

// A listing is a call of its own in the log, under the name asked about; a
// fault planned for it is injected as a directory that cannot be listed:
// none, and nothing thrown.
TEST(MemoryFileSystemFaultTest, AFaultPlannedForAListingNamesNothing) {
  MemoryFileSystem fs;
  fs.setFile("review.ced", "abc");
  fs.failOperation(FileOperation::List, 1, EIO);
  EXPECT_EQ(fs.nameInOtherCase("REVIEW.CED"), std::nullopt);
  EXPECT_EQ(fs.nameInOtherCase("REVIEW.CED"), "review.ced");
  EXPECT_EQ(fs.faultsInjected(), 1u);
  const std::vector<MemoryFileSystem::Call> expected = {
      {FileOperation::List, "REVIEW.CED"},
      {FileOperation::List, "REVIEW.CED"},
  };
  EXPECT_EQ(fs.calls(), expected);
}

TEST(MemoryFileSystemFaultTest, TheSpaceLimitRefusesWholeWrites) {
  MemoryFileSystem fs;
  fs.setFile("A.DAT", "123456");
  fs.setSpaceLimit(10);
  const FileHandle a = fs.openOrCreate("A.DAT");
  const FileHandle b = fs.createEmpty("B.DAT");
  write(fs, b, 0, "xy");                                           // 8 bytes in all
  EXPECT_EQ(errorOf([&] { write(fs, a, 4, "abcdef"); }), ENOSPC);  // would be 12
  EXPECT_EQ(fs.file("A.DAT"), "123456");
  write(fs, a, 0, "abcdef");  // in place, no more room needed
  write(fs, a, 6, "gh");      // exactly 10
  EXPECT_EQ(fs.file("A.DAT"), "abcdefgh");
  EXPECT_EQ(fs.faultsInjected(), 1u);

  // A removed file that is still open keeps its room.
  EXPECT_TRUE(fs.remove("A.DAT"));
  EXPECT_EQ(errorOf([&] { write(fs, b, 2, "z"); }), ENOSPC);
  fs.close(a);
  write(fs, b, 2, "z");
  EXPECT_EQ(fs.file("B.DAT"), "xyz");

  // A gap is a hole, and a length set past the end too: no room taken.
  write(fs, b, 100, "w");
  fs.setLength(b, 1000);
  EXPECT_EQ(fs.size(b), 1000u);
  EXPECT_EQ(errorOf([&] { write(fs, b, 2000, "1234567"); }), ENOSPC);  // 4 + 7
  write(fs, b, 2000, "123456");
  EXPECT_EQ(fs.sparseFile("B.DAT")->dataBytes(), 10u);
}

// From the call the power goes at, every operation fails with EIO and
// changes nothing, whatever it is, until the crash brings the power back.
TEST(MemoryFileSystemFaultTest, APowerOffFailsEveryCallFromItsCallOn) {
  MemoryFileSystem fs;
  fs.setFile("A.DAT", "abc");
  fs.setFile("B.DAT", "b");
  const FileHandle file = fs.openOrCreate("A.DAT");  // call 1
  fs.powerOffAt(3);
  write(fs, file, 3, "d");  // call 2
  std::byte byte{};
  const std::span<std::byte> out(&byte, 1);
  const std::vector<std::span<std::byte>> pieces = {out};
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"openOrCreate", [&] { fs.openOrCreate("C.DAT"); }},
      {"createEmpty", [&] { fs.createEmpty("B.DAT"); }},
      {"openExisting", [&] { fs.openExisting("B.DAT"); }},
      {"readAt", [&] { fs.readAt(file, 0, out); }},
      {"readScattered", [&] { fs.readScattered(file, 0, pieces); }},
      {"writeAt", [&] { write(fs, file, 0, "x"); }},
      {"size", [&] { fs.size(file); }},
      {"status", [&] { fs.status(file); }},
      {"statusOf", [&] { fs.statusOf("A.DAT"); }},
      {"setMode", [&] { fs.setMode(file, 0600); }},
      {"setOwner", [&] { fs.setOwner(file, 7, 7); }},
      {"openLockFile", [&] { fs.openLockFile("A.DAT"); }},
      {"tryLock", [&] { fs.tryLock(file); }},
      {"publishLockFile", [&] { fs.publishLockFile("L.LCK", "L.LKN", "A.DAT", false); }},
      {"sync", [&] { fs.sync(file); }},
      {"remove", [&] { fs.remove("B.DAT"); }},
      {"replace", [&] { fs.replace("B.DAT", "A.DAT"); }},
      {"link", [&] { fs.link("B.DAT", "D.DAT"); }},
      {"syncDirectory", [&] { fs.syncDirectory(); }},
      {"close", [&] { fs.close(file); }},
  };
  for (const auto& [name, operation] : operations) {
    EXPECT_EQ(errorOf(operation), EIO) << name;
  }
  EXPECT_EQ(fs.callCount(), 2 + operations.size());
  EXPECT_EQ(fs.faultsInjected(), operations.size());
  const std::map<std::string, std::string> unchanged = {{"A.DAT", "abcd"}, {"B.DAT", "b"}};
  EXPECT_EQ(fs.files(), unchanged);
  EXPECT_EQ(fs.mode("A.DAT"), 0644u);
  EXPECT_FALSE(fs.databaseLocked());
  EXPECT_TRUE(fs.unflushedEntryOperations().empty());

  // The write that was never synced is lost; then the power is back.
  fs.crash();
  EXPECT_EQ(fs.file("A.DAT"), "abc");
  EXPECT_EQ(errorOf([&] { fs.close(fs.openOrCreate("C.DAT")); }), 0);
  EXPECT_TRUE(fs.exists("C.DAT"));
}

TEST(MemoryFileSystemCrashTest, OnlyWhatWasSyncedSurvives) {
  struct Case {
    const char* label;
    std::function<void(MemoryFileSystem&)> steps;
    std::map<std::string, std::string> afterCrash;
  };
  // Every case starts from TITLES.DAT "old" and SORTED.TMP "new", both durable.
  const std::vector<Case> cases = {
      {"a write not synced is lost",
       [](MemoryFileSystem& fs) { write(fs, fs.openOrCreate("TITLES.DAT"), 0, "NEW!"); },
       {{"TITLES.DAT", "old"}, {"SORTED.TMP", "new"}}},
      {"a synced write is kept",
       [](MemoryFileSystem& fs) {
         const FileHandle file = fs.openOrCreate("TITLES.DAT");
         write(fs, file, 0, "NEW!");
         fs.sync(file);
         fs.close(file);
       },
       {{"TITLES.DAT", "NEW!"}, {"SORTED.TMP", "new"}}},
      {"a failed sync keeps nothing",
       [](MemoryFileSystem& fs) {
         const FileHandle file = fs.openOrCreate("TITLES.DAT");
         write(fs, file, 0, "NEW!");
         fs.failOperation(FileOperation::Sync, 1, EIO);
         EXPECT_EQ(errorOf([&] { fs.sync(file); }), EIO);
       },
       {{"TITLES.DAT", "old"}, {"SORTED.TMP", "new"}}},
      {"emptying without a sync is lost",
       [](MemoryFileSystem& fs) { fs.close(fs.createEmpty("TITLES.DAT")); },
       {{"TITLES.DAT", "old"}, {"SORTED.TMP", "new"}}},
      {"a replace without a directory sync is undone",
       [](MemoryFileSystem& fs) { fs.replace("SORTED.TMP", "TITLES.DAT"); },
       {{"TITLES.DAT", "old"}, {"SORTED.TMP", "new"}}},
      {"a replace with a directory sync is kept",
       [](MemoryFileSystem& fs) {
         fs.replace("SORTED.TMP", "TITLES.DAT");
         fs.syncDirectory();
       },
       {{"TITLES.DAT", "new"}}},
      {"a replace with a failed directory sync is undone",
       [](MemoryFileSystem& fs) {
         fs.replace("SORTED.TMP", "TITLES.DAT");
         fs.failOperation(FileOperation::SyncDirectory, 1, EIO);
         EXPECT_EQ(errorOf([&] { fs.syncDirectory(); }), EIO);
       },
       {{"TITLES.DAT", "old"}, {"SORTED.TMP", "new"}}},
      {"a remove without a directory sync is undone",
       [](MemoryFileSystem& fs) { fs.remove("SORTED.TMP"); },
       {{"TITLES.DAT", "old"}, {"SORTED.TMP", "new"}}},
      {"a file synced in a directory not synced disappears",
       [](MemoryFileSystem& fs) {
         const FileHandle file = fs.createEmpty("FRESH.TMP");
         write(fs, file, 0, "fresh");
         fs.sync(file);
       },
       {{"TITLES.DAT", "old"}, {"SORTED.TMP", "new"}}},
      {"a file in a synced directory but not synced itself is empty",
       [](MemoryFileSystem& fs) {
         write(fs, fs.createEmpty("FRESH.TMP"), 0, "fresh");
         fs.syncDirectory();
       },
       {{"TITLES.DAT", "old"}, {"SORTED.TMP", "new"}, {"FRESH.TMP", ""}}},
      {"a synced file in a synced directory is kept",
       [](MemoryFileSystem& fs) {
         const FileHandle file = fs.createEmpty("FRESH.TMP");
         write(fs, file, 0, "fresh");
         fs.sync(file);
         fs.syncDirectory();
       },
       {{"TITLES.DAT", "old"}, {"SORTED.TMP", "new"}, {"FRESH.TMP", "fresh"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MemoryFileSystem fs;
    fs.setFile("TITLES.DAT", "old");
    fs.setFile("SORTED.TMP", "new");
    c.steps(fs);
    fs.crash();
    std::map<std::string, std::string> after;
    for (const std::string& name : fs.names()) after[name] = *fs.file(name);
    EXPECT_EQ(after, c.afterCrash);
    EXPECT_EQ(fs.openHandleCount(), 0);
  }
}

// The states a power loss can leave the directory in: the entry operations
// made since the last directory flush, persisted as a prefix of their list or
// one alone; the files as of their last sync.
TEST(MemoryFileSystemCrashTest, ACrashPersistsAPrefixOfTheUnflushedEntryOperationsOrOneAlone) {
  using Steps = std::function<void(MemoryFileSystem&)>;
  // Every scenario starts from TITLES.DAT "old" and SORTED.TMP "new", both
  // durable.
  // A commit: a record written and flushed, a rename, the record removed.
  const Steps commit = [](MemoryFileSystem& fs) {
    const FileHandle record = fs.createEmpty("RECORD.CMT");
    write(fs, record, 0, "r");
    fs.sync(record);
    fs.close(record);
    fs.replace("SORTED.TMP", "TITLES.DAT");
    fs.remove("RECORD.CMT");
  };
  // A second name for a file, then the first name emptied: a removal and a
  // creation.
  const Steps linkThenEmpty = [](MemoryFileSystem& fs) {
    fs.link("TITLES.DAT", "BACKUP.DAT");
    fs.close(fs.createEmpty("TITLES.DAT"));
  };
  // A directory flush between two renames; a rename that failed.
  const Steps flushBetween = [](MemoryFileSystem& fs) {
    fs.replace("SORTED.TMP", "FIRST.TMP");
    fs.syncDirectory();
    fs.failOperation(FileOperation::Replace, 2, EIO);
    EXPECT_EQ(errorOf([&] { fs.replace("FIRST.TMP", "NEVER.TMP"); }), EIO);
    fs.replace("FIRST.TMP", "SECOND.TMP");
  };
  // A file created and written, its data not synced.
  const Steps unsynced = [](MemoryFileSystem& fs) {
    write(fs, fs.openOrCreate("FRESH.TMP"), 0, "fresh");
    write(fs, fs.openOrCreate("TITLES.DAT"), 0, "NEW");
  };

  struct Case {
    const char* label;
    const Steps* steps;
    std::size_t state;  // its place in crashStates()
    std::string description;
    std::map<std::string, std::string> after;
  };
  const std::vector<Case> cases = {
      {"a commit, nothing persisted",
       &commit,
       0,
       "none of 3 unflushed entry operations persisted",
       {{"TITLES.DAT", "old"}, {"SORTED.TMP", "new"}}},
      {"a commit, its record persisted",
       &commit,
       1,
       "the first 1 of 3 unflushed entry operations persisted: create RECORD.CMT",
       {{"TITLES.DAT", "old"}, {"SORTED.TMP", "new"}, {"RECORD.CMT", "r"}}},
      {"a commit, its record and the rename persisted",
       &commit,
       2,
       "the first 2 of 3 unflushed entry operations persisted: create RECORD.CMT; rename "
       "SORTED.TMP -> TITLES.DAT",
       {{"TITLES.DAT", "new"}, {"RECORD.CMT", "r"}}},
      {"a commit, everything persisted",
       &commit,
       3,
       "the first 3 of 3 unflushed entry operations persisted: create RECORD.CMT; rename "
       "SORTED.TMP -> TITLES.DAT; remove RECORD.CMT",
       {{"TITLES.DAT", "new"}}},
      {"a commit, the rename alone persisted",
       &commit,
       4,
       "only operation 2 of 3 persisted: rename SORTED.TMP -> TITLES.DAT",
       {{"TITLES.DAT", "new"}}},
      {"a commit, the removal alone persisted",
       &commit,
       5,
       "only operation 3 of 3 persisted: remove RECORD.CMT",
       {{"TITLES.DAT", "old"}, {"SORTED.TMP", "new"}}},
      {"a link and an emptying, the link persisted",
       &linkThenEmpty,
       1,
       "the first 1 of 3 unflushed entry operations persisted: link TITLES.DAT -> BACKUP.DAT",
       {{"TITLES.DAT", "old"}, {"SORTED.TMP", "new"}, {"BACKUP.DAT", "old"}}},
      {"a link and an emptying, the old name's removal persisted",
       &linkThenEmpty,
       2,
       "the first 2 of 3 unflushed entry operations persisted: link TITLES.DAT -> BACKUP.DAT; "
       "remove TITLES.DAT",
       {{"SORTED.TMP", "new"}, {"BACKUP.DAT", "old"}}},
      {"a link and an emptying, the new file alone persisted",
       &linkThenEmpty,
       5,
       "only operation 3 of 3 persisted: create TITLES.DAT",
       {{"TITLES.DAT", ""}, {"SORTED.TMP", "new"}}},
      {"a flushed rename stays, whatever follows",
       &flushBetween,
       0,
       "none of 1 unflushed entry operations persisted",
       {{"TITLES.DAT", "old"}, {"FIRST.TMP", "new"}}},
      {"a rename after the flush persisted",
       &flushBetween,
       1,
       "the first 1 of 1 unflushed entry operations persisted: rename FIRST.TMP -> SECOND.TMP",
       {{"TITLES.DAT", "old"}, {"SECOND.TMP", "new"}}},
      {"a new file persisted without its data",
       &unsynced,
       1,
       "the first 1 of 1 unflushed entry operations persisted: create FRESH.TMP",
       {{"TITLES.DAT", "old"}, {"SORTED.TMP", "new"}, {"FRESH.TMP", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MemoryFileSystem fs;
    fs.setFile("TITLES.DAT", "old");
    fs.setFile("SORTED.TMP", "new");
    (*c.steps)(fs);
    const std::vector<MemoryFileSystem::CrashState> states = fs.crashStates();
    // Every prefix, from none to all, and each operation after the first
    // alone.
    const std::size_t operations = fs.unflushedEntryOperations().size();
    ASSERT_EQ(states.size(), operations == 0 ? 1 : 2 * operations);
    ASSERT_LT(c.state, states.size());
    const MemoryFileSystem::CrashState& state = states[c.state];
    EXPECT_EQ(state.description, c.description);
    EXPECT_EQ(fs.filesAfter(state), c.after);

    // The crash into the state leaves what filesAfter said, with nothing
    // left to lose: a second power loss keeps it.
    fs.crash(state);
    EXPECT_EQ(fs.files(), c.after);
    EXPECT_EQ(fs.openHandleCount(), 0);
    EXPECT_TRUE(fs.unflushedEntryOperations().empty());
    fs.crash();
    EXPECT_EQ(fs.files(), c.after);
  }
}

// Files put in place by the test are durable at once, whatever unflushed
// operation named them before.
TEST(MemoryFileSystemCrashTest, AFileTheTestPutsInPlaceIsDurableAtOnce) {
  MemoryFileSystem fs;
  fs.setFile("TITLES.DAT", "old");
  fs.setFile("SORTED.TMP", "new");
  fs.replace("SORTED.TMP", "TITLES.DAT");
  fs.setFile("TITLES.DAT", "the test's");
  fs.appendToFile("LATE.DAT", "appended");
  const std::map<std::string, std::string> kept = {{"TITLES.DAT", "the test's"},
                                                   {"LATE.DAT", "appended"}};
  for (const MemoryFileSystem::CrashState& state : fs.crashStates()) {
    SCOPED_TRACE(state.description);
    std::map<std::string, std::string> after = fs.filesAfter(state);
    after.erase("SORTED.TMP");  // its removal is one with the rename
    EXPECT_EQ(after, kept);
  }
}

// What each call on a name comes to in a directory of some bits, as the
// kernel weighs them: 0, or the errno value it is refused with.
struct RightsCase : NamedCase {
  unsigned mode;
  int lookUp;  // statusOf, openExisting, openOrCreate of a file in place, openLockFile
  int change;  // openOrCreate of a missing name, remove, replace, link, publishLockFile
  int create;  // createEmpty, which needs the flush too
  bool listed;
  int flush;
};

class MemoryFileSystemRightsTest : public ::testing::TestWithParam<RightsCase> {};

TEST_P(MemoryFileSystemRightsTest, TheDirectorysBitsAreWeighedAsTheKernelWeighsThem) {
  const RightsCase& c = GetParam();
  MemoryFileSystem fs;
  fs.setFile("A", "a");
  fs.setFile("B", "b");
  fs.setFile("A.LCK", "", 0600);
  fs.setDirectoryMode(c.mode);
  const auto opened = [&](const std::function<FileHandle()>& open) {
    return errorOf([&] { fs.close(open()); });
  };
  EXPECT_EQ(fs.nameInOtherCase("a").has_value(), c.listed);
  EXPECT_EQ(errorOf([&] { fs.statusOf("A"); }), c.lookUp);
  EXPECT_EQ(opened([&] { return *fs.openExisting("A"); }), c.lookUp);
  EXPECT_EQ(opened([&] { return fs.openOrCreate("A"); }), c.lookUp);
  EXPECT_EQ(opened([&] { return fs.openOrCreate("NEW"); }), c.change);
  EXPECT_EQ(opened([&] { return *fs.openLockFile("A.LCK"); }), c.lookUp);
  EXPECT_EQ(opened([&] { return fs.publishLockFile("NEW.LCK", "NEW.LKN", "A", false); }), c.change);
  EXPECT_EQ(fs.kind("NEW.LCK").has_value(), c.change == 0);
  EXPECT_EQ(errorOf([&] { fs.link("A", "C"); }), c.change);
  EXPECT_EQ(errorOf([&] { fs.replace("B", "A"); }), c.change);
  EXPECT_EQ(errorOf([&] { fs.remove("A"); }), c.change);
  EXPECT_EQ(opened([&] { return fs.createEmpty("D"); }), c.create);
  EXPECT_EQ(errorOf([&] { fs.syncDirectory(); }), c.flush);
  const platform::DirectoryRights rights = fs.directoryRights();
  EXPECT_EQ(rights.list, (c.mode & 0400U) != 0);
  EXPECT_EQ(rights.write, (c.mode & 0200U) != 0);
  EXPECT_EQ(rights.search, (c.mode & 0100U) != 0);
  EXPECT_EQ(rights.flushRefusal, c.flush);
  EXPECT_EQ(fs.writeRefusal("."), (c.mode & 0300U) == 0300U ? 0 : EACCES);
  EXPECT_EQ(fs.removalRefusal("A") != 0, c.change != 0);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, MemoryFileSystemRightsTest,
    ::testing::Values(RightsCase{{"Private0700"}, 0700, 0, 0, 0, true, 0},
                      RightsCase{{"Unlisted0300"}, 0300, 0, 0, EACCES, false, EACCES},
                      RightsCase{{"ReadOnly0500"}, 0500, 0, EACCES, EACCES, true, 0},
                      RightsCase{{"SearchOnly0100"}, 0100, 0, EACCES, EACCES, false, EACCES},
                      RightsCase{{"ListOnly0400"}, 0400, EACCES, EACCES, EACCES, true, 0},
                      RightsCase{{"WriteOnly0200"}, 0200, EACCES, EACCES, EACCES, false, EACCES},
                      // The group's bits for a user of its group, the others'
                      // for everyone else.
                      RightsCase{{"GroupsBits0070"}, 0070, EACCES, EACCES, EACCES, false, EACCES}),
    caseName<RightsCase>);

TEST(MemoryFileSystemRightsTest, TheClassOfTheUserChoosesTheBits) {
  MemoryFileSystem fs;
  fs.setUser(1000, 1000);
  fs.setFile("A", "a");
  fs.setDirectoryMode(0570);
  fs.setDirectoryOwner(1000, 2000);
  EXPECT_EQ(fs.writeRefusal("."), EACCES) << "the owner's bits";
  fs.setDirectoryOwner(2000, 1000);
  EXPECT_EQ(fs.writeRefusal("."), 0) << "the group's bits";
  fs.setDirectoryOwner(2000, 2000);
  EXPECT_EQ(fs.writeRefusal("."), EACCES) << "the others' bits";
  EXPECT_EQ(errorOf([&] { fs.statusOf("A"); }), EACCES);
}

TEST(MemoryFileSystemRightsTest, AStickyDirectoryKeepsOthersNamesButForAPrivilegedUser) {
  MemoryFileSystem fs;
  fs.setUser(1000, 1000);
  for (const char* name : {"MINE", "THEIRS", "OTHER"}) fs.setFile(name, "x");
  fs.setOwnerOf("THEIRS", 2000, 2000);
  fs.setOwnerOf("OTHER", 2000, 2000);
  fs.setDirectoryOwner(0, 0);
  fs.setDirectoryMode(01777);
  fs.withoutCapabilities();
  EXPECT_EQ(fs.removalRefusal("MINE"), 0);
  EXPECT_EQ(fs.removalRefusal("THEIRS"), EPERM);
  EXPECT_EQ(fs.removalRefusal("MISSING"), 0);
  EXPECT_EQ(errorOf([&] { fs.remove("THEIRS"); }), EPERM);
  EXPECT_EQ(errorOf([&] { fs.replace("MINE", "THEIRS"); }), EPERM);
  EXPECT_EQ(errorOf([&] { fs.replace("THEIRS", "NEW"); }), EPERM);
  EXPECT_EQ(errorOf([&] { fs.close(fs.createEmpty("THEIRS")); }), EPERM);
  EXPECT_TRUE(fs.file("THEIRS").has_value());
  // The directory's owner, and a process that may act for any owner.
  fs.setDirectoryOwner(1000, 1000);
  EXPECT_EQ(fs.removalRefusal("THEIRS"), 0);
  fs.setDirectoryOwner(0, 0);
  MemoryFileSystem privileged = fs.snapshot();
  EXPECT_EQ(privileged.removalRefusal("THEIRS"), EPERM) << "a snapshot keeps the rights";
  MemoryFileSystem capable;
  capable.setUser(1000, 1000);
  capable.setFile("THEIRS", "x");
  capable.setOwnerOf("THEIRS", 2000, 2000);
  capable.setDirectoryOwner(0, 0);
  capable.setDirectoryMode(01777);
  EXPECT_EQ(capable.removalRefusal("THEIRS"), 0);
  EXPECT_TRUE(capable.remove("THEIRS"));
}

// An immutable file, as the kernel keeps it from everyone, root included:
// its name is neither taken out nor renamed over, and it is not written,
// linked, re-moded or given an owner; reading it is as ever.
TEST(MemoryFileSystemRightsTest, AnImmutableFileKeepsItsNameAndBytesFromEveryone) {
  MemoryFileSystem fs;
  for (const char* name : {"KEPT", "OTHER"}) fs.setFile(name, "x");
  fs.setImmutable("KEPT");
  EXPECT_EQ(fs.removalRefusal("KEPT"), EPERM);
  EXPECT_EQ(fs.removalRefusal("OTHER"), 0);
  EXPECT_EQ(fs.writeRefusal("KEPT"), EPERM);
  EXPECT_EQ(errorOf([&] { fs.remove("KEPT"); }), EPERM);
  EXPECT_EQ(errorOf([&] { fs.replace("OTHER", "KEPT"); }), EPERM);
  EXPECT_EQ(errorOf([&] { fs.replace("KEPT", "NEW"); }), EPERM);
  EXPECT_EQ(errorOf([&] { fs.close(fs.createEmpty("KEPT")); }), EPERM);
  EXPECT_EQ(errorOf([&] { fs.close(fs.openOrCreate("KEPT")); }), EPERM);
  EXPECT_EQ(errorOf([&] { fs.link("KEPT", "LINK"); }), EPERM);
  const std::optional<platform::FileHandle> read = fs.openExisting("KEPT");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(errorOf([&] { fs.setMode(*read, 0600); }), EPERM);
  EXPECT_EQ(errorOf([&] { fs.setOwner(*read, 1, 1); }), EPERM);
  fs.close(*read);
  EXPECT_EQ(fs.file("KEPT"), "x");
  EXPECT_EQ(fs.file("OTHER"), "x");
  EXPECT_FALSE(fs.exists("LINK"));
  MemoryFileSystem later = fs.snapshot();
  EXPECT_EQ(later.removalRefusal("KEPT"), EPERM) << "a snapshot keeps the attribute";
  fs.setImmutable("KEPT", false);
  EXPECT_EQ(fs.removalRefusal("KEPT"), 0);
  EXPECT_TRUE(fs.remove("KEPT"));
}

TEST(MemoryFileSystemRightsTest, AFileTheUserMayNotWriteIsOpenedForReadingOnly) {
  MemoryFileSystem fs;
  fs.setFile("A", "a");
  fs.withoutWriteAccess("A");
  EXPECT_EQ(fs.writeRefusal("A"), EACCES);
  EXPECT_EQ(errorOf([&] { fs.openOrCreate("A"); }), EACCES);
  const std::optional<FileHandle> read = fs.openExisting("A");
  ASSERT_TRUE(read.has_value());
  fs.close(*read);
  EXPECT_EQ(fs.openHandleCount(), 0);
}

TEST(MemoryFileSystemRightsTest, NewFilesTakeTheUmaskOrTheDefaultAcl) {
  MemoryFileSystem fs;
  fs.close(fs.openOrCreate("OPENED"));
  fs.close(fs.createEmpty("CREATED"));
  EXPECT_EQ(fs.mode("OPENED"), 0644U);
  EXPECT_EQ(fs.mode("CREATED"), 0600U);
  fs.setUmask(077);
  fs.close(fs.openOrCreate("PRIVATE"));
  EXPECT_EQ(fs.mode("PRIVATE"), 0600U);
  EXPECT_EQ(fs.modeOfNewFile(0666), 0600U);
  // A default ACL masks what is asked for; the umask is not applied.
  fs.setDefaultAcl(0770);
  fs.close(fs.openOrCreate("SHARED"));
  fs.close(fs.createEmpty("WORK"));
  EXPECT_EQ(fs.mode("SHARED"), 0660U);
  EXPECT_EQ(fs.mode("WORK"), 0600U);
  EXPECT_EQ(fs.modeOfNewFile(0666), 0660U);
}

TEST(MemoryFileSystemRightsTest, OwnersAndBitsOfOthersFilesNeedCapabilities) {
  MemoryFileSystem fs;
  fs.setUser(1000, 1000);
  fs.setFile("MINE", "x");
  fs.setFile("THEIRS", "x");
  fs.setOwnerOf("THEIRS", 2000, 2000);
  const FileHandle mine = fs.openOrCreate("MINE");
  const FileHandle theirs = fs.openOrCreate("THEIRS");
  EXPECT_EQ(fs.ownerRights(), (platform::OwnerRights{1000, true, true}));
  EXPECT_EQ(errorOf([&] { fs.setMode(theirs, 0600); }), 0);
  EXPECT_EQ(errorOf([&] { fs.setOwner(mine, 2000, 2000); }), 0);
  fs.setOwnerOf("MINE", 1000, 1000);
  fs.withoutCapabilities();
  EXPECT_EQ(fs.ownerRights(), (platform::OwnerRights{1000, false, false}));
  EXPECT_EQ(errorOf([&] { fs.setMode(mine, 0640); }), 0);
  EXPECT_EQ(errorOf([&] { fs.setOwner(mine, 1000, 3000); }), 0) << "a group of its own";
  EXPECT_EQ(errorOf([&] { fs.setOwner(mine, 2000, 3000); }), EPERM);
  EXPECT_EQ(errorOf([&] { fs.setMode(theirs, 0600); }), EPERM);
  EXPECT_EQ(errorOf([&] { fs.setOwner(theirs, 2000, 2000); }), EPERM);
  fs.close(mine);
  fs.close(theirs);
}

// An access ACL and the bits agree as Linux keeps them: an ACL set gives
// the file the bits of its owner's, mask's and others' entries; bits given
// rewrite those entries; an ACL of those entries alone is the bits, kept as
// none; a default ACL with named entries gives a new file its entries,
// masked by the file's bits.
TEST(MemoryFileSystemRightsTest, AnAccessAclAndTheBitsAgree) {
  MemoryFileSystem fs;
  fs.setFile("SHARED", "x", 0644);
  fs.setAccessAcl("SHARED", "u::rw,u:65534:rw,g::r,m::rw,o::r");
  EXPECT_EQ(fs.accessAcl("SHARED"), "u::rw-,u:65534:rw-,g::r--,m::rw-,o::r--");
  EXPECT_EQ(fs.mode("SHARED"), 0664U);
  const FileHandle shared = fs.openOrCreate("SHARED");
  fs.setMode(shared, 0640);
  fs.close(shared);
  EXPECT_EQ(fs.accessAcl("SHARED"), "u::rw-,u:65534:rw-,g::r--,m::r--,o::---");
  fs.setFile("PLAIN", "x", 0600);
  fs.setAccessAcl("PLAIN", "u::rw,g::r,o::r");
  EXPECT_EQ(fs.accessAcl("PLAIN"), "");
  EXPECT_EQ(fs.mode("PLAIN"), 0644U);
  fs.setDefaultAcl(0770, "u::rwx,u:65534:rwx,g::r-x,m::rwx,o::---");
  fs.close(fs.createEmpty("WORK"));
  EXPECT_EQ(fs.mode("WORK"), 0600U);
  EXPECT_EQ(fs.accessAcl("WORK"), "u::rw-,u:65534:rwx,g::r-x,m::---,o::---");
}

}  // namespace
}  // namespace cesort::testing

// The parts of the in-memory file system that the contract test does not
// cover: the fault plan and the crash model, which the tests of the rest of
// the system depend on to mean what they say.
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

namespace cesort::testing {
namespace {

using platform::FileHandle;
using platform::FileOperation;
using platform::SystemError;

void write(MemoryFileSystem& fs, FileHandle file, std::uint64_t offset, const std::string& bytes) {
  fs.writeAt(file, offset, std::as_bytes(std::span(bytes)));
}

// The errno of the SystemError that operation throws, or 0.
int errorOf(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const SystemError& error) {
    return error.error();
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
  } catch (const SystemError& error) {
    EXPECT_EQ(error.verb(), "write");
    EXPECT_EQ(error.name(), "A.DAT");
    EXPECT_EQ(error.error(), EIO);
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

TEST(MemoryFileSystemFaultTest, TheSpaceLimitRefusesWholeWrites) {
  MemoryFileSystem fs;
  fs.setFile("A.DAT", "123456");
  fs.setSpaceLimit(10);
  const FileHandle a = fs.openOrCreate("A.DAT");
  const FileHandle b = fs.createEmpty("B.DAT");
  write(fs, b, 0, "xy");                                           // 8 bytes in all
  EXPECT_EQ(errorOf([&] { write(fs, a, 4, "abcdef"); }), ENOSPC);  // would be 12
  EXPECT_EQ(fs.file("A.DAT"), "123456");
  EXPECT_EQ(errorOf([&] { write(fs, b, 5, "z"); }), ENOSPC);  // a gap takes room too
  EXPECT_EQ(fs.file("B.DAT"), "xy");
  write(fs, a, 0, "abcdef");  // in place, no more room needed
  write(fs, a, 6, "gh");      // exactly 10
  EXPECT_EQ(fs.file("A.DAT"), "abcdefgh");
  EXPECT_EQ(fs.faultsInjected(), 2u);

  // A removed file that is still open keeps its room.
  EXPECT_TRUE(fs.remove("A.DAT"));
  EXPECT_EQ(errorOf([&] { write(fs, b, 2, "z"); }), ENOSPC);
  fs.close(a);
  write(fs, b, 2, "z");
  EXPECT_EQ(fs.file("B.DAT"), "xyz");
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

}  // namespace
}  // namespace cesort::testing

// The error log: the text of a failure's record, the 25-byte record put
// right after the last whole one, with no lock of the log's own, and the log
// handed back open and unflushed for the caller to flush.
#include "failure/error_log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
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

namespace cesort::failure {
namespace {

using base::FailureCode;
using base::StepNumber;
using platform::FileOperation;
using testing::logRecord;
using testing::MemoryFileSystem;

const std::string Log = "CE-SORT.ERR";

TEST(LogLineTest, SaysTheCodeAndTheStep) {
  struct Case {
    FailureCode code;
    StepNumber step;
    const char* line;
  };
  const Case cases[] = {
      {FailureCode::LockFailed, StepNumber::CopyInTitleOrder, "Error 12 in line 880"},
      {FailureCode::OutOfMemory, StepNumber::Start, "Error 1 in line 0"},
      {FailureCode::WriteFailed, StepNumber::NextLatestSlot, "Error 4 in line 884"},
      {FailureCode::ForeignCommit, StepNumber::FinishReplacement, "Error 18 in line 845"},
      {FailureCode::Unexpected, StepNumber::FailureTrap, "Error 11 in line 5000"},
  };
  for (const Case& c : cases) EXPECT_EQ(logLine(c.code, c.step), c.line);
}

class ErrorLogTest : public ::testing::Test {
 protected:
  // Gives back a reference, so the test owns nothing: the log stays open in openFiles until it is
  // closed there.
  records::BufferedFile& append(std::string_view line) { return appendToErrorLog(directory, line); }

  // Counts over the whole life of the fixture's file system, not since the last append. What
  // setFile puts there is not counted as a write, so a test may lay out a log first and still
  // expect exactly one.
  std::size_t callsOf(FileOperation operation) const {
    std::size_t count = 0;
    for (const MemoryFileSystem::Call& call : fs.calls()) count += call.operation == operation;
    return count;
  }

  // The order of these three members matters: each is built from those above it, and they are
  // destroyed in reverse, so the file system outlives the open files and the directory that refer
  // to it.
  MemoryFileSystem fs;
  records::OpenFiles openFiles{fs};
  records::Directory directory{fs, openFiles};
};

TEST_F(ErrorLogTest, TheLineIsLeftJustifiedInTwentyFiveBytes) {
  struct Case {
    std::string line;
    std::string record;
  };
  const Case cases[] = {
      {"Error 12 in line 880", "Error 12 in line 880     "},
      {"", std::string(25, ' ')},
      {"Error 16 in line 5000", "Error 16 in line 5000    "},
      {"twenty-five bytes exactly", "twenty-five bytes exactly"},
      {"a line longer than a record is", "a line longer than a reco"},
  };
  for (const Case& c : cases) {
    // Each case needs a log of its own: without the erase the second record would land behind the
    // first, and the whole-file comparison below would fail.
    fs.erase(Log);
    append(c.line);
    EXPECT_EQ(fs.file(Log), c.record) << '"' << c.line << '"';
    // The append leaves the log open, so it is closed here before the next case erases the file
    // under that name.
    openFiles.closeAll();
  }
}

// Two records that differ from each other and from the one appended, so that a record lost, moved
// or written over shows in the comparison.
const std::string First = logRecord(2, 850);
const std::string Second = logRecord(14, 881);

// One state of the log before the append and the whole of its bytes after it. A missing log and an
// empty one are different cases: nullopt makes no file, "" makes one of no bytes.
struct AppendCase : testing::NamedCase {
  std::optional<std::string> before;  // none: no log
  std::string after;

  // googletest finds this by argument-dependent lookup when it prints a parameter, so a failing
  // case is reported by its name.
  friend void PrintTo(const AppendCase& c, std::ostream* out) { *out << c.name; }
};

// WithParamInterface adds the parameter alone; TestWithParam would bring in a second
// ::testing::Test base beside the one ErrorLogTest already has.
class AppendTest : public ErrorLogTest, public ::testing::WithParamInterface<AppendCase> {};

// The record of "Error 4 in line 880", wherever it goes.
TEST_P(AppendTest, PutsTheRecordAfterTheLastWholeOne) {
  const AppendCase& c = GetParam();
  if (c.before) fs.setFile(Log, *c.before);

  records::BufferedFile& log =
      append(logLine(FailureCode::WriteFailed, StepNumber::CopyInTitleOrder));

  // Comparing the whole file also shows that nothing of an old part-record is left behind the new
  // one. A part-record is at most 24 bytes, so the 25 bytes written from its start always cover
  // it.
  EXPECT_EQ(fs.file(Log), c.after);
  EXPECT_EQ(log.name(), Log);
  EXPECT_EQ(openFiles.count(), 1U) << "the log is left open";
  // A line and its padding written apart would count as two.
  EXPECT_EQ(callsOf(FileOperation::Write), 1U) << "the record in one write";
  // No lock of the log's own, which anyone who may read the log could hold
  // to make a failing run wait: the database lock is what keeps runs apart.
  EXPECT_EQ(callsOf(FileOperation::Lock), 0U) << "the log is locked";
  EXPECT_EQ(callsOf(FileOperation::Sync), 0U) << "flushing is the caller's";
}

// The expected bytes are built by the test support's logRecord, not by logLine, so the two
// spellings of a record are checked against each other.
const std::string Record = logRecord(4, 880);

// The new record starts at the old length rounded down to a multiple of 25: logs of 35 and 49
// bytes take it at 25, one of 3 bytes at 0, and one of 60 zero bytes at 50. What the bytes before
// it say does not matter, only how many there are.
INSTANTIATE_TEST_SUITE_P(
    Logs, AppendTest,
    ::testing::Values(AppendCase{"AMissingLogIsCreatedWithTheRecord", std::nullopt, Record},
                      AppendCase{"AnEmptyLogGetsTheRecord", "", Record},
                      AppendCase{"AfterOneRecord", First, First + Record},
                      AppendCase{"AfterTwoRecords", First + Second, First + Second + Record},
                      AppendCase{"APartRecordAtTheEndIsOverwritten", First + Second.substr(0, 10),
                                 First + Record},
                      AppendCase{"APartRecordOneByteShortIsOverwritten",
                                 First + Second.substr(0, 24), First + Record},
                      AppendCase{"ALogOfAPartRecordOnly", "Err", Record},
                      AppendCase{"BytesOfAnyKindCountAsRecords", std::string(60, '\0'),
                                 std::string(50, '\0') + Record}),
    testing::caseName<AppendCase>);

TEST_F(ErrorLogTest, TheRecordIsOnTheDiskOnlyOnceTheCallerFlushesTheLog) {
  fs.setFile(Log, First);
  append("Error 4 in line 880");
  // The crash drops what was not flushed, so the log falls back to the record that setFile put on
  // the disk.
  fs.crash();
  EXPECT_EQ(fs.file(Log), First) << "nothing is flushed by the append";

  // The fixture's openFiles still holds the log opened before the crash, so the second append goes
  // through a new set of open files, as a new run's would.
  records::OpenFiles files{fs};
  records::Directory again{fs, files};
  appendToErrorLog(again, "Error 4 in line 880").sync();
  fs.crash();
  EXPECT_EQ(fs.file(Log), First + Record);
}

// A log made by the append and flushed: whatever a power loss keeps of the
// directory, the log is either not there or holds the whole record.
TEST_F(ErrorLogTest, AFreshLogFlushedHoldsTheWholeRecordOrIsNotThere) {
  append("Error 4 in line 880").sync();
  // Without this flag the test would pass if no crash state kept the log at all, since states
  // without it are skipped.
  bool kept = false;
  for (const MemoryFileSystem::CrashState& state : fs.crashStates()) {
    const auto files = fs.filesAfter(state);
    const auto log = files.find(Log);
    if (log == files.end()) continue;
    kept = true;
    EXPECT_EQ(log->second, Record) << state.description;
  }
  EXPECT_TRUE(kept) << "some power loss keeps the log";
}

TEST_F(ErrorLogTest, AFailedAppendLeavesTheLogAsItWas) {
  struct Case {
    const char* name;
    std::function<void(MemoryFileSystem&)> plan;
    FailureCode code;
  };
  // Each fault strikes a different call of the append, and each must surface as that call's code.
  // The last case leaves room for 49 bytes: 25 are taken by First, and the 24 left are one too
  // few, so the part that would fit must not stay in the log.
  const Case cases[] = {
      {"the log cannot be opened",
       [](MemoryFileSystem& disk) { disk.failOnName(FileOperation::Open, Log, EACCES); },
       FailureCode::OpenFailed},
      {"its length cannot be had",
       [](MemoryFileSystem& disk) { disk.failOnName(FileOperation::Size, Log, EIO); },
       FailureCode::ReadFailed},
      {"the record cannot be written",
       [](MemoryFileSystem& disk) { disk.failOnName(FileOperation::Write, Log, EIO); },
       FailureCode::WriteFailed},
      {"the disk has room for less than a record",
       [](MemoryFileSystem& disk) { disk.setSpaceLimit(First.size() + 24); },
       FailureCode::WriteFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A file system for each case, so that a fault planned for one cannot strike in the next.
    MemoryFileSystem faulty;
    records::OpenFiles files{faulty};
    records::Directory dir{faulty, files};
    faulty.setFile(Log, First);
    // Planned only after the log is laid out, so that the fault meets the append and not the
    // preparation.
    c.plan(faulty);
    try {
      appendToErrorLog(dir, "Error 4 in line 880");
      // Reached only if the append returns; without it, an append that threw nothing would go
      // unnoticed.
      ADD_FAILURE() << "the record was written";
    } catch (const base::RunFailure& failure) {
      EXPECT_EQ(failure.code(), c.code);
    }
    EXPECT_EQ(faulty.file(Log), First);
    files.closeAll();
  }
}

TEST_F(ErrorLogTest, ALogThatIsNoRegularFileIsNotWritten) {
  for (const MemoryFileSystem::Kind kind :
       {MemoryFileSystem::Kind::SymbolicLink, MemoryFileSystem::Kind::Fifo,
        MemoryFileSystem::Kind::Directory}) {
    fs.setEntry(Log, kind);
    try {
      append("Error 4 in line 880");
      ADD_FAILURE() << "the record was written";
    } catch (const base::RunFailure& failure) {
      EXPECT_EQ(failure.code(), FailureCode::OpenFailed);
    }
    // The entry must still be what it was: neither removed nor replaced by a regular file to make
    // room for the record.
    EXPECT_EQ(fs.kind(Log), kind);
    // The count runs on through the loop, so zero here means that no kind tried so far was written
    // to.
    EXPECT_EQ(callsOf(FileOperation::Write), 0U);
  }
}

// A log the failure makes takes REVIEW.CED's owner, group and access (its
// read and write bits, the owner's always) where the run may give them;
// where it may not, or a call fails, the record is written all the same.
// A log that was there keeps what it has.
TEST(ErrorLogAccessTest, ALogTheRunMakesIsOwnedLikeTheDatabase) {
  constexpr std::uint32_t Owner = 1000;
  constexpr std::uint32_t Group = 100;
  // With an access ACL, the group bits of a file's mode are the ACL's mask. The mask here is rw-,
  // so a REVIEW.CED made with 0640 reads as 0660 once this is set, and that is the mode expected
  // of the log.
  const std::string Acl = "u::rw-,u:1002:rw-,g::r--,m::rw-,o::---";
  struct Case {
    const char* name;
    std::function<void(MemoryFileSystem&)> setUp;
    std::uint32_t owner;
    unsigned mode;
    std::string acl;
  };
  // The returned function copies mode and acl, because it is called after this one has returned
  // and a reference to the default "" would be dangling by then.
  const auto review = [&](unsigned mode, const std::string& acl = "") {
    return [=](MemoryFileSystem& disk) {
      disk.setFile("REVIEW.CED", "", mode);
      disk.setOwnerOf("REVIEW.CED", Owner, Group);
      if (!acl.empty()) disk.setAccessAcl("REVIEW.CED", acl);
    };
  };
  // The database is laid out first and the user changed after it, so the files get their owner
  // before the run loses the capabilities that giving one needs.
  const auto asUser = [](std::uint32_t user, std::function<void(MemoryFileSystem&)> setUp) {
    return [=](MemoryFileSystem& disk) {
      setUp(disk);
      disk.setUser(user, Group);
      disk.withoutCapabilities();
    };
  };
  // The mode is REVIEW.CED's without execute bits and with the owner's read and write added: 0750
  // gives 0640, 0444 gives 0644. Where the owner cannot be given, the mode is not taken over
  // either: the log stays the running user's with 0644. A refused ACL costs only the ACL.
  const Case cases[] = {
      {"root's run in a user's database", review(0640), Owner, 0640, ""},
      {"an ACL, its mask the group bits", review(0640, Acl), Owner, 0660, Acl},
      {"no execute bits", review(0750), Owner, 0640, ""},
      {"the owner's read and write always", review(0444), Owner, 0644, ""},
      {"the owner's own run", asUser(Owner, review(0660)), Owner, 0660, ""},
      {"another user's run, who may not give the owner", asUser(1001, review(0660)), 1001, 0644,
       ""},
      {"no REVIEW.CED", [](MemoryFileSystem&) {}, 0, 0644, ""},
      {"the owner cannot be given",
       [&](MemoryFileSystem& disk) {
         review(0640)(disk);
         disk.failOnName(FileOperation::ChangeOwner, Log, EIO);
       },
       0, 0644, ""},
      {"the ACL cannot be given",
       [&](MemoryFileSystem& disk) {
         review(0640, Acl)(disk);
         // REVIEW.CED's attributes listed and read, the log's listed, then
         // the ACL's set.
         disk.failOperation(FileOperation::ChangeAccess, 4, EPERM);
       },
       Owner, 0660, ""},
      {"REVIEW.CED cannot be looked at",
       [&](MemoryFileSystem& disk) {
         review(0640)(disk);
         disk.failOnName(FileOperation::Status, "REVIEW.CED", EIO);
       },
       0, 0644, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem disk;
    records::OpenFiles files{disk};
    records::Directory dir{disk, files};
    c.setUp(disk);
    appendToErrorLog(dir, "Error 20 in line 881");
    files.closeAll();
    EXPECT_EQ(disk.file(Log), logRecord(20, 881));
    EXPECT_EQ(disk.owner(Log).first, c.owner);
    EXPECT_EQ(disk.mode(Log), c.mode);
    EXPECT_EQ(disk.accessAcl(Log), c.acl);
  }

  // A log that was there is written, nothing given.
  MemoryFileSystem disk;
  records::OpenFiles files{disk};
  records::Directory dir{disk, files};
  review(0660, Acl)(disk);
  // The log differs from REVIEW.CED in owner, mode and ACL, so anything carried over to it would
  // show in one of the checks below.
  disk.setFile(Log, First, 0600);
  appendToErrorLog(dir, "Error 20 in line 881");
  files.closeAll();
  EXPECT_EQ(disk.file(Log), First + logRecord(20, 881));
  EXPECT_EQ(disk.owner(Log).first, 0U);
  EXPECT_EQ(disk.mode(Log), 0600U);
  EXPECT_EQ(disk.accessAcl(Log), "");
}

}  // namespace
}  // namespace cesort::failure

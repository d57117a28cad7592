// The run's roads as the driver takes them: the screen, which files each road
// touches, and how it ends.
#include "run/sort_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/constants.h"
#include "base/file_names.h"
#include "support/commit_fixture.h"
#include "support/database_builders.h"
#include "support/database_oracle.h"
#include "support/memory_file_system.h"
#include "support/named_case.h"
#include "support/recording_console.h"
#include "support/test_clock.h"

namespace cesort::run {
namespace {

using platform::FileOperation;
using testing::title;

// The screen of a recording console, kept as it stood just before each
// clear: what a user saw while the run worked.
class ScreenBeforeEachClear final : public platform::Console {
 public:
  explicit ScreenBeforeEachClear(testing::RecordingConsole& screen) : screen_(screen) {}

  void clearScreen() override {
    std::vector<std::string> rows;
    for (int row = 1; row <= testing::RecordingConsole::Rows; ++row) {
      rows.push_back(screen_.row(row));
    }
    shown.push_back(std::move(rows));
    screen_.clearScreen();
  }
  void moveTo(int row, int column) override { screen_.moveTo(row, column); }
  void writeLine(std::string_view text) override { screen_.writeLine(text); }

  std::vector<std::vector<std::string>> shown;

 private:
  testing::RecordingConsole& screen_;
};

class SortRunTest : public ::testing::Test {
 protected:
  // A database of one review per title, each review and index record marked
  // with its record number.
  void database(const std::vector<std::string>& titles) { fs.setFiles(testing::database(titles)); }

  RunOutcome run() { return SortRun(fs, console).run(); }

  bool called(FileOperation operation) const {
    return std::any_of(fs.calls().begin(), fs.calls().end(),
                       [&](const auto& call) { return call.operation == operation; });
  }

  testing::MemoryFileSystem fs;
  testing::RecordingConsole console;
};

TEST_F(SortRunTest, ShowsTheBannerOnAClearedScreenAndClearsItAtTheEnd) {
  database({"B", "A"});
  EXPECT_EQ(run(), RunOutcome::Completed);
  const std::vector<std::string> expected = {"clear",
                                             "move 8 29",
                                             "line Cobalt Eye Sort Program",
                                             "move 10 28",
                                             "line Sorting files, please wait",
                                             "clear"};
  EXPECT_EQ(console.events(), expected);
  EXPECT_TRUE(console.blank());
}

TEST_F(SortRunTest, WhileItWorksTheBannerStandsCentredOnAnEightyColumnScreen) {
  database({"B", "A"});
  ScreenBeforeEachClear screen(console);
  EXPECT_EQ(SortRun(fs, screen).run(), RunOutcome::Completed);
  ASSERT_EQ(screen.shown.size(), 2U);
  // Rows 8 and 10 hold the two texts, centred; every other row is blank.
  const std::vector<std::string>& working = screen.shown[1];
  for (int row = 1; row <= testing::RecordingConsole::Rows; ++row) {
    const std::string& text = working[std::size_t(row - 1)];
    if (row == 8) {
      EXPECT_EQ(text, std::string(28, ' ') + "Cobalt Eye Sort Program" + std::string(29, ' '));
    } else if (row == 10) {
      EXPECT_EQ(text, std::string(27, ' ') + "Sorting files, please wait" + std::string(27, ' '));
    } else {
      EXPECT_EQ(text, std::string(80, ' ')) << "row " << row;
    }
  }
  EXPECT_FALSE(console.clipped());
  EXPECT_TRUE(console.blank());
}

// A run that finds the lock held says so under the banner once the first
// second of its wait is over, and for how long it waits at most, counting
// down a line a second: on the screen it works on when the wait runs out
// (the last, shorter line with nothing of the longer ones left), and gone
// again once the lock is taken. The waits pass on the test's clock.
TEST_F(SortRunTest, AWaitForTheLockIsShownUnderTheBannerWhileItLasts) {
  const auto waitLine = [](int seconds) {
    return "Waiting for another run to finish (at most " + std::to_string(seconds) + " more " +
           (seconds == 1 ? "second)" : "seconds)");
  };
  const auto waitLines = [](const std::vector<std::string>& events) {
    std::vector<std::string> lines;
    for (const std::string& event : events) {
      if (event.starts_with("line Waiting")) lines.push_back(event.substr(5));
    }
    return lines;
  };
  {
    SCOPED_TRACE("held for the whole wait");
    database({"B", "A"});
    fs.setFile(std::string(base::LockFileName), "", 0600);
    fs.holdLockElsewhere();
    ScreenBeforeEachClear screen(console);
    testing::TestClock clock;
    EXPECT_EQ(SortRun(fs, screen, {}, {}, clock).run(), RunOutcome::Failed);
    EXPECT_EQ(fs.file("CE-SORT.ERR"), testing::logRecord(12, 840));
    EXPECT_EQ(clock.slept(), std::chrono::milliseconds(10'000));
    ASSERT_EQ(screen.shown.size(), 2U);
    EXPECT_EQ(screen.shown[1][7].substr(28, 23), BannerText);
    EXPECT_EQ(screen.shown[1][11], std::string(11, ' ') + waitLine(1) + std::string(12, ' '));
    std::vector<std::string> countdown;
    for (int seconds = 9; seconds >= 1; --seconds) countdown.push_back(waitLine(seconds));
    EXPECT_EQ(waitLines(console.events()), countdown);
    EXPECT_FALSE(console.clipped());
    EXPECT_TRUE(console.blank());
  }
  {
    SCOPED_TRACE("given up by the other run meanwhile");
    testing::MemoryFileSystem freed;
    freed.setFiles(testing::database({"B", "A"}));
    freed.setFile(std::string(base::LockFileName), "", 0600);
    const std::optional<platform::FileHandle> other =
        freed.openLockFile(std::string(base::LockFileName));
    ASSERT_TRUE(other);
    ASSERT_EQ(freed.tryLock(*other), platform::LockTry::Taken);
    testing::TestClock clock;
    clock.onSleep([&] {
      if (clock.slept() == std::chrono::milliseconds(1'500)) freed.close(*other);
    });
    testing::RecordingConsole screen;
    EXPECT_EQ(SortRun(freed, screen, {}, {}, clock).run(), RunOutcome::Completed);
    EXPECT_EQ(freed.names(), (std::vector<std::string>{"CE-SORT.LCK", "INDEX.CED", "LATEST.CED",
                                                       "REVIEW.CED", "TITLE.CED"}));
    const std::vector<std::string>& events = screen.events();
    const std::vector<std::string> waited = {"move 12 12", "line " + waitLine(9), "move 12 12",
                                             "line " + std::string(waitLine(9).size(), ' ')};
    EXPECT_NE(std::search(events.begin(), events.end(), waited.begin(), waited.end()),
              events.end());
    EXPECT_EQ(waitLines(events), std::vector<std::string>{waitLine(9)});
  }
  EXPECT_EQ(lockWaitText(std::chrono::milliseconds(1000)),
            "Waiting for another run to finish (at most 1 more second)");
  EXPECT_EQ(lockWaitText(std::chrono::milliseconds(1001)),
            "Waiting for another run to finish (at most 2 more seconds)");
}

TEST_F(SortRunTest, AnEmptyDirectoryIsLeftAsItWasFound) {
  EXPECT_EQ(run(), RunOutcome::Completed);
  EXPECT_TRUE(fs.names().empty());
  EXPECT_EQ(fs.openHandleCount(), 0);
}

TEST_F(SortRunTest, ADatabaseInOrderIsNotWritten) {
  database({"A", "B", "B"});
  fs.setFile("LATEST.CED", std::string(77, 'l'));
  EXPECT_EQ(run(), RunOutcome::Completed);
  EXPECT_FALSE(called(FileOperation::Write));
  EXPECT_FALSE(called(FileOperation::Create));
  EXPECT_FALSE(called(FileOperation::Replace));
  EXPECT_FALSE(called(FileOperation::ReadAhead));
  EXPECT_EQ(fs.names(), (std::vector<std::string>{"CE-SORT.LCK", "INDEX.CED", "LATEST.CED",
                                                  "REVIEW.CED", "TITLE.CED"}));
}

TEST_F(SortRunTest, ARewriteLeavesOnlyTheDatabaseFiles) {
  database({"B", "", "A"});
  EXPECT_EQ(run(), RunOutcome::Completed);
  EXPECT_EQ(fs.names(), (std::vector<std::string>{"CE-SORT.LCK", "INDEX.CED", "LATEST.CED",
                                                  "REVIEW.CED", "TITLE.CED"}));
  EXPECT_EQ(*fs.file("TITLE.CED"), title("A") + title("B"));
  EXPECT_EQ(*fs.file("INDEX.CED"), testing::indexRecord(3) + testing::indexRecord(1));
  EXPECT_EQ(*fs.file("REVIEW.CED"), testing::review(3) + testing::review(1));
  EXPECT_EQ(fs.file("LATEST.CED"), "");
  EXPECT_EQ(fs.openHandleCount(), 0);
}

// A rewrite hints once that the index file and once that the review file
// will be read, each before it is read; a hint the system refuses changes
// nothing of the run.
TEST_F(SortRunTest, ARewriteHintsTheFilesItCopiesBeforeItReadsThem) {
  database({"B", "", "A", "C"});
  EXPECT_EQ(run(), RunOutcome::Completed);
  const auto& calls = fs.calls();
  std::vector<std::string> hinted;
  for (auto call = calls.begin(); call != calls.end(); ++call) {
    if (call->operation != FileOperation::ReadAhead) continue;
    hinted.push_back(call->name);
    const auto firstRead = std::find_if(calls.begin(), calls.end(), [&](const auto& read) {
      return read.operation == FileOperation::Read && read.name == call->name;
    });
    EXPECT_LT(call, firstRead) << call->name;
  }
  EXPECT_EQ(hinted, (std::vector<std::string>{"INDEX.CED", "REVIEW.CED"}));

  testing::MemoryFileSystem refusing;
  refusing.setFiles(testing::database({"B", "", "A", "C"}));
  refusing.failOperation(FileOperation::ReadAhead, 1, EIO, true);
  testing::RecordingConsole screen;
  EXPECT_EQ(SortRun(refusing, screen).run(), RunOutcome::Completed);
  EXPECT_EQ(refusing.faultsInjected(), 2u);
  EXPECT_EQ(refusing.files(), fs.files());
}

TEST_F(SortRunTest, StaleWorkFilesOfAnyKindGiveWayToNewOnes) {
  database({title("B"), title("A")});
  fs.setEntry("REVIEW.TMP", testing::MemoryFileSystem::Kind::SymbolicLink);
  fs.setEntry("INDEX.TMP", testing::MemoryFileSystem::Kind::Fifo);
  fs.setFile("TITLE.TMP", "stale");
  EXPECT_EQ(run(), RunOutcome::Completed);
  EXPECT_EQ(fs.names(), (std::vector<std::string>{"CE-SORT.LCK", "INDEX.CED", "LATEST.CED",
                                                  "REVIEW.CED", "TITLE.CED"}));
  EXPECT_EQ(*fs.file("TITLE.CED"), title("A") + title("B"));
}

// 3000 reviews in no order take the large windows: two of them, each filled
// by a few long reads over the whole review file and written in one call.
// Each of those reads and writes, failing, ends the run with its record and
// leaves the database as it was; unfaulted, the run sorts it.
TEST_F(SortRunTest, EachReadAndWriteOfAScatteredCopyFailsCleanly) {
  std::vector<std::string> titles;
  for (int n = 0; n < 3000; ++n) titles.push_back("Title " + std::to_string(100000 + n));
  std::mt19937_64 random(7);
  std::shuffle(titles.begin(), titles.end(), random);
  const testing::DirectoryImage before = testing::database(titles);

  fs.setFiles(before);
  ASSERT_EQ(run(), RunOutcome::Completed);
  testing::DirectoryImage sorted = testing::expectedAfterRun(before);
  sorted[std::string(base::LockFileName)] = "";
  EXPECT_EQ(fs.files(), sorted);
  std::vector<std::pair<std::uint64_t, int>> faults;  // call number, log code
  for (std::size_t at = 0; at < fs.calls().size(); ++at) {
    const auto& call = fs.calls()[at];
    if (call.operation == FileOperation::Read && call.name == "REVIEW.CED") {
      faults.emplace_back(at + 1, 3);
    } else if (call.operation == FileOperation::Write && call.name == "REVIEW.TMP") {
      faults.emplace_back(at + 1, 4);
    }
  }
  ASSERT_GE(std::count_if(faults.begin(), faults.end(), [](auto f) { return f.second == 4; }), 2);
  ASSERT_LE(faults.size(), 20U) << "the windows take many reads";

  for (const auto& [callNumber, code] : faults) {
    SCOPED_TRACE("call " + std::to_string(callNumber));
    testing::MemoryFileSystem faulted;
    faulted.setFiles(before);
    faulted.failCall(callNumber, code == 3 ? EIO : ENOSPC);
    testing::RecordingConsole screen;
    EXPECT_EQ(SortRun(faulted, screen).run(), RunOutcome::Failed);
    testing::DirectoryImage expected = before;
    expected["CE-SORT.ERR"] = testing::logRecord(code, 880);
    expected[std::string(base::LockFileName)] = "";
    EXPECT_EQ(faulted.files(), expected);
    EXPECT_EQ(faulted.openHandleCount(), 0);
  }
}

// A latest list of a gigabyte, mostly hole: slots at its start naming
// reviews 1 and 2, data in the middle, a hole at its end.
void putSparseLatestList(testing::MemoryFileSystem& disk, const std::string& head,
                         std::uint64_t length) {
  disk.setSparseFile(std::string(base::LatestFileName), length,
                     {{0, head}, {length / 2, std::string(100'000, 'm')}});
}

// The run renumbers a sparse list as any other, its holes kept; where the
// look for its data or the work file's length fails, the run fails with the
// code of that operation under step 881, the database as it was.
TEST_F(SortRunTest, ASparseLatestListKeepsItsHolesAndItsFailuresTheirCodes) {
  const std::string latest(base::LatestFileName);
  const testing::DirectoryImage image = testing::database({"B", "A"});
  const std::string head = testing::slot("first", testing::entryNumber(1)) +
                           testing::slot("second", testing::entryNumber(2));
  const std::string renumbered = testing::slot("first", testing::entryNumber(2)) +
                                 testing::slot("second", testing::entryNumber(1));
  constexpr std::uint64_t Gigabyte = std::uint64_t{1} << 30;

  fs.setFiles(image);
  putSparseLatestList(fs, head, Gigabyte);
  ASSERT_EQ(run(), RunOutcome::Completed);
  testing::MemoryFileSystem expected;
  putSparseLatestList(expected, renumbered, Gigabyte);
  const platform::SparseBytes* after = fs.sparseFile(latest);
  ASSERT_NE(after, nullptr);
  EXPECT_TRUE(*after == *expected.sparseFile(latest));
  EXPECT_EQ(after->dataRanges(), expected.sparseFile(latest)->dataRanges());
  EXPECT_EQ(fs.file("TITLE.CED"), testing::title("A") + testing::title("B"));
  EXPECT_LE(fs.largestTransfer(), base::StreamPieceBytes);

  const struct {
    FileOperation operation;
    std::string name;
    int error;
    int code;
  } faults[] = {
      {FileOperation::FindData, latest, EIO, 3},
      {FileOperation::SetLength, std::string(base::LatestWorkFileName), EFBIG, 4},
  };
  constexpr std::uint64_t Length = std::uint64_t{8} << 20;
  for (const auto& fault : faults) {
    SCOPED_TRACE(platform::operationName(fault.operation));
    testing::MemoryFileSystem faulted;
    faulted.setFiles(image);
    putSparseLatestList(faulted, head, Length);
    testing::MemoryFileSystem before;
    putSparseLatestList(before, head, Length);
    faulted.failOnName(fault.operation, fault.name, fault.error);
    testing::RecordingConsole screen;
    EXPECT_EQ(SortRun(faulted, screen).run(), RunOutcome::Failed);
    EXPECT_EQ(faulted.file("CE-SORT.ERR"), testing::logRecord(fault.code, 881));
    for (const auto& [name, bytes] : image) EXPECT_EQ(faulted.file(name), bytes) << name;
    EXPECT_TRUE(*faulted.sparseFile(latest) == *before.sparseFile(latest));
    EXPECT_EQ(faulted.sparseFile(latest)->dataRanges(), before.sparseFile(latest)->dataRanges());
    EXPECT_FALSE(faulted.exists(std::string(base::LatestWorkFileName)));
    EXPECT_EQ(faulted.openHandleCount(), 0);
  }
}

TEST_F(SortRunTest, AFailedRunLogsItEndsLikeAnyRunAndSaysItFailed) {
  database({"B", "A"});
  fs.failOnName(FileOperation::Open, "INDEX.CED", EACCES);
  SortRun sortRun(fs, console);
  EXPECT_EQ(sortRun.run(), RunOutcome::Failed);
  EXPECT_EQ(fs.file("CE-SORT.ERR"), testing::logRecord(2, 851));
  EXPECT_TRUE(console.blank());
  EXPECT_EQ(console.events().back(), "clear");
  // With the record in the log, standard error stays silent.
  const std::optional<std::string> told = sortRun.unloggedFailureLine();
  EXPECT_EQ(told ? *told + "\n" : std::string(), "");
}

TEST_F(SortRunTest, AFailureTheLogCannotTakeIsToldOnStandardErrorOnce) {
  database({title("B"), title("A")});
  fs.failOnName(FileOperation::Open, "INDEX.CED", EACCES);
  fs.setEntry("CE-SORT.ERR", testing::MemoryFileSystem::Kind::Directory);
  SortRun sortRun(fs, console);
  EXPECT_EQ(sortRun.run(), RunOutcome::Failed);
  const std::optional<std::string> told = sortRun.unloggedFailureLine();
  EXPECT_EQ(told ? *told + "\n" : std::string(), "Error 2 in line 851\n");
  EXPECT_EQ(fs.kind("CE-SORT.ERR"), testing::MemoryFileSystem::Kind::Directory);
}

TEST(DirectoryLockTest, ARunThatCannotGetTheLockTouchesNothingButTheLog) {
  testing::MemoryFileSystem fs;
  testing::DirectoryImage found = testing::smallDatabase();
  // Another run's work files, which a run without the lock must not touch.
  found["REVIEW.TMP"] = "another run's";
  found[std::string(base::CommitRecordFileName)] = "another run's";
  fs.setFiles(found);
  fs.holdLockElsewhere();
  EXPECT_EQ(testing::runOn(fs).outcome, RunOutcome::Failed);
  found[std::string(base::ErrorLogFileName)] = testing::logRecord(12, 840);
  EXPECT_EQ(testing::describeDifference(found, fs.files()), "");
  // Nothing but the lock file, to try its lock, and the log was opened, and
  // nothing removed.
  for (const auto& call : fs.calls()) {
    if (call.operation == FileOperation::Open) {
      EXPECT_TRUE(call.name == base::ErrorLogFileName || call.name == base::LockFileName)
          << call.name;
    }
    if (call.operation == FileOperation::Remove) {
      EXPECT_EQ(call.name, base::ErrorLogFileName);
    }
  }
}

TEST(RunReportTest, SaysWhatTheRunDid) {
  testing::MemoryFileSystem fs;
  fs.setFiles(testing::smallDatabase());
  const testing::RunResult sorted = testing::runOn(fs);
  EXPECT_EQ(sorted.report.work, RunReport::Work::Sorted);
  EXPECT_EQ(sorted.report.reviews, 6);
  EXPECT_EQ(sorted.report.kept, 5);
  EXPECT_EQ(sorted.report.dropped, 1);
  EXPECT_EQ(sorted.report.slotsRepointed, 2);
  EXPECT_EQ(sorted.report.slotsCleared, 1);
  EXPECT_EQ(testing::runOn(fs).report.work, RunReport::Work::InOrder);

  testing::MemoryFileSystem empty;
  const testing::RunResult none = testing::runOn(empty);
  EXPECT_EQ(none.report.work, RunReport::Work::NoDatabase);
  EXPECT_FALSE(none.report.reviewFileFound);
}

// The small database with every file named in lower case, as a copy from FAT
// media may name it.
testing::DirectoryImage lowerCaseDatabase() {
  testing::DirectoryImage lower;
  for (auto& [name, bytes] : testing::smallDatabase()) {
    std::string renamed = name;
    for (char& c : renamed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    lower[renamed] = bytes;
  }
  return lower;
}

// The image with the file of one name under another.
testing::DirectoryImage renamed(testing::DirectoryImage image, const std::string& from,
                                const std::string& to) {
  image[to] = image.at(from);
  image.erase(from);
  return image;
}

struct OtherCaseCase : testing::NamedCase {
  testing::DirectoryImage found;
  // The names the run reports, in the order of the database files.
  std::vector<std::string> named;
  bool directoryWritable = true;
};

class OtherCaseTest : public ::testing::TestWithParam<OtherCaseCase> {};

// A database file missing and a name in other letter case in its place: the
// run completes and leaves the directory exactly as it found it. It only
// looks: no empty file made in place of the one in other case (which a sort
// would then pair with the others), no lock file, no log record; nor does an
// interrupted replacement's record or a directory the user may not write
// change that.
TEST_P(OtherCaseTest, ARunBesideADatabaseFileInOtherCaseOnlyLooks) {
  const OtherCaseCase& c = GetParam();
  testing::MemoryFileSystem fs;
  fs.setFiles(c.found);
  if (!c.directoryWritable) fs.withoutWriteAccess(".");
  const std::vector<std::string> names = fs.names();
  testing::RecordingConsole console;
  SortRun run(fs, console);
  EXPECT_EQ(run.run(), RunOutcome::Completed);
  EXPECT_EQ(run.report().work, RunReport::Work::NoDatabase);
  EXPECT_EQ(run.report().namesInOtherCase, c.named);
  EXPECT_EQ(fs.names(), names);
  EXPECT_EQ(testing::describeDifference(c.found, fs.files()), "");
  // A look at each database file's name, and a listing for each one missing.
  std::vector<testing::MemoryFileSystem::Call> looks;
  for (const std::string_view name : base::DatabaseFileNames) {
    looks.push_back({FileOperation::Status, std::string(name)});
    if (!c.found.contains(std::string(name)))
      looks.push_back({FileOperation::List, std::string(name)});
  }
  EXPECT_EQ(fs.calls(), looks);
  EXPECT_TRUE(console.blank());
}

INSTANTIATE_TEST_SUITE_P(
    Roads, OtherCaseTest,
    ::testing::Values(
        OtherCaseCase{{"AllInLowerCase"},
                      lowerCaseDatabase(),
                      {"review.ced", "index.ced", "title.ced", "latest.ced"}},
        OtherCaseCase{
            {"ReviewFileAloneInMixedCase"}, {{"Review.Ced", testing::review(1)}}, {"Review.Ced"}},
        OtherCaseCase{{"ReviewFileInLowerCase"},
                      renamed(testing::smallDatabase(), "REVIEW.CED", "review.ced"),
                      {"review.ced"}},
        OtherCaseCase{{"IndexFileInLowerCase"},
                      renamed(testing::smallDatabase(), "INDEX.CED", "index.ced"),
                      {"index.ced"}},
        OtherCaseCase{{"TitleFileInMixedCase"},
                      renamed(testing::smallDatabase(), "TITLE.CED", "Title.Ced"),
                      {"Title.Ced"}},
        OtherCaseCase{{"LatestListInLowerCase"},
                      renamed(testing::smallDatabase(), "LATEST.CED", "latest.ced"),
                      {"latest.ced"}},
        OtherCaseCase{{"IndexFileAndLatestListTogether"},
                      renamed(renamed(testing::smallDatabase(), "INDEX.CED", "index.CED"),
                              "LATEST.CED", "latest.ced"),
                      {"index.CED", "latest.ced"}},
        // With no REVIEW.CED either, the one in other case is still no
        // empty database's.
        OtherCaseCase{{"TitleFileAloneInLowerCase"}, {{"title.ced", title("A")}}, {"title.ced"}},
        // Of two, the first in byte order: capitals before small letters.
        OtherCaseCase{{"TwoNamesTheFirstInByteOrder"},
                      testing::with(lowerCaseDatabase(), "Review.Ced", testing::review(2)),
                      {"Review.Ced", "index.ced", "title.ced", "latest.ced"}},
        OtherCaseCase{
            {"BesideAnInterruptedReplacement"},
            testing::with(testing::with(renamed(testing::smallDatabase(), "INDEX.CED", "index.ced"),
                                        "CE-SORT.CMT", "another run's record"),
                          "INDEX.TMP", testing::review(3)),
            {"index.ced"}},
        OtherCaseCase{{"InADirectoryTheUserMayNotWrite"},
                      renamed(testing::smallDatabase(), "TITLE.CED", "title.ced"),
                      {"title.ced"},
                      false},
        OtherCaseCase{{"ALockFileAndALogInPlace"},
                      testing::with(testing::with(renamed(testing::smallDatabase(), "LATEST.CED",
                                                          "latest.ced"),
                                                  "CE-SORT.LCK", ""),
                                    "CE-SORT.ERR", testing::logRecord(2, 850)),
                      {"latest.ced"}}),
    testing::caseName<OtherCaseCase>);

// The look is for a database file that is missing, and only where the
// directory can be listed: a stray review.ced or index.ced beside the
// database is passed over and never even looked for, and where the listing
// fails the run goes the road of no database, or of a missing companion
// made, as ever.
TEST(OtherCaseTest, AFileInPlaceOrAListingThatFailsGoesTheUsualRoad) {
  testing::DirectoryImage strays;
  for (const char* name : {"review.ced", "index.ced", "Title.Ced", "latest.CED"}) {
    strays[name] = testing::review(9);
  }
  testing::DirectoryImage beside = testing::smallDatabase();
  beside.insert(strays.begin(), strays.end());
  testing::MemoryFileSystem besideFs;
  besideFs.setFiles(beside);
  const testing::RunResult sorted = testing::runOn(besideFs);
  EXPECT_EQ(sorted.report.work, RunReport::Work::Sorted);
  EXPECT_TRUE(sorted.report.namesInOtherCase.empty());
  testing::DirectoryImage expected = testing::sortedSmallDatabase();
  expected.insert(strays.begin(), strays.end());
  EXPECT_EQ(testing::describeDifference(expected, besideFs.files()), "");
  for (const auto& call : besideFs.calls()) EXPECT_NE(call.operation, FileOperation::List);

  testing::MemoryFileSystem unlisted;
  unlisted.setFiles(lowerCaseDatabase());
  unlisted.failOperation(FileOperation::List, 1, EIO, true);
  const testing::RunResult none = testing::runOn(unlisted);
  EXPECT_EQ(none.outcome, RunOutcome::Completed);
  EXPECT_EQ(none.report.work, RunReport::Work::NoDatabase);
  EXPECT_TRUE(none.report.namesInOtherCase.empty());
  EXPECT_EQ(unlisted.faultsInjected(), 4u);
  EXPECT_TRUE(std::any_of(unlisted.calls().begin(), unlisted.calls().end(), [](const auto& call) {
    return call.operation == FileOperation::Open && call.name == "REVIEW.CED";
  }));
  EXPECT_EQ(testing::describeDifference(lowerCaseDatabase(), unlisted.files()), "");

  // INDEX.CED in other case where it cannot be listed: made empty, as a
  // missing one is.
  testing::MemoryFileSystem companion;
  companion.setFiles(renamed(testing::database({"A", "B"}), "INDEX.CED", "index.ced"));
  companion.failOperation(FileOperation::List, 1, EIO);
  const testing::RunResult inOrder = testing::runOn(companion);
  EXPECT_EQ(inOrder.report.work, RunReport::Work::InOrder);
  EXPECT_EQ(companion.file("INDEX.CED"), "");
}

// A hard link to another file under a name the run writes (a work file, the
// commit record, a staged backup) only gives the name up: the other file
// keeps its bytes, and the run sorts as ever. (A backup name with a second
// name keeps a -b run from keeping its backups, and is left as it is:
// BackupTest.)
TEST_F(SortRunTest, NothingIsWrittenThroughAHardLink) {
  const testing::DirectoryImage before = testing::database({"B", "", "A"});
  for (const std::string name : {"REVIEW.TMP", "INDEX.TMP", "TITLE.TMP", "CE-SORT.LST",
                                 "CE-SORT.CMT", "CE-SORT.BK1", "CE-SORT.BK4"}) {
    SCOPED_TRACE(name);
    testing::MemoryFileSystem linked;
    linked.setFiles(before);
    linked.setFile("OTHER.DAT", "another file's bytes");
    linked.link("OTHER.DAT", name);
    testing::RecordingConsole screen;
    EXPECT_EQ(SortRun(linked, screen, RunOptions{false, true}).run(), RunOutcome::Completed);
    EXPECT_EQ(linked.file("OTHER.DAT"), "another file's bytes");
    for (const std::string sorted : {"REVIEW.CED", "INDEX.CED", "TITLE.CED"}) {
      EXPECT_EQ(linked.file(sorted), testing::expectedAfterRun(before).at(sorted)) << sorted;
    }
    EXPECT_EQ(linked.file("REVIEW.BAK"), before.at("REVIEW.CED"));
  }
}

}  // namespace
}  // namespace cesort::run

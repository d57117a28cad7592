// The run's roads as the driver takes them: the screen, which files each road
// touches, and how it ends.
#include "run/sort_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/memory_file_system.h"
#include "support/recording_console.h"

namespace cesort::run {
namespace {

using platform::FileOperation;

std::string title(std::string_view text) {
  std::string padded(text);
  padded.resize(60, ' ');
  return padded;
}

class SortRunTest : public ::testing::Test {
 protected:
  // A database of one review per title, each review and index record marked
  // with its record number.
  void database(const std::vector<std::string>& titles) {
    std::string reviews, indexes, titleBytes;
    for (std::size_t n = 1; n <= titles.size(); ++n) {
      std::string review = "review " + std::to_string(n);
      review.resize(1199, '.');
      std::string index = "ix" + std::to_string(n);
      index.resize(12, '-');
      reviews += review;
      indexes += index;
      titleBytes += titles[n - 1];
    }
    fs.setFile("REVIEW.CED", reviews);
    fs.setFile("INDEX.CED", indexes);
    fs.setFile("TITLE.CED", titleBytes);
  }

  RunOutcome run() { return SortRun(fs, console).run(); }

  bool called(FileOperation operation) const {
    return std::any_of(fs.calls().begin(), fs.calls().end(),
                       [&](const auto& call) { return call.operation == operation; });
  }

  testing::MemoryFileSystem fs;
  testing::RecordingConsole console;
};

TEST_F(SortRunTest, ShowsTheBannerOnAClearedScreenAndClearsItAtTheEnd) {
  database({title("B"), title("A")});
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

TEST_F(SortRunTest, TheBannerStandsCentredOnAnEightyColumnScreen) {
  testing::RecordingConsole screen;
  screen.clearScreen();
  screen.moveTo(BannerRow, BannerColumn);
  screen.writeLine(BannerText);
  screen.moveTo(WaitRow, WaitColumn);
  screen.writeLine(WaitText);
  EXPECT_EQ(screen.row(8), std::string(28, ' ') + BannerText + std::string(29, ' '));
  EXPECT_EQ(screen.row(10), std::string(27, ' ') + WaitText + std::string(27, ' '));
}

TEST_F(SortRunTest, AnEmptyDirectoryIsLeftAsItWasFound) {
  EXPECT_EQ(run(), RunOutcome::Completed);
  EXPECT_TRUE(fs.names().empty());
  EXPECT_EQ(fs.openHandleCount(), 0);
  EXPECT_EQ(fs.openHandleCount(), 0);
}

TEST_F(SortRunTest, ADatabaseInOrderIsNotWritten) {
  database({title("A"), title("B"), title("B")});
  fs.setFile("LATEST.CED", std::string(77, 'l'));
  EXPECT_EQ(run(), RunOutcome::Completed);
  EXPECT_FALSE(called(FileOperation::Write));
  EXPECT_FALSE(called(FileOperation::Create));
  EXPECT_FALSE(called(FileOperation::Replace));
  EXPECT_EQ(fs.names(),
            (std::vector<std::string>{"INDEX.CED", "LATEST.CED", "REVIEW.CED", "TITLE.CED"}));
}

TEST_F(SortRunTest, ARewriteLeavesOnlyTheDatabaseFiles) {
  database({title("B"), std::string(60, ' '), title("A")});
  EXPECT_EQ(run(), RunOutcome::Completed);
  EXPECT_EQ(fs.names(),
            (std::vector<std::string>{"INDEX.CED", "LATEST.CED", "REVIEW.CED", "TITLE.CED"}));
  EXPECT_EQ(*fs.file("TITLE.CED"), title("A") + title("B"));
  EXPECT_EQ(fs.file("INDEX.CED")->substr(0, 3), "ix3");
  EXPECT_EQ(fs.file("INDEX.CED")->substr(12, 3), "ix1");
  EXPECT_EQ(fs.file("REVIEW.CED")->size(), 2u * 1199);
  EXPECT_EQ(fs.file("LATEST.CED"), "");
  EXPECT_EQ(fs.openHandleCount(), 0);
}

TEST_F(SortRunTest, StaleWorkFilesOfAnyKindGiveWayToNewOnes) {
  database({title("B"), title("A")});
  fs.setEntry("REVIEW.TMP", testing::MemoryFileSystem::Kind::SymbolicLink);
  fs.setEntry("INDEX.TMP", testing::MemoryFileSystem::Kind::Fifo);
  fs.setFile("TITLE.TMP", "stale");
  EXPECT_EQ(run(), RunOutcome::Completed);
  EXPECT_EQ(fs.names(),
            (std::vector<std::string>{"INDEX.CED", "LATEST.CED", "REVIEW.CED", "TITLE.CED"}));
  EXPECT_EQ(*fs.file("TITLE.CED"), title("A") + title("B"));
}

TEST_F(SortRunTest, AFailedRunLogsItEndsLikeAnyRunAndSaysItFailed) {
  database({title("B"), title("A")});
  fs.failOnName(FileOperation::Open, "INDEX.CED", EACCES);
  SortRun sortRun(fs, console);
  EXPECT_EQ(sortRun.run(), RunOutcome::Failed);
  EXPECT_EQ(fs.file("CE-SORT.ERR"), "Error 2 in line 851      ");
  EXPECT_TRUE(console.blank());
  EXPECT_EQ(console.events().back(), "clear");
  // With the record in the log, standard error stays silent.
  std::ostringstream errors;
  sortRun.reportUnloggedFailure(errors);
  EXPECT_EQ(errors.str(), "");
}

TEST_F(SortRunTest, AFailureTheLogCannotTakeIsToldOnStandardErrorOnce) {
  database({title("B"), title("A")});
  fs.failOnName(FileOperation::Open, "INDEX.CED", EACCES);
  fs.setEntry("CE-SORT.ERR", testing::MemoryFileSystem::Kind::Directory);
  SortRun sortRun(fs, console);
  EXPECT_EQ(sortRun.run(), RunOutcome::Failed);
  std::ostringstream errors;
  sortRun.reportUnloggedFailure(errors);
  EXPECT_EQ(errors.str(), "Error 2 in line 851\n");
  EXPECT_EQ(fs.kind("CE-SORT.ERR"), testing::MemoryFileSystem::Kind::Directory);
}

}  // namespace
}  // namespace cesort::run

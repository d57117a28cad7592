// The one line a verbose run says after it: its numbers, its plurals, each
// road.
#include "run/run_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "run/sort_run.h"

namespace cesort::run {
namespace {

TEST(SummaryLineTest, SaysEachRoadWithItsNumbers) {
  using Work = RunReport::Work;
  const auto report = [](Work work, int kept, int dropped, int repointed, int cleared,
                         bool finished = false, bool found = false) {
    RunReport made;
    made.work = work;
    made.kept = kept;
    made.dropped = dropped;
    made.slotsRepointed = repointed;
    made.slotsCleared = cleared;
    made.finishedInterrupted = finished;
    made.reviewFileFound = found;
    return made;
  };
  const auto inOtherCase = [&](std::vector<std::string> names) {
    RunReport made = report(Work::NoDatabase, 0, 0, 0, 0);
    made.namesInOtherCase = std::move(names);
    return made;
  };
  const std::vector<std::pair<RunReport, std::string>> cases = {
      {report(Work::Sorted, 4750, 250, 9, 1),
       "sorted 4750 reviews, 250 with a blank title dropped; latest list: 9 slots re-pointed, "
       "1 cleared"},
      {report(Work::Sorted, 1, 0, 1, 0), "sorted 1 review; latest list: 1 slot re-pointed"},
      {report(Work::Sorted, 0, 3, 0, 2),
       "sorted 0 reviews, 3 with a blank title dropped; latest list: 0 slots re-pointed, 2 "
       "cleared"},
      {report(Work::InOrder, 0, 0, 0, 0), "already in order: nothing written"},
      {report(Work::InOrder, 0, 0, 0, 0, true), "finished an interrupted replacement"},
      {report(Work::NoDatabase, 0, 0, 0, 0), "no database here: REVIEW.CED not found"},
      {report(Work::NoDatabase, 0, 0, 0, 0, false, true),
       "no database here: REVIEW.CED holds no review"},
      {inOtherCase({"review.ced"}),
       "found review.ced: the database's files must be named in upper case"},
      {inOtherCase({"Review.Ced"}),
       "found Review.Ced: the database's files must be named in upper case"},
      {inOtherCase({"index.ced", "latest.ced"}),
       "found index.ced and latest.ced: the database's files must be named in upper case"},
      {inOtherCase({"review.ced", "index.ced", "title.ced", "latest.ced"}),
       "found review.ced, index.ced, title.ced and latest.ced: the database's files must be "
       "named in upper case"},
  };
  for (const auto& [made, line] : cases) EXPECT_EQ(summaryLine(made), line);
}

// A run and its plan say alike what became of each directory without a
// database: an empty REVIEW.CED found is removed, and said to be.
TEST(SummaryLineTest, SaysWhatBecameOfADirectoryWithoutADatabase) {
  const auto noDatabase = [](bool found, bool emptyRemoved) {
    RunReport made;
    made.work = RunReport::Work::NoDatabase;
    made.reviewFileFound = found;
    made.emptyReviewFileRemoved = emptyRemoved;
    return made;
  };
  struct Case {
    RunReport report;
    std::string done;
    std::string planned;
  };
  const std::vector<Case> cases = {
      {noDatabase(false, false), "no database here: REVIEW.CED not found",
       "would do nothing: no database here: REVIEW.CED not found"},
      {noDatabase(false, true), "removed the empty REVIEW.CED: no reviews",
       "would remove the empty REVIEW.CED: no reviews"},
      {noDatabase(true, false), "no database here: REVIEW.CED holds no review",
       "would do nothing: no database here: REVIEW.CED holds no review"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(summaryLine(c.report), c.done);
    EXPECT_EQ(summaryLine(c.report, Mood::Planned), c.planned);
  }
}

// Stopped before its work was done, a run says what it did with an earlier
// run's replacement, or that it changed nothing; stopped once its work was
// done, it says its line and then that it stopped.
TEST(SummaryLineTest, SaysWhereAStopRequestStoppedTheRun) {
  using Work = RunReport::Work;
  const auto stopped = [](Work work, bool finished = false, std::string abandoned = {}) {
    RunReport made;
    made.work = work;
    made.kept = 5;
    made.slotsRepointed = 2;
    made.finishedInterrupted = finished;
    made.abandonedInterrupted = !abandoned.empty();
    made.abandonReason = std::move(abandoned);
    made.stopRequest = 15;
    return made;
  };
  const std::vector<std::pair<RunReport, std::string>> cases = {
      {stopped(Work::Unfinished), "stopped on request: nothing changed"},
      {stopped(Work::Unfinished, true),
       "finished an interrupted replacement; then stopped on request"},
      {stopped(Work::Unfinished, false, "REVIEW.TMP is gone"),
       "abandoned an interrupted replacement: REVIEW.TMP is gone; then stopped on request"},
      {stopped(Work::Sorted),
       "sorted 5 reviews; latest list: 2 slots re-pointed; then stopped on request"},
      {stopped(Work::InOrder, true),
       "finished an interrupted replacement; then stopped on request"},
      {stopped(Work::NoDatabase),
       "no database here: REVIEW.CED not found; then stopped on request"},
  };
  for (const auto& [made, line] : cases) EXPECT_EQ(summaryLine(made), line);
}

// A backup set that was not kept is said after what it concerns: the run's
// own sort, or the earlier run's replacement it finished; in both moods.
TEST(SummaryLineTest, SaysWhyABackupSetWasNotKept) {
  using Work = RunReport::Work;
  const auto report = [](Work work, bool finished, std::string interrupted, std::string own,
                         int stopRequest = 0) {
    RunReport made;
    made.work = work;
    made.kept = 5;
    made.slotsRepointed = 2;
    made.finishedInterrupted = finished;
    made.interruptedBackupsNotKept = std::move(interrupted);
    made.backupsNotKept = std::move(own);
    made.stopRequest = stopRequest;
    return made;
  };
  const std::string refused = "REVIEW.BAK cannot be replaced";
  struct Case {
    RunReport report;
    std::string done;
    std::string planned;
  };
  const std::vector<Case> cases = {
      {report(Work::Sorted, false, "", refused),
       "sorted 5 reviews; latest list: 2 slots re-pointed; backups not kept: " + refused,
       "would sort 5 reviews; latest list: 2 slots re-pointed; backups would not be kept: " +
           refused},
      {report(Work::InOrder, true, refused, ""),
       "finished an interrupted replacement without its backups: " + refused,
       "would finish an interrupted replacement without its backups: " + refused},
      {report(Work::Sorted, true, refused, "INDEX.BAK could not be replaced"),
       "finished an interrupted replacement without its backups: " + refused +
           "; sorted 5 reviews; latest list: 2 slots re-pointed; backups not kept: INDEX.BAK "
           "could not be replaced",
       "would finish an interrupted replacement without its backups: " + refused +
           "; then sort 5 reviews; latest list: 2 slots re-pointed; backups would not be kept: "
           "INDEX.BAK could not be replaced"},
      {report(Work::Unfinished, true, refused, "", 15),
       "finished an interrupted replacement without its backups: " + refused +
           "; then stopped on request",
       "finished an interrupted replacement without its backups: " + refused +
           "; then stopped on request"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(summaryLine(c.report), c.done);
    EXPECT_EQ(summaryLine(c.report, Mood::Planned), c.planned);
  }
}

}  // namespace
}  // namespace cesort::run

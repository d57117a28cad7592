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

// Checks the exact text of summaryLine on RunReport values filled by hand, so no run, file system
// or screen takes part. In each test a small lambda sets the fields that matter and leaves the
// others at their defaults, a table pairs each report with the text expected, and a loop compares
// the two. Where a table has a planned text as well, the same report goes through summaryLine
// twice, first in the default mood and then with Mood::Planned. The texts are compared whole, so a
// change of wording, plural or punctuation in summaryLine must be matched here.
TEST(SummaryLineTest, SaysEachRoadWithItsNumbers) {
  using Work = RunReport::Work;
  // The four counts are plain ints given by position, so two swapped in a row still compile and
  // only the text shows it: 4750, 250, 9, 1 reads as 4750 kept, 250 dropped, 9 re-pointed, 1
  // cleared. The flags are positional too, so a row that sets found must spell out finished first.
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
  // Starts from a report that would otherwise read "REVIEW.CED not found"; the rows built with it
  // show that names in other case take the place of that text.
  const auto inOtherCase = [&](std::vector<std::string> names) {
    RunReport made = report(Work::NoDatabase, 0, 0, 0, 0);
    made.namesInOtherCase = std::move(names);
    return made;
  };
  // Zero takes the plural and one the singular ("0 reviews", "1 review"). A zero count of dropped
  // reviews or cleared slots leaves its clause out, while zero re-pointed slots are still stated.
  // When an interrupted replacement was finished, that replaces "already in order". Names are
  // listed in the order and spelling given, with "and" before the last and no comma ahead of it.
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
  // An empty file that was removed is reported with found false, so the removal has to win over
  // "not found"; the second row checks that.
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
  // Where nothing would be done, the planned text is the done text behind "would do nothing: ";
  // for the removal the verb itself changes.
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
  // Kept and re-pointed counts are set on every road, so the Unfinished rows also prove that their
  // lines leave the numbers out: "nothing changed" is expected although kept is 5.
  const auto stopped = [](Work work, bool finished = false, std::string abandoned = {}) {
    RunReport made;
    made.work = work;
    made.kept = 5;
    made.slotsRepointed = 2;
    made.finishedInterrupted = finished;
    // Must come before the move on the next line, because a moved-from string can no longer be
    // relied on to tell whether a reason was given.
    made.abandonedInterrupted = !abandoned.empty();
    made.abandonReason = std::move(abandoned);
    made.stopRequest = 15;
    return made;
  };
  // An interrupted replacement that was finished gives the same line whether the stop came before
  // the run's own work or after it found the database in order.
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

// A backup set, kept or not, is said after what it concerns: the run's own
// sort, or the earlier run's replacement it finished; in both moods. A set
// not kept says why; a run with nothing to back up says nothing of it.
TEST(SummaryLineTest, SaysWhetherTheBackupSetWasKept) {
  using Work = RunReport::Work;
  // Two fields give three states: kept, not kept with a reason, and neither, which is the default
  // and adds nothing to the line.
  struct Backups {
    bool kept = false;
    std::string notKept;
  };
  // The two sets have the same type, so their order matters: first the one for the earlier run's
  // replacement, then the one for this run's own sort.
  const auto report = [](Work work, bool finished, Backups interrupted, Backups own,
                         int stopRequest = 0) {
    RunReport made;
    made.work = work;
    made.kept = 5;
    made.slotsRepointed = 2;
    made.finishedInterrupted = finished;
    made.interruptedBackupsKept = interrupted.kept;
    // Moves from the by-value parameter, so the constants below stay intact for the rows that
    // reuse them.
    made.interruptedBackupsNotKept = std::move(interrupted.notKept);
    made.backupsKept = own.kept;
    made.backupsNotKept = std::move(own.notKept);
    made.stopRequest = stopRequest;
    return made;
  };
  const std::string refused = "REVIEW.BAK cannot be replaced";
  const Backups kept{true, ""};
  const Backups none{};
  const Backups notKept{false, refused};
  struct Case {
    RunReport report;
    std::string done;
    std::string planned;
  };
  // When a finished replacement is followed by a sort, the planned text says "would" once and
  // joins the sort with "; then sort", but the backup clause repeats its own "would". The two
  // Unfinished rows expect identical text in both moods, and "then stopped on request" stays in
  // the past tense even in a planned line.
  const std::vector<Case> cases = {
      {report(Work::Sorted, false, none, kept),
       "sorted 5 reviews; latest list: 2 slots re-pointed; the old files kept as the .BAK set",
       "would sort 5 reviews; latest list: 2 slots re-pointed; would keep the old files as the "
       ".BAK set"},
      {report(Work::Sorted, false, none, notKept),
       "sorted 5 reviews; latest list: 2 slots re-pointed; backups not kept: " + refused,
       "would sort 5 reviews; latest list: 2 slots re-pointed; backups would not be kept: " +
           refused},
      {report(Work::Sorted, false, none, none), "sorted 5 reviews; latest list: 2 slots re-pointed",
       "would sort 5 reviews; latest list: 2 slots re-pointed"},
      {report(Work::InOrder, false, none, none), "already in order: nothing written",
       "would write nothing: already in order"},
      {report(Work::InOrder, true, kept, none),
       "finished an interrupted replacement and kept its old files as the .BAK set",
       "would finish an interrupted replacement and keep its old files as the .BAK set"},
      {report(Work::InOrder, true, notKept, none),
       "finished an interrupted replacement without its backups: " + refused,
       "would finish an interrupted replacement without its backups: " + refused},
      {report(Work::Sorted, true, notKept, {false, "INDEX.BAK could not be replaced"}),
       "finished an interrupted replacement without its backups: " + refused +
           "; sorted 5 reviews; latest list: 2 slots re-pointed; backups not kept: INDEX.BAK "
           "could not be replaced",
       "would finish an interrupted replacement without its backups: " + refused +
           "; then sort 5 reviews; latest list: 2 slots re-pointed; backups would not be kept: "
           "INDEX.BAK could not be replaced"},
      {report(Work::Sorted, true, kept, kept),
       "finished an interrupted replacement and kept its old files as the .BAK set; sorted 5 "
       "reviews; latest list: 2 slots re-pointed; the old files kept as the .BAK set",
       "would finish an interrupted replacement and keep its old files as the .BAK set; then "
       "sort 5 reviews; latest list: 2 slots re-pointed; would keep the old files as the .BAK "
       "set"},
      {report(Work::Sorted, false, none, kept, 15),
       "sorted 5 reviews; latest list: 2 slots re-pointed; the old files kept as the .BAK set; "
       "then stopped on request",
       "would sort 5 reviews; latest list: 2 slots re-pointed; would keep the old files as the "
       ".BAK set; then stopped on request"},
      {report(Work::Unfinished, true, notKept, none, 15),
       "finished an interrupted replacement without its backups: " + refused +
           "; then stopped on request",
       "finished an interrupted replacement without its backups: " + refused +
           "; then stopped on request"},
      {report(Work::Unfinished, true, kept, none, 15),
       "finished an interrupted replacement and kept its old files as the .BAK set; then "
       "stopped on request",
       "finished an interrupted replacement and kept its old files as the .BAK set; then "
       "stopped on request"},
  };
  // EXPECT_EQ does not end the test, so one run shows every row whose text is wrong, in either
  // mood.
  for (const Case& c : cases) {
    EXPECT_EQ(summaryLine(c.report), c.done);
    EXPECT_EQ(summaryLine(c.report, Mood::Planned), c.planned);
  }
}

}  // namespace
}  // namespace cesort::run

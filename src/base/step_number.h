// The numbered steps of a run and the current one.
//
// A failure is reported with the step under which the failing operation
// stands, so these numbers and the operations belonging to each are fixed:
//   0    before the database is opened: the tables, the screen
//   840  taking the database lock: the look at REVIEW.CED before it (a
//        missing one beside a name in other letter case ends the run
//        there), its lock file judged, opened and locked, or made whole
//        and locked
//   845  finishing a replacement that an earlier run committed but did not end
//   850  opening the review file, counting the reviews, the empty-database exit
//   851  opening the index file
//   852  opening the title file
//   860  loading the titles; the sort's comparisons and exchanges
//   870  the sort's advance and end
//   875  deciding whether a rewrite is needed
//   880  the copy in title order: work files created, records read and written
//   900  moving a review record into the review work record; the read that
//        puts it there stands under 880, so nothing fails under 900
//   940  moving the index records into the index work records
//   980  moving the titles into the title work records
//   881  the copy's advance; the latest list's work file; the check that the
//        database is unchanged; the commit and the replacement of the files
//   884  the latest-list renumbering's advance to the next slot
//   890  the end: closing all files, clearing the screen, giving the lock
//        up (the failure trap's record is written before the lock goes)
//   5000 the failure trap's own work; never logged
#pragma once

#include <string_view>

namespace cesort::base {

enum class StepNumber : int {
  Start = 0,
  TakeLock = 840,
  FinishReplacement = 845,
  OpenReviewFile = 850,
  OpenIndexFile = 851,
  OpenTitleFile = 852,
  LoadAndSort = 860,
  SortAdvance = 870,
  RewriteDecision = 875,
  CopyInTitleOrder = 880,
  ReplaceAndRenumber = 881,
  NextLatestSlot = 884,
  End = 890,
  CopyReviewFields = 900,
  CopyIndexFields = 940,
  CopyTitleField = 980,
  FailureTrap = 5000,
};

// The step the run is in. The driver owns it; each operation enters the step
// its work stands under, and the failure trap reads it.
class CurrentStep {
 public:
  void enter(StepNumber step) noexcept { step_ = step; }
  StepNumber get() const noexcept { return step_; }

 private:
  StepNumber step_ = StepNumber::Start;
};

// Where a step stands in the run, as a short phrase for people reading the
// error log ("copying in title order"); empty for a number that is no step.
std::string_view describeStep(StepNumber step) noexcept;

constexpr int toInt(StepNumber step) noexcept { return static_cast<int>(step); }

}  // namespace cesort::base

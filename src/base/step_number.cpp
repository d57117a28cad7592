/*
 * Turns a step number into a phrase for people reading the error log. It is a lookup without
 * state: the caller passes a step, such as the one CurrentStep holds, and gets a view of a string
 * literal that stays valid for the whole run.
 */
#include "base/step_number.h"

namespace cesort::base {

std::string_view describeStep(StepNumber step) noexcept {
  // Start is 0 and has a phrase like the others: a zero stands for the time before the database is
  // opened, not for a missing step.
  switch (step) {
    case StepNumber::Start:
      return "starting: the tables, the screen";
    case StepNumber::TakeLock:
      return "taking the database lock";
    case StepNumber::FinishReplacement:
      return "finishing a replacement an earlier run committed";
    case StepNumber::OpenReviewFile:
      return "opening REVIEW.CED and counting the reviews";
    case StepNumber::OpenIndexFile:
      return "opening INDEX.CED";
    case StepNumber::OpenTitleFile:
      return "opening TITLE.CED";
    case StepNumber::LoadAndSort:
      return "loading and sorting the titles";
    case StepNumber::SortAdvance:
      return "advancing and ending the sort";
    case StepNumber::RewriteDecision:
      return "deciding whether to rewrite";
    case StepNumber::CopyInTitleOrder:
      return "copying in title order";
    case StepNumber::ReplaceAndRenumber:
      return "renumbering the latest list and replacing the database files";
    case StepNumber::NextLatestSlot:
      return "moving to the next latest slot";
    case StepNumber::End:
      return "ending the run: closing the files, clearing the screen, giving the lock up";
    case StepNumber::CopyReviewFields:
      return "moving a review record into its work record";
    case StepNumber::CopyIndexFields:
      return "moving the index records into their work records";
    case StepNumber::CopyTitleField:
      return "moving the titles into their work records";
    case StepNumber::FailureTrap:
      return "the failure trap's own work";
  }
  // The step numbers have gaps, so 853 cast to StepNumber ends here.
  return {};
}

}  // namespace cesort::base

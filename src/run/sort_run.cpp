#include "run/sort_run.h"

#include <new>
#include <optional>
#include <string>
#include <utility>

#include "base/constants.h"
#include "base/file_names.h"
#include "base/run_failure.h"
#include "commit/forward_commit.h"
#include "commit/recovery.h"
#include "database/database_files.h"
#include "ordering/title_ordering.h"
#include "rewrite/latest_list.h"
#include "rewrite/sorted_rewrite.h"

namespace cesort::run {

using base::FailureCode;
using base::RunFailure;
using base::StepNumber;

namespace {

// Console errors become RunFailure here, at the boundary, like file errors
// in the record layer.
template <typename Call>
void onScreen(Call&& call) {
  try {
    call();
  } catch (const std::system_error& error) {
    throw RunFailure(FailureCode::ScreenFailed, error.what());
  }
}

}  // namespace

SortRun::SortRun(platform::FileSystem& fileSystem, platform::Console& console,
                 const RunOptions& options)
    : console_(console),
      options_(options),
      openFiles_(fileSystem),
      directory_(fileSystem, openFiles_),
      lock_(fileSystem) {}

RunOutcome SortRun::run() noexcept {
  step_.enter(StepNumber::Start);
  failure::FailureTrap trap(directory_, step_, state_);
  RunOutcome outcome = RunOutcome::Failed;
  try {
    perform();
    lock_.release(state_);
    outcome = RunOutcome::Completed;
  } catch (const RunFailure& runFailure) {
    report_.failure = trap.handleFailure(runFailure.code());
    report_.failureReason = runFailure.what();
  } catch (const std::bad_alloc&) {
    report_.failure = trap.handleFailure(FailureCode::OutOfMemory);
    report_.failureReason = "memory ran out";
  } catch (...) {
    report_.failure = trap.handleFailure(FailureCode::Unexpected);
  }
  if (outcome == RunOutcome::Failed) {
    try {
      endRun();
    } catch (...) {
      // The run ends all the same.
    }
  }
  // The last act, after the record of a failure: the lock goes.
  lock_.releaseQuietly(state_);
  return outcome;
}

std::optional<std::string> SortRun::unloggedFailureLine() const {
  if (!report_.failure || report_.failure->logged) return std::nullopt;
  return report_.failure->line();
}

void SortRun::perform() {
  ordering::TitleOrdering ordering;
  showBanner();

  // The steps of a run, in their order; those within a step (851 and 852 in
  // the opening of the database, 980 and 940 in the copy, 884 in the
  // renumbering) are entered by the work they stand for.
  step_.enter(StepNumber::TakeLock);
  // A review file under a name in other letter case ("review.ced", as
  // copies from FAT media are often named) is not the database: making an
  // empty REVIEW.CED beside it would be a database of nothing. The run then
  // makes nothing at all, no lock file either, and says what it found.
  // REVIEW.CED is never missing while a replacement is under way, since
  // each rename is atomic, so this look may come before the lock and the
  // recovery.
  if (!directory_.statusOf(base::ReviewFileName)) {
    if (std::optional<std::string> other = directory_.nameInOtherCase(base::ReviewFileName)) {
      report_.reviewInOtherCase = std::move(*other);
      endRun();
      return;
    }
  }
  lock_.take(base::LockWait, state_);

  step_.enter(StepNumber::FinishReplacement);
  const commit::Recovery recovery = commit::finishInterruptedReplacement(directory_, state_);
  report_.finishedInterrupted = recovery.outcome == commit::Recovery::Outcome::Finished;
  report_.abandonedInterrupted = recovery.outcome == commit::Recovery::Outcome::Abandoned;
  report_.abandonReason = recovery.reason;
  state_.recoverySettled();

  step_.enter(StepNumber::OpenReviewFile);
  const database::DatabaseFiles database = database::openDatabaseFiles(directory_, step_);
  report_.reviews = database.count;
  report_.reviewFileFound = database.reviewFileFound;
  if (database.count > 0) {
    report_.work = RunReport::Work::InOrder;
    step_.enter(StepNumber::LoadAndSort);
    ordering.loadTitles(*database.title, database.count);
    ordering.sortTitles();

    step_.enter(StepNumber::RewriteDecision);
    if (ordering.rewriteNeeded()) {
      step_.enter(StepNumber::CopyInTitleOrder);
      const rewrite::SortedCopy copy =
          rewrite::copyInTitleOrder(ordering, database, directory_, step_);

      step_.enter(StepNumber::ReplaceAndRenumber);
      const rewrite::RenumberedLatestList latest =
          rewrite::renumberLatestList(copy.newNumbers, directory_, step_);
      const commit::PreparedReplacement prepared{
          {copy.review.file, copy.index.file, copy.title.file, latest.work},
          {copy.review.digest, copy.index.digest, copy.title.digest, latest.digest},
          {database.reviewStatus, database.indexStatus, database.titleStatus, latest.original},
          latest.existed,
          options_.backup};
      commit::replaceDatabaseFiles(prepared, directory_, state_);
      report_.work = RunReport::Work::Sorted;
      report_.kept = copy.newNumbers.kept();
      report_.dropped = database.count - copy.newNumbers.kept();
      report_.slotsRepointed = latest.repointed;
      report_.slotsCleared = latest.cleared;
    }
  }
  endRun();
}

void SortRun::showBanner() {
  onScreen([&] {
    console_.clearScreen();
    console_.moveTo(BannerRow, BannerColumn);
    console_.writeLine(BannerText);
    console_.moveTo(WaitRow, WaitColumn);
    console_.writeLine(WaitText);
  });
}

void SortRun::endRun() {
  step_.enter(StepNumber::End);
  directory_.openFiles().closeAll();
  onScreen([&] { console_.clearScreen(); });
}

}  // namespace cesort::run

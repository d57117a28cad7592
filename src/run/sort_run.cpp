#include "run/sort_run.h"

#include <new>

#include "base/constants.h"
#include "base/run_failure.h"
#include "database/database_files.h"
#include "ordering/title_ordering.h"
#include "rewrite/file_replacement.h"
#include "rewrite/latest_list.h"
#include "rewrite/replacement_recovery.h"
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

  step_.enter(StepNumber::TakeLock);
  lock_.take(base::LockWait, state_);
  report_.finishedInterrupted = rewrite::finishInterruptedReplacement(directory_, step_, state_);
  state_.recoverySettled();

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
      const rewrite::SortedCopy copy =
          rewrite::copyInTitleOrder(ordering, database, directory_, step_);
      const rewrite::RenumberedLatestList latest =
          rewrite::renumberLatestList(copy.newNumbers, directory_, step_);
      const rewrite::PreparedReplacement prepared{
          {copy.work[0], copy.work[1], copy.work[2], latest.work},
          {copy.digests[0], copy.digests[1], copy.digests[2], latest.digest},
          {database.reviewStatus, database.indexStatus, database.titleStatus, latest.original},
          latest.existed,
          options_.backup};
      rewrite::replaceDatabaseFiles(prepared, directory_, step_, state_);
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

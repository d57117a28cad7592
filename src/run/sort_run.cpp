#include "run/sort_run.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <string_view>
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

// Thrown at a safe place when a stop request stands: it ends the run's work
// as a failure would, without a record.
struct StopOnRequest {};

// The width of the screen the banner and the lines under it are centred on.
constexpr int ScreenColumns = 80;

int centredColumn(const std::string& text) {
  return (ScreenColumns - static_cast<int>(text.size())) / 2 + 1;
}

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

std::string lockWaitText(std::chrono::milliseconds rest) {
  const auto seconds = (std::max(rest.count(), std::chrono::milliseconds::rep(0)) + 999) / 1000;
  return "Waiting for another run to finish (at most " + std::to_string(seconds) + " more " +
         (seconds == 1 ? "second" : "seconds") + ")";
}

SortRun::SortRun(platform::FileSystem& fileSystem, platform::Console& console,
                 const RunOptions& options, StopCheck stopCheck, platform::Clock& clock)
    : console_(console),
      options_(options),
      stopCheck_(std::move(stopCheck)),
      openFiles_(fileSystem),
      directory_(fileSystem, openFiles_),
      lock_(fileSystem, clock, stopCheck_) {}

RunOutcome SortRun::run() noexcept {
  step_.enter(StepNumber::Start);
  failure::FailureTrap trap(directory_, step_, state_);
  RunOutcome outcome = RunOutcome::Failed;
  try {
    perform();
    lock_.release(state_);
    outcome = RunOutcome::Completed;
  } catch (const StopOnRequest&) {
    // What the run made goes, nothing is recorded.
    trap.clearAway();
    report_.work = RunReport::Work::Unfinished;
    outcome = RunOutcome::Stopped;
  } catch (const RunFailure& runFailure) {
    report_.failure = trap.handleFailure(runFailure.code());
    report_.failureReason = runFailure.what();
  } catch (const std::bad_alloc&) {
    report_.failure = trap.handleFailure(FailureCode::OutOfMemory);
    report_.failureReason = "memory ran out";
  } catch (...) {
    report_.failure = trap.handleFailure(FailureCode::Unexpected);
  }
  if (outcome != RunOutcome::Completed) {
    try {
      endRun();
    } catch (...) {
      // The run ends all the same.
    }
  }
  // The last act, after the record of a failure: the lock goes.
  lock_.releaseQuietly(state_);
  // A request that came once the run could no longer stop early, inside its
  // commit or at its end, stops it now, its work done.
  if (outcome != RunOutcome::Failed && stopCheck_) {
    report_.stopRequest = stopCheck_();
    if (report_.stopRequest != 0) outcome = RunOutcome::Stopped;
  }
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
  // A database file under a name in other letter case ("review.ced",
  // "index.ced", as copies from FAT media are often named) is not the
  // database's: making an empty REVIEW.CED or INDEX.CED beside it would pair
  // the others with a file of nothing, and a sort would leave the one in
  // other case in its old order for good. The run then makes nothing at
  // all, no lock file either, and says what it found. None of the four is
  // ever missing while a replacement is under way: the opening makes a
  // missing INDEX.CED or TITLE.CED, the latest list a missing LATEST.CED,
  // before any commit, and each rename is atomic. So this look may come
  // before the lock and the recovery.
  if (lookForNamesInOtherCase()) {
    endRun();
    return;
  }
  const bool locked = lock_.take(base::LockWait, state_, base::LockWaitUntold,
                                 [&](std::chrono::milliseconds rest) { showLockWait(rest); });
  if (!locked) throw StopOnRequest{};
  hideLockWait();
  stopHereOnRequest();

  // A replacement found is finished or abandoned whatever request comes.
  step_.enter(StepNumber::FinishReplacement);
  const commit::Recovery recovery = commit::finishInterruptedReplacement(directory_, state_);
  report_.finishedInterrupted = recovery.outcome == commit::Recovery::Outcome::Finished;
  report_.abandonedInterrupted = recovery.outcome == commit::Recovery::Outcome::Abandoned;
  report_.abandonReason = recovery.reason;
  report_.interruptedBackupsNotKept = recovery.backupsNotKept;
  report_.interruptedBackupsKept = recovery.backupsKept;
  state_.recoverySettled();
  stopHereOnRequest();

  step_.enter(StepNumber::OpenReviewFile);
  const database::DatabaseFiles database = database::openDatabaseFiles(directory_, step_);
  report_.reviews = database.count;
  report_.reviewFileFound = database.reviewFileFound;
  // An empty review file is removed: one found there if it stood at the
  // look, else the one the open made.
  report_.emptyReviewFileRemoved =
      database.count == 0 && !database.reviewFileFound && reviewFileAtLook_;
  if (database.count > 0) {
    stopHereOnRequest();
    step_.enter(StepNumber::LoadAndSort);
    ordering.loadTitles(*database.title, database.count);
    ordering.sortTitles();
    stopHereOnRequest();

    step_.enter(StepNumber::RewriteDecision);
    if (!ordering.rewriteNeeded()) {
      report_.work = RunReport::Work::InOrder;
    } else {
      step_.enter(StepNumber::CopyInTitleOrder);
      const rewrite::SortedCopy copy = rewrite::copyInTitleOrder(
          ordering, database, directory_, step_, [&] { stopHereOnRequest(); });
      stopHereOnRequest();

      step_.enter(StepNumber::ReplaceAndRenumber);
      const rewrite::RenumberedLatestList latest =
          rewrite::renumberLatestList(copy.newNumbers, directory_, step_);
      // The last safe place: from here on the commit ends before any
      // request is answered.
      stopHereOnRequest();
      const commit::PreparedReplacement prepared{
          {copy.review.file, copy.index.file, copy.title.file, latest.work},
          {copy.review.digest, copy.index.digest, copy.title.digest, latest.digest},
          {database.reviewStatus, database.indexStatus, database.titleStatus, latest.original},
          latest.existed,
          options_.backup};
      report_.backupsNotKept = commit::replaceDatabaseFiles(prepared, directory_, state_);
      report_.backupsKept = options_.backup && report_.backupsNotKept.empty();
      report_.work = RunReport::Work::Sorted;
      report_.kept = copy.newNumbers.kept();
      report_.dropped = database.count - copy.newNumbers.kept();
      report_.slotsRepointed = latest.repointed;
      report_.slotsCleared = latest.cleared;
    }
  }
  endRun();
}

bool SortRun::lookForNamesInOtherCase() {
  for (const std::string_view name : base::DatabaseFileNames) {
    if (directory_.statusOf(name)) {
      if (name == base::ReviewFileName) reviewFileAtLook_ = true;
      continue;
    }
    if (std::optional<std::string> other = directory_.nameInOtherCase(name)) {
      report_.namesInOtherCase.push_back(std::move(*other));
    }
  }
  return !report_.namesInOtherCase.empty();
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

void SortRun::showLockWait(std::chrono::milliseconds rest) {
  if (!lockWaitShown_.empty() && !console_.showsInPlace()) return;
  const std::string text = lockWaitText(rest);
  if (text == lockWaitShown_) return;
  // "1 more second" is shorter than the lines before it.
  if (lockWaitShown_.size() > text.size()) hideLockWait();
  onScreen([&] {
    console_.moveTo(LockWaitRow, centredColumn(text));
    console_.writeLine(text);
  });
  lockWaitShown_ = text;
}

void SortRun::hideLockWait() {
  if (lockWaitShown_.empty()) return;
  onScreen([&] {
    console_.blankOut(LockWaitRow, centredColumn(lockWaitShown_),
                      static_cast<int>(lockWaitShown_.size()));
  });
  lockWaitShown_.clear();
}

void SortRun::stopHereOnRequest() const {
  if (stopCheck_ && stopCheck_() != 0) throw StopOnRequest{};
}

void SortRun::endRun() {
  step_.enter(StepNumber::End);
  directory_.openFiles().closeAll();
  onScreen([&] { console_.clearScreen(); });
}

}  // namespace cesort::run

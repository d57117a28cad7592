#include "run/sort_run.h"

#include <new>

#include "base/record_layouts.h"
#include "base/run_failure.h"
#include "database/database_files.h"
#include "failure/failure_trap.h"
#include "ordering/title_ordering.h"
#include "rewrite/file_replacement.h"
#include "rewrite/latest_list.h"
#include "rewrite/sorted_rewrite.h"

namespace cesort::run {

using base::FailureCode;
using base::RunFailure;

namespace {

// Console errors become base::RunFailure here, at the boundary, like file errors
// in the record layer.
template <typename Call>
void onScreen(Call&& call) {
  try {
    call();
  } catch (const platform::SystemError& error) {
    throw base::RunFailure(base::FailureCode::ScreenFailed, error.what());
  }
}

}  // namespace

SortRun::SortRun(platform::FileSystem& fileSystem, platform::Console& console)
    : console_(console), files_(fileSystem) {}

RunOutcome SortRun::run() noexcept {
  step_.enter(base::StepNumber::Start);
  failure_.reset();
  failure::FailureTrap trap(files_, step_);
  try {
    perform();
    return RunOutcome::Completed;
  } catch (const base::RunFailure& runFailure) {
    failure_ = trap.handleFailure(runFailure.code());
  } catch (const std::bad_alloc&) {
    failure_ = trap.handleFailure(base::FailureCode::OutOfMemory);
  } catch (...) {
    failure_ = trap.handleFailure(base::FailureCode::Unexpected);
  }
  try {
    endRun();
  } catch (...) {
    // The run ends all the same.
  }
  return RunOutcome::Failed;
}

void SortRun::reportUnloggedFailure(std::ostream& errors) const noexcept {
  if (!failure_ || failure_->logged) return;
  try {
    errors << failure_->line() << '\n' << std::flush;
  } catch (...) {
    // Standard error is the last resort; there is none beyond it.
  }
}

void SortRun::perform() {
  ordering::TitleOrdering ordering;
  showBanner();

  const database::DatabaseFiles database = database::openDatabaseFiles(files_, step_);
  if (database.count > 0) {
    step_.enter(base::StepNumber::LoadAndSort);
    ordering.loadTitles(*database.title, database.count);
    ordering.sortTitles();

    step_.enter(base::StepNumber::RewriteDecision);
    if (ordering.rewriteNeeded()) {
      // The latest list is opened, under the step that renumbers it, before
      // anything is written: a name that cannot be opened fails the run while
      // every file is as it was. The replacement closes it again.
      step_.enter(base::StepNumber::ReplaceAndRenumber);
      files_.open(base::LatestFileName, base::SlotRecordLength);
      const rewrite::NewNumberTable newNumbers =
          rewrite::copyInTitleOrder(ordering, database, files_, step_);
      rewrite::replaceDatabaseFiles(files_, step_);
      rewrite::renumberLatestList(ordering, newNumbers, files_, step_);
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
  step_.enter(base::StepNumber::End);
  files_.closeAllFiles();
  onScreen([&] { console_.clearScreen(); });
}

}  // namespace cesort::run

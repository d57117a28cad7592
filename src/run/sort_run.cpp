#include "run/sort_run.h"

#include <new>

#include "database/database_files.h"
#include "failure/failure_trap.h"
#include "base/run_failure.h"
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

SortRun::SortRun(platform::FileSystem& fileSystem, platform::Console& console,
                 const RunOptions& options)
    : console_(console), options_(options), files_(fileSystem) {}

RunOutcome SortRun::run() noexcept {
  step_.enter(base::StepNumber::Start);
  failure::FailureTrap trap(files_, step_);
  try {
    perform();
    return RunOutcome::Completed;
  } catch (const base::RunFailure& runFailure) {
    trap.handleFailure(runFailure.code());
  } catch (const std::bad_alloc&) {
    trap.handleFailure(base::FailureCode::OutOfMemory);
  } catch (...) {
    trap.handleFailure(base::FailureCode::Unexpected);
  }
  try {
    endRun();
  } catch (...) {
    // The run ends all the same.
  }
  return RunOutcome::Failed;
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

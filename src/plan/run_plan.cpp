/*
 * Makes the run over the overlay, then completes its report from the overlay's changes before the
 * summary or failure line is worded, since that line is built from the report.
 */
#include "plan/run_plan.h"

#include <algorithm>

#include "base/file_names.h"
#include "plan/silent_console.h"
#include "run/command_line.h"
#include "run/run_summary.h"

namespace cesort::plan {

RunPlan planRun(platform::FileSystem& fileSystem, const run::RunOptions& options) {
  OverlayFileSystem overlay(fileSystem);
  SilentConsole console;
  RunPlan plan;
  {
    run::SortRun sortRun(overlay, console, options);
    plan.outcome = sortRun.run();
    plan.report = sortRun.report();
  }
  // Asked once sortRun is destroyed, so that anything its destructor changes in the overlay is
  // counted too.
  plan.changes = overlay.changes();
  using Kind = OverlayFileSystem::NameChange::Kind;
  // Needs both: a run that found no database, and the review file among the removed names.
  plan.report.emptyReviewFileRemoved =
      plan.report.work == run::RunReport::Work::NoDatabase &&
      std::ranges::any_of(plan.changes, [](const OverlayFileSystem::NameChange& change) {
        return change.name == base::ReviewFileName && change.kind == Kind::Removed;
      });
  if (plan.outcome != run::RunOutcome::Failed) {
    // A plan stopped on request says so; the program then ends by the
    // request's signal.
    plan.line = run::summaryLine(plan.report, run::Mood::Planned);
    plan.exitStatus = run::ExitCompleted;
  } else {
    plan.line = run::failureLine(plan.report, run::Mood::Planned);
    plan.exitStatus = run::ExitFailed;
  }
  return plan;
}

}  // namespace cesort::plan

#include "plan/run_plan.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/file_names.h"
#include "plan/silent_console.h"
#include "run/command_line.h"
#include "run/run_summary.h"

namespace cesort::plan {

RunPlan planRun(platform::FileSystem& fileSystem, const run::RunOptions& options) {
  // The work files are written, checksummed as they are, and renamed; no
  // run reads them back, and their bytes are not kept.
  OverlayFileSystem overlay(
      fileSystem, std::vector<std::string>(base::WorkFileNames.begin(), base::WorkFileNames.end()));
  SilentConsole console;
  RunPlan plan;
  {
    run::SortRun sortRun(overlay, console, options);
    plan.outcome = sortRun.run();
    plan.report = sortRun.report();
  }
  plan.changes = overlay.changes();
  using Kind = OverlayFileSystem::NameChange::Kind;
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

RunPlans planPlainAndBackupRuns(platform::FileSystem& fileSystem) {
  RunPlans plans;
  plans.plain = planRun(fileSystem, {});
  // -b acts only in the run's own commit: a run that completes without one
  // (no database, the database in order) does with -b what it does without.
  const run::RunReport::Work work = plans.plain.report.work;
  if (plans.plain.outcome == run::RunOutcome::Completed &&
      (work == run::RunReport::Work::NoDatabase || work == run::RunReport::Work::InOrder)) {
    plans.backup = plans.plain;
  } else {
    plans.backup = planRun(fileSystem, {.backup = true});
  }
  return plans;
}

}  // namespace cesort::plan

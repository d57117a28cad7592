// The plan of a run: what a run would do with the directory as it stands,
// found by making the run itself, with every change kept in memory.
//
// The run is the program's own SortRun, deciding with the code it always
// decides with, over an OverlayFileSystem on the directory and a console
// that shows nothing: it reads what a run reads, finishes or abandons an
// interrupted replacement as a run would (the work files are then read as
// if renamed), and goes on from there; nothing underneath is created,
// written, renamed or removed, no lock is taken, no record is logged. A dry
// run (ce-sort -n) and ce-inspect's "next run" both come from here.
//
// What a plan cannot know, it takes to go well: a write or a sync never
// fails (a full disk, a quota, a device error), another run does not hold
// the lock or change the files meanwhile, and the user may give a file any
// group of the owner's.
#pragma once

#include <string>
#include <vector>

#include "plan/overlay_file_system.h"
#include "platform/file_system.h"
#include "run/run_options.h"
#include "run/sort_run.h"

namespace cesort::plan {

struct RunPlan {
  run::RunOutcome outcome = run::RunOutcome::Completed;
  run::RunReport report;
  // What ce-sort -v would say, planned: "would sort 950 reviews, …",
  // "would fail: Error 2 in line 852: …".
  std::string line;
  // The status ce-sort would exit with (run/command_line.h).
  int exitStatus = 0;
  // The names of the directory the run would change, by name: the database
  // files replaced, work files left or removed, the log written on a
  // failure, and the lock file a first run makes and keeps.
  std::vector<OverlayFileSystem::NameChange> changes;
};

// What a run with these options would do with the files of fileSystem,
// which is only read.
RunPlan planRun(platform::FileSystem& fileSystem, const run::RunOptions& options);

// The plans of a plain run and of a -b run, as planRun makes them. -b
// changes only what a run does in its own commit, where it stages and keeps
// the old files: where the plain run completes without a commit of its own
// (no database there, the database in order), the -b plan is the plain one,
// and the directory is read once; where it sorts, or fails, the -b run is
// planned too, for its backups change its commit, and how it can fail.
struct RunPlans {
  RunPlan plain;
  RunPlan backup;
};
RunPlans planPlainAndBackupRuns(platform::FileSystem& fileSystem);

}  // namespace cesort::plan

// The finishing of a replacement that an earlier run committed but did not
// end: its process was killed, the power went, or a rename failed.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "base/run_failure.h"
#include "base/run_state.h"
#include "base/step_number.h"
#include "commit/commit_record.h"
#include "commit/record_application.h"
#include "records/directory.h"

namespace cesort::commit {

// How one replacement of a commit stands, as recovery finds it.
enum class ReplacementState {
  // The work file as the record describes it, the database file the very
  // one the commit was made against: the rename is still to make.
  ToRename,
  // The work file renamed over the database file (whatever was done to it
  // since).
  Renamed,
  // Not renamed, and it cannot be: the work file damaged or gone while the
  // database file is the old one, or the database file changed since the
  // record was written while the work file still stands.
  Blocked,
  // The work file gone, and the database file neither the old one nor the
  // renamed work file: whether it was renamed cannot be told.
  Unknown,
};

// What recovery does with a commit, from the states of its replacements.
enum class RecoveryDecision {
  Finish,   // every replacement is to make or made: make the rest
  Abandon,  // nothing was renamed and it cannot all be: give the commit up
  Refuse,   // some was renamed, or cannot be told: change nothing, fail
};

// The decision for a commit whose replacements stand so. A record of the
// format before names no old files, so the program cannot tell a blocked
// replacement from one renamed and changed since: such a commit is never
// abandoned.
RecoveryDecision decideRecovery(std::span<const ReplacementState> states,
                                bool recordNamesOldFiles) noexcept;

// What recovery finds, before it changes anything.
struct Assessment {
  enum class Verdict {
    NoRecord,  // no CE-SORT.CMT
    NoCommit,  // a CE-SORT.CMT that is no record (torn, altered): removed
    Finish,    // the renames still to make are made
    Abandon,   // given up, and the run goes on
    Refuse,    // the run fails with code and problem, changing nothing
  };
  Verdict verdict = Verdict::NoRecord;
  // For Abandon and Refuse: which file and why.
  std::string problem;
  base::FailureCode code = base::FailureCode::RecoveryConflict;
  // For Finish and Abandon: the record and what is still to rename.
  std::optional<CommitRecord> record;
  PendingRenames pending;
};

// Reads the commit record and settles each of its replacements as
// finishInterruptedReplacement does, changing nothing: what the next run
// would do with it. Failure: a failure to read the record or a file it
// names (OpenFailed, ReadFailed).
Assessment assessInterruptedReplacement(records::Directory& directory);

// What recovery did.
struct Recovery {
  enum class Outcome { NoRecord, Finished, Abandoned };
  Outcome outcome = Outcome::NoRecord;
  // For an abandoned commit, why: "REVIEW.CED changed since".
  std::string reason;
  // For a finished commit with backups, why its set was not kept
  // (placeBackupSet): "REVIEW.BAK cannot be replaced"; empty when it was.
  std::string backupsNotKept;
  // Whether the finished commit kept the old files as the .BAK set.
  bool backupsKept = false;
};

// Looks for the commit record and settles the replacement it names (step
// 845), before anything reads the database.
//
// No record: nothing is done. A record that does not verify (torn, cut
// short, altered, naming other files: what a power cut before its flush
// leaves) belongs to no committed replacement: it is removed, and the run
// goes on as usual. A record, or a work file or staged backup it names,
// that does not belong to the database (commit/trust.h) is never acted on:
// the run fails (ForeignCommit), nothing changed. A record that verifies is
// committed (state), and each replacement is settled against what the
// record says the work file is and what the database file was:
//   Finish: the pending renames are made and the record carried out as the
//     forward commit does (applyCommitRecord); a backup set that cannot be
//     put in place whole is not kept (placeBackupSet), and never keeps the
//     commit from being finished;
//   Abandon: the record is removed and the directory flushed, then the
//     remaining work files and staged backups are removed and the directory
//     flushed again; the run goes on as a normal run on the database as it
//     now is, so that an edit made since is kept, and sorted;
//   Refuse: the run fails (RecoveryConflict) naming the file, and nothing is
//     changed, the work files and the record kept.
// A record of the first format cannot be checked here and is refused too. A
// failure to read the record or settle a file (an open, status or read that
// fails) fails the run and changes nothing: the work files, the staged
// backups and the record stay for a run that can read them.
Recovery finishInterruptedReplacement(records::Directory& directory, base::RunState& state);

}  // namespace cesort::commit

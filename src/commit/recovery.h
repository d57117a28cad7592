// The finishing of a replacement that an earlier run committed but did not
// end: its process was killed, the power went, or a rename failed.
#pragma once

#include "base/run_state.h"
#include "base/step_number.h"
#include "records/directory.h"

namespace cesort::commit {

// Looks for the commit record and finishes the replacement it names (step
// 845). Returns whether there was one to finish.
//
// No record: nothing is done. A record that does not verify (torn, cut
// short, altered, naming other files) belongs to no committed replacement:
// it is removed, and the run goes on as usual. A record that verifies is
// committed (state): each of its files is either still a work file of the
// recorded length and checksum, which is renamed over its database file, or
// already renamed, when the database file has them. Then the directory is
// flushed and the record removed. When a database file has neither, it
// changed since the commit: the run fails (RecoveryConflict) and nothing is
// changed, the work files and the record kept. So too for a record of the
// earlier format, which cannot be checked here. The database files and the
// work files are read whole to be checked; no file is left open.
bool finishInterruptedReplacement(records::Directory& directory, base::CurrentStep& step,
                                  base::RunState& state);

}  // namespace cesort::commit

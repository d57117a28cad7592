// What a run says after it has ended: with -v, one line of what it did, or,
// on a failure, the log's text with the reason; without -v, only the text of
// a failure whose record the log could not take.
#pragma once

#include <cstdio>
#include <string>

#include "run/run_options.h"
#include "run/sort_run.h"

namespace cesort::run {

// Whether a line tells what a run did, or what a run would do (a dry run's
// plan): "sorted 12 reviews" or "would sort 12 reviews".
enum class Mood { Done, Planned };

// The line for a completed run: "sorted 4750 reviews, 250 with a blank title
// dropped; latest list: 9 slots re-pointed, 1 cleared" (and, for a -b run,
// "; the old files kept as the .BAK set", or where the set was not kept,
// "; backups not kept: REVIEW.BAK cannot be replaced"), "finished an
// interrupted replacement" (and, for one with its backups, " and kept its
// old files as the .BAK set" or " without its backups: …"), "already in order:
// nothing written", "no database here: REVIEW.CED not found", "removed the
// empty REVIEW.CED: no reviews", "found
// review.ced: the database's files must be named in upper case", "found
// index.ced and latest.ced: ...", ...; for a
// run stopped on request before its work was done, "stopped on request:
// nothing changed" (or what it did with an earlier run's replacement, ";
// then stopped on request"), and once it was done, its line and "; then
// stopped on request". Planned: "would sort 4750 reviews, …", "would write
// nothing: already in order", "would do nothing: no database here:
// REVIEW.CED not found", "would remove the empty REVIEW.CED: no reviews",
// "would finish an interrupted replacement; then sort …", "…; would keep the
// old files as the .BAK set", "…; backups would not be kept: …".
std::string summaryLine(const RunReport& report, Mood mood = Mood::Done);

// The line for a failed run: "Error 2 in line 850: failed to open
// REVIEW.CED: Permission denied"; planned, "would fail: Error 2 in line
// 850: …".
std::string failureLine(const RunReport& report, Mood mood = Mood::Done);

// Writes what the run has to say once the screen is clear: with verbose, the
// summary on out or the failure line on errors; otherwise only the log's
// text of a failure the log could not take, on errors. A failed write is
// passed over.
void tellOutcome(const SortRun& run, const RunOptions& options, std::FILE* out,
                 std::FILE* errors) noexcept;

}  // namespace cesort::run

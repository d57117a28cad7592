// What the command line asks of a run beyond the run itself. Without options
// a run is the plain run: the banner, the work, the cleared screen.
#pragma once

namespace cesort::run {

struct RunOptions {
  // -v: once the run has ended, one line that says what it did, on standard
  // output, or how it failed, on standard error.
  bool verbose = false;
  // -b: a run that replaces the database keeps the files it replaces as
  // REVIEW.BAK, INDEX.BAK, TITLE.BAK and LATEST.BAK.
  bool backup = false;
  // -n: no run, its plan: every read a run makes, every change kept in
  // memory, and the line of what the run would do, with -v or without.
  bool dryRun = false;
};

}  // namespace cesort::run

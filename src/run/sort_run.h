// SortRun: one run of the program, from the banner to the cleared screen.
//
// The run, in its fixed order: arm the failure trap; make the title tables;
// show the banner; where a database file is missing and a name in other
// letter case stands in its place, end there, touching nothing; take the
// database lock and finish any replacement an earlier run committed but did
// not end; open the database and count the
// reviews; load and sort the titles; if the database is out of order or holds
// a blank title, copy it in title order into the work files, write the
// renumbered latest list to its work file and put all four in place of the
// database files as one; end. Every road, the failure road included, ends in
// the end step, which closes all files and clears the screen; the last act
// of a run, after the failure trap's record, gives the lock up.
//
// A stop request (platform/stop_requests.h) is looked for at the safe places
// before the commit: while the run waits for the lock, between its steps and
// before each window of the copy. There the run stops: the files it created
// are removed as on a failure, nothing is replaced, nothing is logged (a stop
// is no failure of the database), the screen is cleared and the lock given
// up. Inside the commit, and while a replacement an earlier run committed is
// finished or abandoned, a request waits for that work to end; the run says
// then that it stopped on request once its work was done.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/run_state.h"
#include "base/step_number.h"
#include "failure/failure_trap.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/stop_requests.h"
#include "records/database_lock.h"
#include "records/directory.h"
#include "records/open_files.h"
#include "run/run_options.h"

namespace cesort::run {

inline constexpr const char* BannerText = "Cobalt Eye Sort Program";
inline constexpr int BannerRow = 8;
inline constexpr int BannerColumn = 29;
inline constexpr const char* WaitText = "Sorting files, please wait";
inline constexpr int WaitRow = 10;
inline constexpr int WaitColumn = 28;
// The row of the line a run shows under the banner once it has waited a
// while for the lock, centred like the banner.
inline constexpr int LockWaitRow = 12;

// That line, for a wait of at most rest more: "Waiting for another run to
// finish (at most 9 more seconds)", the seconds rounded up.
std::string lockWaitText(std::chrono::milliseconds rest);

// How a run ended: Failed when it went through the failure trap, which has
// then written the error log; Stopped when a stop request ended it, before
// its commit or once its work was done (RunReport::stopRequest).
enum class RunOutcome { Completed, Failed, Stopped };

// Where a run looks for a stop request: the signal of one that stands, 0
// while there is none.
using StopCheck = std::function<int()>;

// What a run did, for a person who asks.
struct RunReport {
  // Unfinished: a stop request came before the run's work was done.
  enum class Work { NoDatabase, InOrder, Sorted, Unfinished };
  Work work = Work::NoDatabase;
  // With NoDatabase: whether there was a review file at all; for each
  // database file missing, in the order REVIEW.CED, INDEX.CED, TITLE.CED,
  // LATEST.CED, the name in other letter case found in its place
  // ("index.ced"), for which the run left the directory untouched (empty
  // when none); and whether an empty one that stood there before the run
  // (at its look for names in other case) was removed, not one its own open
  // made.
  bool reviewFileFound = false;
  std::vector<std::string> namesInOtherCase;
  bool emptyReviewFileRemoved = false;
  // Whether the run first finished, or abandoned, a replacement an earlier
  // run committed, and why it abandoned one.
  bool finishedInterrupted = false;
  bool abandonedInterrupted = false;
  std::string abandonReason;
  // Why a backup set was not kept, empty when it was or none was asked for:
  // that of the replacement an earlier run committed, finished here, and
  // that of the run's own commit with -b ("REVIEW.BAK cannot be replaced").
  std::string interruptedBackupsNotKept;
  std::string backupsNotKept;
  // Whether the old files were kept as the .BAK set: by the replacement an
  // earlier run committed with its backups, finished here, and by the run's
  // own commit with -b.
  bool interruptedBackupsKept = false;
  bool backupsKept = false;
  int reviews = 0;  // the count the run found
  int kept = 0;
  int dropped = 0;
  int slotsRepointed = 0;
  int slotsCleared = 0;
  // The signal of the stop request the run stopped on; 0 when none did.
  int stopRequest = 0;
  // On a failure: the trap's record, and the reason as the system gave it.
  std::optional<failure::FailureReport> failure;
  std::string failureReason;
};

class SortRun {
 public:
  // The run works on the files of `fileSystem` and shows itself on
  // `console`; both must outlive it. `options` are what the command line
  // asked of the run beyond the run itself. The run looks for stop requests
  // in stopCheck, at its safe places and in its wait for the lock, which
  // clock measures.
  SortRun(platform::FileSystem& fileSystem, platform::Console& console,
          const RunOptions& options = {}, StopCheck stopCheck = platform::stopRequest,
          platform::Clock& clock = platform::steadyClock());

  // Performs the whole run once. Nothing escapes it: every failure is
  // handled by the failure trap and shows only in the error log.
  RunOutcome run() noexcept;

  // The step the run is in: what a failure now would be logged with.
  const base::CurrentStep& currentStep() const noexcept { return step_; }

  // What the run did; complete once run() has returned.
  const RunReport& report() const noexcept { return report_; }

  // The failure of the run, as the trap recorded it; none after a completed
  // run.
  const std::optional<failure::FailureReport>& failure() const noexcept { return report_.failure; }

  // After run(): when the failure's record could not be written to the error
  // log, its text, "Error 2 in line 880", to be told instead; otherwise none.
  std::optional<std::string> unloggedFailureLine() const;

 private:
  void perform();
  // The look for database files in other letter case: for each of the four
  // that is missing, a name that differs from it only in letter case, noted
  // in the report. Whether one was found. Failure: a look that fails.
  // Notes too whether REVIEW.CED stood there.
  bool lookForNamesInOtherCase();
  void showBanner();
  // Shows the line of a wait for the lock (on a console that shows things in
  // place, again as the seconds go down; on one of plain lines, once), and
  // blanks it once the wait is over.
  void showLockWait(std::chrono::milliseconds rest);
  void hideLockWait();
  // A safe place to stop: ends the run's work when a stop request stands.
  void stopHereOnRequest() const;
  void endRun();

  platform::Console& console_;
  RunOptions options_;
  StopCheck stopCheck_;
  // The line of the lock wait while it is shown.
  std::string lockWaitShown_;
  records::OpenFiles openFiles_;
  records::Directory directory_;
  records::DatabaseLock lock_;
  base::CurrentStep step_;
  base::RunState state_;
  RunReport report_;
  // REVIEW.CED stood there at the look for names in other case.
  bool reviewFileAtLook_ = false;
};

}  // namespace cesort::run

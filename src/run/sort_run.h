// SortRun: one run of the program, from the banner to the cleared screen.
//
// The run, in its fixed order: arm the failure trap; make the title tables;
// show the banner; open the database and count the reviews; load and sort
// the titles; if the database is out of order or holds a blank title, copy
// it in title order into the work files, put them in place of the database
// files and renumber the latest list; end. Every road, the failure road
// included, ends in the end step, which closes all files and clears the
// screen.
#pragma once

#include "platform/console.h"
#include "platform/file_system.h"
#include "records/open_file_list.h"
#include "base/step_number.h"
#include "run/run_options.h"

namespace cesort::run {

inline constexpr const char* BannerText = "Cobalt Eye Sort Program";
inline constexpr int BannerRow = 8;
inline constexpr int BannerColumn = 29;
inline constexpr const char* WaitText = "Sorting files, please wait";
inline constexpr int WaitRow = 10;
inline constexpr int WaitColumn = 28;

// How a run ended: Failed when it went through the failure trap, which has
// then written the error log.
enum class RunOutcome { Completed, Failed };

class SortRun {
 public:
  // The run works on the files of `fileSystem` and shows itself on
  // `console`; both must outlive it. `options` are what the command line
  // asked of the run beyond the run itself.
  SortRun(platform::FileSystem& fileSystem, platform::Console& console,
          const RunOptions& options = {});

  // Performs the whole run once. Nothing escapes it: every failure is
  // handled by the failure trap and shows only in the error log.
  RunOutcome run() noexcept;

 private:
  void perform();
  void showBanner();
  void endRun();

  platform::Console& console_;
  RunOptions options_;
  records::OpenFileList files_;
  base::CurrentStep step_;
};

}  // namespace cesort::run

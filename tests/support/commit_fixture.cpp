/*
 * Runs the sort on an in-memory disk holding a small database, and can stop its commit at a chosen
 * step by making one file operation fail. committedWithRenamesMade arranges the disk, sets the
 * failure, runs, and returns a snapshot for a recovery test to go on from.
 */
#include "support/commit_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "base/file_names.h"
#include "support/database_oracle.h"
#include "support/recording_console.h"
#include "support/test_clock.h"

namespace cesort::testing {

DirectoryImage smallDatabase() {
  DirectoryImage image = database({"Mango", "", "Kiwi", "Apple", "Fig", "Banana"});
  image["LATEST.CED"] = slot("mango", entryNumber(1)) + slot("blank", entryNumber(2)) +
                        slot("banana", entryNumber(6));
  image["NOTES.TXT"] = "kept\n";
  return image;
}

DirectoryImage sortedSmallDatabase() { return expectedAfterRun(smallDatabase()); }

RunResult runOn(MemoryFileSystem& fs, run::RunOptions options) {
  RecordingConsole console;
  TestClock clock;
  run::SortRun run(fs, console, options, platform::stopRequest, clock);
  const run::RunOutcome outcome = run.run();
  return {outcome, run.report()};
}

MemoryFileSystem committedWithRenamesMade(int renamesMade, bool backups,
                                          const std::function<void(MemoryFileSystem&)>& arrange) {
  MemoryFileSystem fs;
  fs.setFiles(smallDatabase());
  if (arrange) arrange(fs);
  if (renamesMade < 4) {
    // With renamesMade 2 the third Replace fails, leaving two files replaced.
    fs.failOperation(platform::FileOperation::Replace, renamesMade + 1, EIO);
  } else {
    // The first flush of the directory follows the commit record; the
    // second, the renames.
    fs.failOperation(platform::FileOperation::SyncDirectory, 2, EIO);
  }
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; a run that
  // does not fail is reported and the state is still returned.
  EXPECT_EQ(runOn(fs, run::RunOptions{false, backups}).outcome, run::RunOutcome::Failed);
  fs.erase(std::string(base::ErrorLogFileName));
  return fs.snapshot();
}

DirectoryImage filesWithoutLog(const MemoryFileSystem& fs) {
  DirectoryImage image = fs.files();
  image.erase(std::string(base::ErrorLogFileName));
  return image;
}

}  // namespace cesort::testing

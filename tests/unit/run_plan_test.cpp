// The plan of a run against the run itself: for each state of a directory,
// the plan leaves the directory exactly as it was, and a run made next does
// what the plan said, to the line, the status and the names it changes.
#include "plan/run_plan.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/file_names.h"
#include "plan/overlay_file_system.h"
#include "run/run_summary.h"
#include "support/commit_fixture.h"
#include "support/database_builders.h"
#include "support/memory_file_system.h"
#include "support/named_case.h"

namespace cesort::plan {
namespace {

using testing::MemoryFileSystem;
using Kind = OverlayFileSystem::NameChange::Kind;

// Everything of the directory a later look could tell apart: each entry's
// kind, and for a regular file its bytes, inode, bits and owner.
struct Entry {
  std::optional<MemoryFileSystem::Kind> kind;
  std::optional<std::string> bytes;
  std::uint64_t inode = 0;
  unsigned mode = 0;
  std::pair<std::uint32_t, std::uint32_t> owner{};
  bool operator==(const Entry&) const = default;
};

std::map<std::string, Entry> entriesOf(MemoryFileSystem& fs) {
  std::map<std::string, Entry> entries;
  for (const std::string& name : fs.names()) {
    Entry entry{fs.kind(name), fs.file(name)};
    if (entry.bytes) {
      entry.inode = fs.statusOf(name)->inode;
      entry.mode = fs.mode(name);
      entry.owner = fs.owner(name);
    }
    entries[name] = entry;
  }
  return entries;
}

// What a run changed, name by name, in the overlay's terms.
std::vector<OverlayFileSystem::NameChange> changesBetween(
    const std::map<std::string, Entry>& before, const std::map<std::string, Entry>& after) {
  std::vector<OverlayFileSystem::NameChange> changes;
  std::map<std::string, bool> names;
  for (const auto& [name, entry] : before) names[name] = true;
  for (const auto& [name, entry] : after) names[name] = true;
  for (const auto& [name, unused] : names) {
    const auto was = before.find(name);
    const auto is = after.find(name);
    if (was == before.end()) {
      changes.push_back({name, Kind::Created});
    } else if (is == after.end()) {
      changes.push_back({name, Kind::Removed});
    } else if (was->second.inode != is->second.inode || was->second.kind != is->second.kind) {
      changes.push_back({name, Kind::Replaced});
    } else if (was->second.bytes != is->second.bytes) {
      changes.push_back({name, Kind::Written});
    }
  }
  return changes;
}

MemoryFileSystem withFiles(const testing::DirectoryImage& image) {
  MemoryFileSystem fs;
  fs.setFiles(image);
  return fs;
}

struct PlanCase : testing::NamedCase {
  std::function<MemoryFileSystem()> make;
  run::RunOptions options{};
  // The plan's line, which the run's must equal, planned.
  std::string line;
};

const testing::DirectoryImage Sorted = testing::database({"A", "B", "C"});
const testing::DirectoryImage Unsorted = testing::database({"C", "", "A"});

std::vector<PlanCase> planCases() {
  const run::RunOptions backup{.backup = true};
  return {
      {"EmptyDirectory",
       [] { return MemoryFileSystem(); },
       {},
       "would do nothing: no database here: REVIEW.CED not found"},
      {"EmptyReviewFile",
       [] {
         return withFiles({{"REVIEW.CED", ""}});
       },
       {},
       "would remove the empty REVIEW.CED: no database here"},
      {"ReviewFileOfPartOfARecord",
       [] {
         return withFiles({{"REVIEW.CED", "x"}});
       },
       {},
       "would do nothing: no database here: REVIEW.CED holds no review"},
      {"InOrder", [] { return withFiles(Sorted); }, {}, "would write nothing: already in order"},
      {"ReviewFileInOtherCase",
       [] {
         testing::DirectoryImage image;
         for (const auto& [name, bytes] : Unsorted) {
           std::string lower = name;
           for (char& letter : lower) letter = static_cast<char>(std::tolower(letter));
           image[lower] = bytes;
         }
         return withFiles(image);
       },
       {},
       "would do nothing: found review.ced: the database's files must be named in upper case"},
      {"OutOfOrder",
       [] { return withFiles(Unsorted); },
       {},
       "would sort 2 reviews, 1 with a blank title dropped; latest list: 0 slots re-pointed"},
      {"OutOfOrderWithBackups", [] { return withFiles(Unsorted); }, backup,
       "would sort 2 reviews, 1 with a blank title dropped; latest list: 0 slots re-pointed"},
      {"SmallDatabase",
       [] { return withFiles(testing::smallDatabase()); },
       {},
       "would sort 5 reviews, 1 with a blank title dropped; latest list: 2 slots re-pointed, 1 "
       "cleared"},
      {"TitleFileALink",
       [] {
         MemoryFileSystem fs = withFiles(Unsorted);
         fs.setEntry("TITLE.CED", MemoryFileSystem::Kind::SymbolicLink);
         return fs;
       },
       {},
       // The system's words for ELOOP ("Too many levels of symbolic links").
       "would fail: Error 2 in line 852: failed to open TITLE.CED: " +
           std::string(std::strerror(ELOOP))},
      {"IndexFileADirectory",
       [] {
         MemoryFileSystem fs = withFiles(Sorted);
         fs.setEntry("INDEX.CED", MemoryFileSystem::Kind::Directory);
         return fs;
       },
       {},
       "would fail: Error 2 in line 851: failed to open INDEX.CED: Is a directory"},
      {"WorkFileADirectory",
       [] {
         MemoryFileSystem fs = withFiles(Unsorted);
         fs.setEntry("TITLE.TMP", MemoryFileSystem::Kind::Directory);
         return fs;
       },
       {},
       "would fail: Error 2 in line 880: failed to create TITLE.TMP: Is a directory"},
      {"StaleWorkFilesBesideASortedDatabase",
       [] {
         return withFiles(
             testing::with(testing::with(Sorted, "REVIEW.TMP", "old"), "CE-SORT.BK1", "old"));
       },
       {},
       "would write nothing: already in order"},
      {"StaleWorkFilesBesideAnUnsortedDatabase",
       [] { return withFiles(testing::with(Unsorted, "REVIEW.TMP", "old")); },
       {},
       "would sort 2 reviews, 1 with a blank title dropped; latest list: 0 slots re-pointed"},
      {"BackupNameADirectory",
       [] {
         MemoryFileSystem fs = withFiles(Unsorted);
         fs.setEntry("INDEX.BAK", MemoryFileSystem::Kind::Directory);
         return fs;
       },
       backup, "would fail: Error 2 in line 881: INDEX.BAK is not a regular file of its own"},
      {"BackupsWithoutHardLinks",
       [] {
         MemoryFileSystem fs = withFiles(Unsorted);
         fs.withoutHardLinks();
         return fs;
       },
       backup,
       "would sort 2 reviews, 1 with a blank title dropped; latest list: 0 slots re-pointed"},
      {"ReviewFileNotWritable",
       [] {
         MemoryFileSystem fs = withFiles(Unsorted);
         fs.withoutWriteAccess("REVIEW.CED");
         return fs;
       },
       {},
       "would fail: Error 17 in line 840: REVIEW.CED may not be written by the run's user"},
      {"AnotherUsersLockFile",
       [] {
         MemoryFileSystem fs = withFiles(testing::with(Unsorted, "CE-SORT.LCK", ""));
         fs.setUser(1000, 1000);
         fs.setOwnerOf("REVIEW.CED", 1000, 1000);
         fs.setOwnerOf("CE-SORT.LCK", 2000, 2000);
         return fs;
       },
       {},
       "would fail: Error 16 in line 840: CE-SORT.LCK is uid 2000's and lets users open it who "
       "may not write REVIEW.CED, or its owner may not write REVIEW.CED: remove CE-SORT.LCK"},
      {"AFailureAfterEarlierOnes",
       [] {
         MemoryFileSystem fs =
             withFiles(testing::with(Unsorted, "CE-SORT.ERR", testing::logRecord(2, 850)));
         fs.setEntry("TITLE.CED", MemoryFileSystem::Kind::Fifo);
         return fs;
       },
       {},
       "would fail: Error 2 in line 852: failed to open TITLE.CED: Invalid argument"},
      {"TornCommitRecord",
       [] { return withFiles(testing::with(Sorted, "CE-SORT.CMT", "ce-sort commit 3\nbroken")); },
       {},
       "would write nothing: already in order"},
      {"CommittedNothingRenamed",
       [] { return testing::committedWithRenamesMade(0); },
       {},
       "would finish an interrupted replacement"},
      {"CommittedTwoRenamed",
       [] { return testing::committedWithRenamesMade(2); },
       {},
       "would finish an interrupted replacement"},
      {"CommittedAllRenamed",
       [] { return testing::committedWithRenamesMade(4); },
       {},
       "would finish an interrupted replacement"},
      {"CommittedWithBackupsOneRenamed",
       [] { return testing::committedWithRenamesMade(1, true); },
       {},
       "would finish an interrupted replacement"},
      {"CommittedThenTheReviewFileEdited",
       [] {
         MemoryFileSystem fs = testing::committedWithRenamesMade(0);
         fs.writeInPlace("REVIEW.CED", 0, "Z");
         return fs;
       },
       {},
       "would abandon an interrupted replacement: REVIEW.CED changed since; then sort 5 reviews, 1 "
       "with a blank title dropped; latest list: 2 slots re-pointed, 1 cleared"},
      {"CommittedThenAWorkFileLost",
       [] {
         MemoryFileSystem fs = testing::committedWithRenamesMade(2);
         fs.erase("TITLE.TMP");
         return fs;
       },
       {},
       "would fail: Error 13 in line 845: TITLE.TMP is missing: the interrupted replacement cannot "
       "be finished"},
      {"CommittedWithoutLastingIdentities",
       [] {
         MemoryFileSystem fs = testing::committedWithRenamesMade(3);
         fs.withoutLastingIdentities();
         return fs;
       },
       {},
       "would finish an interrupted replacement"},
  };
}

class RunPlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(RunPlanTest, ChangesNothingAndTheRunThenDoesWhatItSaid) {
  const PlanCase& planCase = GetParam();
  MemoryFileSystem fs = planCase.make();
  const std::map<std::string, Entry> before = entriesOf(fs);

  const RunPlan plan = planRun(fs, planCase.options);
  EXPECT_EQ(entriesOf(fs), before) << "the plan changed the directory";
  EXPECT_EQ(fs.openHandleCount(), 0);
  EXPECT_FALSE(fs.databaseLocked());
  EXPECT_EQ(plan.line, planCase.line);

  const testing::RunResult result = testing::runOn(fs, planCase.options);
  const std::map<std::string, Entry> after = entriesOf(fs);
  EXPECT_EQ(plan.outcome, result.outcome) << plan.line;
  run::RunReport done = result.report;
  done.emptyReviewFileRemoved = plan.report.emptyReviewFileRemoved;
  const std::string runLine = result.outcome == run::RunOutcome::Completed
                                  ? run::summaryLine(done, run::Mood::Planned)
                                  : run::failureLine(done, run::Mood::Planned);
  EXPECT_EQ(plan.line, runLine);
  EXPECT_EQ(plan.changes, changesBetween(before, after)) << plan.line;
}

INSTANTIATE_TEST_SUITE_P(States, RunPlanTest, ::testing::ValuesIn(planCases()),
                         testing::caseName<PlanCase>);

// A failure the plan makes up for: every read fails where the directory
// underneath fails it, and the plan is that failure.
TEST(RunPlanFailureTest, AReadThatFailsUnderneathIsTheRunsFailure) {
  MemoryFileSystem fs = withFiles(Unsorted);
  fs.failOnName(platform::FileOperation::Read, "TITLE.CED", EIO);
  const RunPlan plan = planRun(fs, {});
  EXPECT_EQ(plan.outcome, run::RunOutcome::Failed);
  EXPECT_EQ(plan.exitStatus, 1);
  EXPECT_EQ(plan.line.rfind("would fail: Error 3 in line 860", 0), 0U) << plan.line;
  EXPECT_EQ(fs.file("CE-SORT.ERR"), std::nullopt) << "a plan logs nothing";
}

}  // namespace
}  // namespace cesort::plan

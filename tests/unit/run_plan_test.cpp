// The plan of a run against the run itself: for each state of a directory,
// the plan leaves the directory exactly as it was, and a run made next does
// what the plan said, to the line, the status, the failure's code, step and
// record, and the names it changes. The states are those of the files and
// those of the rights: what the run's user may do with the directory and its
// files.
#include "plan/run_plan.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/file_names.h"
#include "plan/overlay_file_system.h"
#include "platform/system_error.h"
#include "run/command_line.h"
#include "run/run_summary.h"
#include "support/commit_fixture.h"
#include "support/database_builders.h"
#include "support/file_lists.h"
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
  // Unset where fs.file gives no bytes for the name. The fields below then keep their defaults, so
  // two such entries compare by kind alone.
  std::optional<std::string> bytes;
  std::uint64_t inode = 0;
  unsigned mode = 0;
  std::pair<std::uint32_t, std::uint32_t> owner{};
  std::string acl{};
  std::map<std::string, std::string> attributes{};
  // Defaulted, so a field added to Entry takes part in the check that a plan changes nothing
  // without further code. It does not by that take part in changesBetween, which looks at inode,
  // kind and bytes.
  bool operator==(const Entry&) const = default;
};

// Takes a snapshot by value, keyed by name. The test holds one from before the plan, compares it
// with the state after the plan, and then sets it against the state after the run.
std::map<std::string, Entry> entriesOf(MemoryFileSystem& fs) {
  std::map<std::string, Entry> entries;
  for (const std::string& name : fs.names()) {
    Entry entry{fs.kind(name), fs.file(name)};
    // Guards the calls below: statusOf is dereferenced unchecked, so it is asked of names that
    // have bytes.
    if (entry.bytes) {
      entry.inode = fs.statusOf(name)->inode;
      entry.mode = fs.mode(name);
      entry.owner = fs.owner(name);
      entry.acl = fs.accessAcl(name);
      entry.attributes = fs.extendedAttributes(name);
    }
    entries[name] = entry;
  }
  return entries;
}

// What a run changed, name by name, in the overlay's terms.
std::vector<OverlayFileSystem::NameChange> changesBetween(
    const std::map<std::string, Entry>& before, const std::map<std::string, Entry>& after) {
  std::vector<OverlayFileSystem::NameChange> changes;
  // The union of both snapshots' names. Being a map, it yields the names once and in sorted order,
  // and the changes come out in that order. It matters because the test compares them with the
  // plan's as vectors, element by element.
  std::map<std::string, bool> names;
  for (const auto& [name, entry] : before) names[name] = true;
  for (const auto& [name, entry] : after) names[name] = true;
  for (const auto& [name, unused] : names) {
    const auto was = before.find(name);
    const auto is = after.find(name);
    // A name missing from the first snapshot must have come from the second, so the iterators can
    // be dereferenced in the branches that follow.
    if (was == before.end()) {
      changes.push_back({name, Kind::Created});
    } else if (is == after.end()) {
      changes.push_back({name, Kind::Removed});
    } else if (was->second.inode != is->second.inode || was->second.kind != is->second.kind) {
      // A file put under the name by a rename has another inode, and counts as replaced even if
      // its bytes are equal. This is asked before the bytes are compared, or a replaced file with
      // new bytes would be told as written in place.
      changes.push_back({name, Kind::Replaced});
    } else if (was->second.bytes != is->second.bytes) {
      // Same inode, other bytes: written in place. A change of bits, owner, ACL or attributes
      // alone adds no entry to the list.
      changes.push_back({name, Kind::Written});
    }
  }
  return changes;
}

// Leaves the user, owners and bits as MemoryFileSystem starts them. The cases about rights use
// withRights instead.
MemoryFileSystem withFiles(const testing::DirectoryImage& image) {
  MemoryFileSystem fs;
  fs.setFiles(image);
  return fs;
}

// An aggregate whose base comes first, so a braced case begins with its name, followed by the
// members in the order declared here.
struct PlanCase : testing::NamedCase {
  // A recipe, not a file system: both tests of the suite run for a case, and each makes a fresh
  // directory that the other's run or plan has not touched.
  std::function<MemoryFileSystem()> make;
  // Read by the first test alone. The second plans the plain run and the -b run for every case,
  // whatever stands here.
  run::RunOptions options{};
  // The plan's line, which the run's must equal, planned.
  std::string line;
};

const testing::DirectoryImage Sorted = testing::database({"A", "B", "C"});
// Three records, of which the blank one is dropped, leaving C and A in the wrong order. Hence the
// "2 reviews, 1 with a blank title dropped" in the lines below.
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
         // Present but of no bytes, which is told apart from a missing file: the run removes it,
         // where for an empty directory it does nothing.
         return withFiles({{"REVIEW.CED", ""}});
       },
       {},
       "would remove the empty REVIEW.CED: no reviews"},
      {"ReviewFileOfPartOfARecord",
       [] {
         // A single byte is less than a record. The file is not empty, so it is left in place
         // rather than removed as in the case before.
         return withFiles({{"REVIEW.CED", "x"}});
       },
       {},
       "would do nothing: no database here: REVIEW.CED holds no review"},
      {"InOrder", [] { return withFiles(Sorted); }, {}, "would write nothing: already in order"},
      {"ReviewFileInOtherCase",
       [] {
         // The same bytes under lower-case names, INDEX.CED becoming index.ced and so on. The
         // contents would sort as in OutOfOrder, so the refusal comes from the names alone.
         testing::DirectoryImage image;
         for (const auto& [name, bytes] : Unsorted) {
           std::string lower = name;
           for (char& letter : lower) letter = static_cast<char>(std::tolower(letter));
           image[lower] = bytes;
         }
         return withFiles(image);
       },
       {},
       "would do nothing: found review.ced, index.ced and title.ced: the database's files must be "
       "named in upper case"},
      {"IndexFileInOtherCase",
       [] {
         // The lower-case entry is added before the upper-case one is taken out. Both helpers are
         // used for the image they return; Unsorted is const and serves the other cases unchanged.
         return withFiles(testing::without(
             testing::with(Unsorted, "index.ced", Unsorted.at("INDEX.CED")), "INDEX.CED"));
       },
       {},
       "would do nothing: found index.ced: the database's files must be named in upper case"},
      {"TitleFileAndLatestListInOtherCase",
       [] {
         // Mixed case is refused like lower case, and the line must give both names as they are
         // found in the directory, Title.Ced and latest.ced.
         testing::DirectoryImage image =
             testing::with(Unsorted, "Title.Ced", Unsorted.at("TITLE.CED"));
         image["latest.ced"] = testing::slot("newest", testing::entryNumber(1));
         return withFiles(testing::without(image, "TITLE.CED"));
       },
       {},
       "would do nothing: found Title.Ced and latest.ced: the database's files must be named in "
       "upper case"},
      {"OutOfOrder",
       [] { return withFiles(Unsorted); },
       {},
       "would sort 2 reviews, 1 with a blank title dropped; latest list: 0 slots re-pointed"},
      {"OutOfOrderWithBackups", [] { return withFiles(Unsorted); }, backup,
       "would sort 2 reviews, 1 with a blank title dropped; latest list: 0 slots re-pointed; would "
       "keep the old files as the .BAK set"},
      {"OutOfOrderWithBackupsOverAnOlderSet",
       [] {
         MemoryFileSystem fs = withFiles(Unsorted);
         // Puts an older file under every backup name. The line is the same as without them; the
         // difference shows in the changes, where a name that already existed cannot be told as
         // created.
         for (const std::string& name : testing::BackupFiles) fs.setFile(name, "older");
         return fs;
       },
       backup,
       "would sort 2 reviews, 1 with a blank title dropped; latest list: 0 slots re-pointed; would "
       "keep the old files as the .BAK set"},
      {"InOrderWithBackups", [] { return withFiles(Sorted); }, backup,
       "would write nothing: already in order"},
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
         // The database is in order, yet the run fails: the index file has to be opened before the
         // order can be told.
         MemoryFileSystem fs = withFiles(Sorted);
         fs.setEntry("INDEX.CED", MemoryFileSystem::Kind::Directory);
         return fs;
       },
       {},
       "would fail: Error 2 in line 851: failed to open INDEX.CED: Is a directory"},
      {"WorkFileADirectory",
       [] {
         MemoryFileSystem fs = withFiles(Unsorted);
         // The image must be out of order here. For one in order the run writes nothing, and would
         // not come to create TITLE.TMP.
         fs.setEntry("TITLE.TMP", MemoryFileSystem::Kind::Directory);
         return fs;
       },
       {},
       "would fail: Error 2 in line 880: failed to create TITLE.TMP: Is a directory"},
      {"StaleWorkFilesBesideASortedDatabase",
       [] {
         // The line speaks of the database alone. What becomes of the two stale files is held to
         // the plan by the comparison of changes.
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
         // A backup that cannot be kept does not stop the sort. The line still tells of the sort,
         // and the reason is added at its end.
         fs.setEntry("INDEX.BAK", MemoryFileSystem::Kind::Directory);
         return fs;
       },
       backup,
       "would sort 2 reviews, 1 with a blank title dropped; latest list: 0 slots re-pointed; "
       "backups would not be kept: INDEX.BAK is not a regular file of its own"},
      {"AclsAndAttributesCopiedToBackups",
       [] {
         MemoryFileSystem fs = withFiles(Unsorted);
         // Without hard links a backup cannot be a second name of the old file, which would share
         // its ACL and attributes. It has to be a copy, and these have to be carried over.
         fs.withoutHardLinks();
         // A directory's default ACL is handed to new files made in it, so a copy starts out with
         // an entry for group 200 that the old files need not have.
         fs.setDefaultAcl(0666, "u::rw-,g::r--,g:200:rwx,m::rwx,o::---");
         fs.setAccessAcl("REVIEW.CED", "u::rw-,u:1000:rw-,g::r--,m::rw-,o::r--");
         fs.setExtendedAttribute("INDEX.CED", "user.origin", "kept");
         return fs;
       },
       backup,
       "would sort 2 reviews, 1 with a blank title dropped; latest list: 0 slots re-pointed; would "
       "keep the old files as the .BAK set"},
      {"BackupNameImmutable",
       [] {
         // The file is made along with the database, since the immutable flag set next belongs to
         // an existing file. Such a file can be neither removed nor renamed over.
         MemoryFileSystem fs = withFiles(testing::with(Unsorted, "REVIEW.BAK", "older"));
         fs.setImmutable("REVIEW.BAK");
         return fs;
       },
       backup,
       "would sort 2 reviews, 1 with a blank title dropped; latest list: 0 slots re-pointed; "
       "backups would not be kept: REVIEW.BAK cannot be replaced"},
      {"BackupsWithoutHardLinks",
       [] {
         MemoryFileSystem fs = withFiles(Unsorted);
         fs.withoutHardLinks();
         return fs;
       },
       backup,
       "would sort 2 reviews, 1 with a blank title dropped; latest list: 0 slots re-pointed; would "
       "keep the old files as the .BAK set"},
      {"ReviewFileNotWritable",
       [] {
         MemoryFileSystem fs = withFiles(Unsorted);
         // REVIEW.CED has a failure of its own, code 17, raised ahead of the sort. The same lack
         // of rights on TITLE.CED, among the rights cases, is a failed open with code 2.
         fs.withoutWriteAccess("REVIEW.CED");
         return fs;
       },
       {},
       "would fail: Error 17 in line 840: REVIEW.CED may not be written by the run's user"},
      {"AnotherUsersLockFile",
       [] {
         MemoryFileSystem fs = withFiles(testing::with(Unsorted, "CE-SORT.LCK", ""));
         // The user and the owner of REVIEW.CED are both 1000, so the run could write the
         // database. It is the lock file's owner, 2000, that makes it refuse.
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
         // The log already holds a record, so the failure to come is not its first. The test
         // compares the record logged, which the plan must foretell without writing CE-SORT.ERR.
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
       "would finish an interrupted replacement and keep its old files as the .BAK set"},
      {"CommittedWithBackupsAndAnImmutableBackupName",
       [] {
         // Three renames were made before the interruption, and the backup names hold older files.
         // The replacement is still finished, the backups being given up for the one name that
         // cannot be replaced.
         MemoryFileSystem fs = testing::committedWithRenamesMade(3, true);
         for (const std::string& name : testing::BackupFiles) fs.setFile(name, "older");
         fs.setImmutable("REVIEW.BAK");
         return fs;
       },
       {},
       "would finish an interrupted replacement without its backups: REVIEW.BAK cannot be "
       "replaced"},
      {"CommittedWithBackupsAndADirectoryUnderABackupName",
       [] {
         // The second argument makes the interrupted run one with backups. The options of this
         // case ask for backups too, but the line tells of the interrupted replacement's.
         MemoryFileSystem fs = testing::committedWithRenamesMade(1, true);
         fs.setEntry("LATEST.BAK", MemoryFileSystem::Kind::Directory);
         return fs;
       },
       backup,
       "would finish an interrupted replacement without its backups: LATEST.BAK is not a regular "
       "file of its own"},
      {"CommittedThenTheReviewFileEdited",
       [] {
         MemoryFileSystem fs = testing::committedWithRenamesMade(0);
         // One byte changed in place after the commit, with no rename made yet. The commit no
         // longer fits the file, so it is given up and the database sorted afresh; the rest of the
         // line is that of SmallDatabase.
         fs.writeInPlace("REVIEW.CED", 0, "Z");
         return fs;
       },
       {},
       "would abandon an interrupted replacement: REVIEW.CED changed since; then sort 5 reviews, 1 "
       "with a blank title dropped; latest list: 2 slots re-pointed, 1 cleared"},
      {"CommittedThenAWorkFileLost",
       [] {
         MemoryFileSystem fs = testing::committedWithRenamesMade(2);
         // With two renames made, TITLE.TMP is the next to be renamed. Two names already hold new
         // files and a third can no longer get its own, so the run fails instead of abandoning or
         // sorting.
         fs.erase("TITLE.TMP");
         return fs;
       },
       {},
       "would fail: Error 13 in line 845: TITLE.TMP is missing: the interrupted replacement cannot "
       "be finished"},
      {"CommittedWithoutLastingIdentities",
       [] {
         MemoryFileSystem fs = testing::committedWithRenamesMade(3);
         // The line is the same as for the other interrupted replacements: the loss of identities
         // must turn a finish into neither an abandonment nor a failure.
         fs.withoutLastingIdentities();
         return fs;
       },
       {},
       "would finish an interrupted replacement"},
  };
}

// Holds no state of its own. Both lists of cases, States and Rights, are run through each TEST_P
// of this suite.
class RunPlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(RunPlanTest, ChangesNothingAndTheRunThenDoesWhatItSaid) {
  const PlanCase& planCase = GetParam();
  MemoryFileSystem fs = planCase.make();
  // Serves twice: to show that the plan left the directory alone, and as the starting point for
  // the changes of the run.
  const std::map<std::string, Entry> before = entriesOf(fs);

  const RunPlan plan = planRun(fs, planCase.options);
  EXPECT_EQ(entriesOf(fs), before) << "the plan changed the directory";
  // The run below starts on this same file system, so a handle or lock the plan left behind would
  // carry over into it.
  EXPECT_EQ(fs.openHandleCount(), 0);
  EXPECT_FALSE(fs.databaseLocked());
  EXPECT_EQ(plan.line, planCase.line);

  // Must come after the plan and its checks, because it changes the directory for real.
  const testing::RunResult result = testing::runOn(fs, planCase.options);
  const std::map<std::string, Entry> after = entriesOf(fs);
  EXPECT_EQ(plan.outcome, result.outcome) << plan.line;
  // The expected status is derived from the run's outcome: completed gives ExitCompleted, anything
  // else ExitFailed.
  EXPECT_EQ(plan.exitStatus,
            result.outcome == run::RunOutcome::Completed ? run::ExitCompleted : run::ExitFailed);
  // An assertion that ends the test, because the block below dereferences both failures after
  // looking at the plan's alone.
  ASSERT_EQ(plan.report.failure.has_value(), result.report.failure.has_value()) << plan.line;
  if (plan.report.failure) {
    EXPECT_EQ(plan.report.failure->code, result.report.failure->code) << plan.line;
    EXPECT_EQ(plan.report.failure->step, result.report.failure->step) << plan.line;
    EXPECT_EQ(plan.report.failure->logged, result.report.failure->logged) << plan.line;
  }
  // The run tells an empty review file it found from one its open made as
  // the plan does.
  EXPECT_EQ(plan.report.emptyReviewFileRemoved, result.report.emptyReviewFileRemoved);
  // The run's own report, worded in the planned mood, so "would sort" meets "would sort". The
  // outcome picks the function, as a failure has a line of its own form.
  const std::string runLine = result.outcome == run::RunOutcome::Completed
                                  ? run::summaryLine(result.report, run::Mood::Planned)
                                  : run::failureLine(result.report, run::Mood::Planned);
  EXPECT_EQ(plan.line, runLine);
  // Covers every name in the directory, not just the database's: a log, lock or work file that the
  // run leaves behind must be among the plan's changes too.
  EXPECT_EQ(plan.changes, changesBetween(before, after)) << plan.line;
}

// ce-inspect's two lines from as few plans as they need: the plain plan and
// the -b plan are those planRun makes, and where the -b plan is the plain
// one (a run that makes no commit of its own), the directory is read once.
TEST_P(RunPlanTest, ThePlansOfBothLinesAreThoseOfEachRun) {
  const PlanCase& planCase = GetParam();
  MemoryFileSystem fs = planCase.make();
  // The cost of a plan is measured in calls to the file system underneath, as the growth of its
  // record of calls.
  const std::size_t callsBefore = fs.calls().size();
  const RunPlan plain = planRun(fs, {});
  const std::size_t callsOfOnePlan = fs.calls().size() - callsBefore;
  const RunPlan backup = planRun(fs, {.backup = true});

  // Counted again after the -b plan, so that plan's calls fall into neither of the two sums
  // compared below.
  const std::size_t callsBeforeBoth = fs.calls().size();
  const RunPlans plans = planPlainAndBackupRuns(fs);
  const std::size_t callsOfBoth = fs.calls().size() - callsBeforeBoth;
  // Pairs of pointers, so the plans are compared where they stand. Spelling out the first pair
  // gives the list its type, and the second can be plain braces.
  for (const auto& [planned, expected] :
       {std::pair{&plans.plain, &plain}, {&plans.backup, &backup}}) {
    EXPECT_EQ(planned->line, expected->line);
    EXPECT_EQ(planned->outcome, expected->outcome) << expected->line;
    EXPECT_EQ(planned->exitStatus, expected->exitStatus) << expected->line;
    EXPECT_EQ(planned->changes, expected->changes) << expected->line;
    EXPECT_EQ(planned->report.backupsNotKept, expected->report.backupsNotKept);
  }
  // True for a run that completes with the database in order or with none there. A failed plan
  // does not count, even if the -b run would fail alike, and neither does one that sorts or
  // finishes a replacement.
  const bool withoutCommit = plain.outcome == run::RunOutcome::Completed &&
                             (plain.report.work == run::RunReport::Work::InOrder ||
                              plain.report.work == run::RunReport::Work::NoDatabase);
  if (withoutCommit) {
    // Exactly equal: one call more would mean that the directory was looked at again for the
    // second line.
    EXPECT_EQ(callsOfBoth, callsOfOnePlan) << "one plan for both lines: " << plain.line;
  } else {
    // The surplus is not fixed, since what the -b plan calls depends on the state. It is enough
    // that there is one.
    EXPECT_GT(callsOfBoth, callsOfOnePlan) << "the -b run planned too: " << plain.line;
  }
}

// The prefix must differ from that of the other instantiation of this suite, as GoogleTest builds
// the full test names from it.
INSTANTIATE_TEST_SUITE_P(States, RunPlanTest, ::testing::ValuesIn(planCases()),
                         testing::caseName<PlanCase>);

// The run's user, its files and the directory's bits, owner and group, as
// the kernel weighs them for that user (MemoryFileSystem::setDirectoryMode).
// Unless told otherwise the user is 1000 of group 1000, owns the files and
// the directory, and is no privileged process.
struct Rights {
  unsigned directoryMode = 0700;
  // Owner, then group. Unset, the directory's owner is left as the file system has it.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> directoryOwner = std::nullopt;
  // A privileged process passes over permission bits, so this has to stay false for a case in
  // which the directory's mode is to have any effect.
  bool capabilities = false;
};

MemoryFileSystem withRights(const testing::DirectoryImage& image, const Rights& rights,
                            const std::function<void(MemoryFileSystem&)>& also = {}) {
  MemoryFileSystem fs;
  fs.setUser(1000, 1000);
  fs.setFiles(image);
  for (const auto& [name, bytes] : image) fs.setOwnerOf(name, 1000, 1000);
  // Runs after all files were given to user 1000, so it can hand one to someone else or take a
  // right away. An empty function tests false and is skipped; calling it would throw.
  if (also) also(fs);
  if (rights.directoryOwner) {
    fs.setDirectoryOwner(rights.directoryOwner->first, rights.directoryOwner->second);
  }
  fs.setDirectoryMode(rights.directoryMode);
  // Privilege is dropped last, once the files, their owners and the directory are set up.
  if (!rights.capabilities) fs.withoutCapabilities();
  return fs;
}

std::vector<PlanCase> rightsCases() {
  const std::string sorts =
      "would sort 2 reviews, 1 with a blank title dropped; latest list: 0 slots re-pointed";
  // The system's own words, so the expected lines hold whatever the C library's wording is. Copied
  // into a string at once, because strerror may reuse its buffer.
  const std::string denied = std::strerror(EACCES);
  const std::string unflushable = "failed to open the directory: " + denied;
  const auto in = [](testing::DirectoryImage image, Rights rights,
                     std::function<void(MemoryFileSystem&)> also = {}) {
    // Everything is captured by copy, since the recipe is called after rightsCases has returned.
    return [image, rights, also] { return withRights(image, rights, also); };
  };
  // The replacement is interrupted first and the directory's bits taken away afterwards, so the
  // two renames are already made. It does not go through withRights, and keeps the user the
  // fixture has.
  const auto interrupted = [](unsigned mode) {
    return [mode] {
      MemoryFileSystem fs = testing::committedWithRenamesMade(2);
      fs.setDirectoryMode(mode);
      return fs;
    };
  };
  // To be passed as the "also" of withRights. Owner and group 2000 are neither the run's user nor
  // its group, 1000.
  const auto othersFile = [](const std::string& name) {
    return [name](MemoryFileSystem& fs) { fs.setOwnerOf(name, 2000, 2000); };
  };
  return {
      // May search and write, not list: the directory cannot be flushed, so
      // no work file is made; the log can be.
      {"Unlisted0300OutOfOrder",
       in(Unsorted, {0300}),
       {},
       "would fail: Error 2 in line 880: " + unflushable},
      {"Unlisted0300InOrder", in(Sorted, {0300}), {}, "would write nothing: already in order"},
      {"Unlisted0300WithoutADatabase",
       in({}, {0300}),
       {},
       "would do nothing: no database here: REVIEW.CED not found"},
      // The renames of the recovery need no listing; its flush does.
      {"Unlisted0300WithAnInterruptedReplacement",
       interrupted(0300),
       {},
       "would fail: Error 7 in line 845: " + unflushable},
      // The same rights through the group of a directory of another user.
      {"GroupUnlisted0330OfAnotherUser",
       in(Unsorted, {0330, std::pair{2000U, 1000U}}),
       {},
       "would fail: Error 2 in line 880: " + unflushable},
      {"ReadOnly0500OutOfOrder",
       in(Unsorted, {0500}),
       {},
       "would fail: Error 2 in line 880: failed to create REVIEW.TMP: " + denied},
      {"ReadOnly0500InOrder", in(Sorted, {0500}), {}, "would write nothing: already in order"},
      {"ReadOnly0500WithoutADatabase",
       in({}, {0500}),
       {},
       "would fail: Error 2 in line 850: failed to open REVIEW.CED: " + denied},
      {"ReadOnly0500WithAMissingIndexFile",
       in(testing::without(Sorted, "INDEX.CED"), {0500}),
       {},
       "would fail: Error 2 in line 851: failed to open INDEX.CED: " + denied},
      {"ReadOnly0500WithAnInterruptedReplacement",
       interrupted(0500),
       {},
       "would fail: Error 9 in line 845: failed to replace TITLE.TMP: " + denied},
      {"Private0700OutOfOrder", in(Unsorted, {0700}), {}, sorts},
      // May only look names up: the files open, nothing is made.
      {"SearchOnly0100OutOfOrder",
       in(Unsorted, {0100}),
       {},
       "would fail: Error 2 in line 880: failed to create REVIEW.TMP: " + denied},
      {"SearchOnly0100InOrder", in(Sorted, {0100}), {}, "would write nothing: already in order"},
      {"TitleFileNotWritable",
       in(Unsorted, {}, [](MemoryFileSystem& fs) { fs.withoutWriteAccess("TITLE.CED"); }),
       {},
       "would fail: Error 2 in line 852: failed to open TITLE.CED: " + denied},
      {"StickyDirectoryOfAnotherUser", in(Unsorted, {01777, std::pair{0U, 0U}}), {}, sorts},
      {"StickyDirectoryWithAnotherUsersWorkFile",
       in(testing::with(Unsorted, "REVIEW.TMP", "old"), {01777, std::pair{0U, 0U}},
          othersFile("REVIEW.TMP")),
       {},
       "would fail: Error 2 in line 880: failed to create REVIEW.TMP: " +
           std::string(std::strerror(EPERM))},
      {"StickyDirectoryWithAnotherUsersWorkFileAndCapabilities",
       in(testing::with(Unsorted, "REVIEW.TMP", "old"), {01777, std::pair{0U, 0U}, true},
          othersFile("REVIEW.TMP")),
       {},
       sorts},
      // The work files cannot be given the owner of the files they replace.
      {"AnotherUsersDatabase",
       in(Unsorted, {},
          [](MemoryFileSystem& fs) {
            // Overrides the ownership that withRights has just given to user 1000. The files still
            // open; the failure comes when REVIEW.TMP is to be given to 2000, which takes
            // privilege.
            for (const char* name : {"REVIEW.CED", "INDEX.CED", "TITLE.CED", "LATEST.CED"}) {
              fs.setOwnerOf(name, 2000, 2000);
            }
          }),
       {},
       "would fail: Error 15 in line 881: failed to change the owner of REVIEW.TMP: " +
           std::string(std::strerror(EPERM))},
  };
}

// All these cases have default options, so the -b run under such rights is planned in the second
// test of the suite alone.
INSTANTIATE_TEST_SUITE_P(Rights, RunPlanTest, ::testing::ValuesIn(rightsCases()),
                         testing::caseName<PlanCase>);

// What a new file is given and who may give a file an owner or bits, asked
// of the file system underneath: the overlay's files are as the real ones
// would be, and it refuses what the real calls refuse.
TEST(OverlayRightsTest, NewFilesOwnersAndBitsAreAsUnderneath) {
  struct Setting {
    const char* name;
    std::function<void(MemoryFileSystem&)> set;
  };
  // The umask shows in the file opened with 0666: 027 leaves 0640, 0 leaves 0666. One created with
  // 0600 stays 0600 under either. A default ACL takes the umask's place.
  const std::vector<Setting> settings = {
      {"umask 022", [](MemoryFileSystem&) {}},
      {"umask 027", [](MemoryFileSystem& fs) { fs.setUmask(027); }},
      {"umask 0", [](MemoryFileSystem& fs) { fs.setUmask(0); }},
      {"a default ACL", [](MemoryFileSystem& fs) { fs.setDefaultAcl(0770); }},
      {"no capabilities", [](MemoryFileSystem& fs) { fs.withoutCapabilities(); }},
  };
  for (const Setting& setting : settings) {
    SCOPED_TRACE(setting.name);
    // One file system to plan on, and one to make the calls for real on.
    MemoryFileSystem planned;
    MemoryFileSystem real;
    // Both are prepared alike, with a file of another user, so that any difference in the answers
    // comes from the overlay.
    for (MemoryFileSystem* fs : {&planned, &real}) {
      fs->setUser(1000, 1000);
      fs->setFile("THEIRS", "x");
      fs->setOwnerOf("THEIRS", 2000, 2000);
      setting.set(*fs);
    }
    OverlayFileSystem overlay(planned);
    // Turns a call into a number that can be compared: 0 if it returns, else the errno of the
    // system_error it throws. Other exceptions pass through and fail the test.
    const auto outcome = [](const std::function<void()>& call) {
      try {
        call();
        return 0;
      } catch (const std::system_error& error) {
        return platform::errnoOf(error);
      }
    };
    // The changes of owner and bits are each file system's own calls, made
    // on it as the answers of permission_bits.h make them.
    const auto check = [&](auto& fs, const std::string& which) {
      const platform::FileHandle opened = fs.openOrCreate("OPENED");
      const platform::FileHandle created = fs.createEmpty("CREATED");
      const platform::FileHandle theirs = *fs.openExisting("THEIRS");
      EXPECT_EQ(fs.status(opened).mode, real.modeOfNewFile(0666)) << which;
      EXPECT_EQ(fs.status(created).mode, real.modeOfNewFile(0600)) << which;
      EXPECT_EQ(fs.status(opened).owner, 1000U) << which;
      EXPECT_EQ(outcome([&] { fs.setMode(opened, 0600); }), 0) << which;
      EXPECT_EQ(outcome([&] { fs.setOwner(opened, 1000, 1000); }), 0) << which;
      // Giving a file away and changing the bits of another's file need the same privilege, so one
      // answer serves both checks below. Without it the refusal is EPERM, not EACCES.
      const int refusal = real.ownerRights().anyOwner ? 0 : EPERM;
      // Comes after the changes that must succeed: where the privilege is there, the file belongs
      // to 2000 from here on.
      EXPECT_EQ(outcome([&] { fs.setOwner(opened, 2000, 2000); }), refusal) << which;
      EXPECT_EQ(outcome([&] { fs.setMode(theirs, 0600); }), refusal) << which;
      for (const platform::FileHandle file : {opened, created, theirs}) fs.close(file);
    };
    check(overlay, "overlay");
    check(real, "real");
    EXPECT_EQ(planned.names(), std::vector<std::string>{"THEIRS"}) << "the plan made a file";
  }
}

// A failure the plan makes up for: every read fails where the directory
// underneath fails it, and the plan is that failure.
TEST(RunPlanFailureTest, AReadThatFailsUnderneathIsTheRunsFailure) {
  MemoryFileSystem fs = withFiles(Unsorted);
  // Set before the plan. The overlay reads a file it has not changed from underneath, and that is
  // how the error reaches the plan.
  fs.failOnName(platform::FileOperation::Read, "TITLE.CED", EIO);
  const RunPlan plan = planRun(fs, {});
  EXPECT_EQ(plan.outcome, run::RunOutcome::Failed);
  EXPECT_EQ(plan.exitStatus, 1);
  // A search back from position 0 finds the text at the start or not at all, so this asks for a
  // prefix. The rest of the line is left open.
  EXPECT_EQ(plan.line.rfind("would fail: Error 3 in line 860", 0), 0U) << plan.line;
  EXPECT_EQ(fs.file("CE-SORT.ERR"), std::nullopt) << "a plan logs nothing";
}

// The overlay keeps the holes of what it holds in memory as a disk does, and
// answers the look for data of a file it has not changed from underneath.
TEST(OverlayHolesTest, FilesInMemoryKeepTheirHoles) {
  constexpr std::uint64_t Gigabyte = std::uint64_t{1} << 30;
  MemoryFileSystem fs;
  // Five bytes at 4096 in a file otherwise all hole, so the data ends before 4101.
  fs.setSparseFile("UNDER.DAT", Gigabyte, {{4096, "under"}});
  OverlayFileSystem overlay(fs);

  const std::optional<platform::FileHandle> under = overlay.openExisting("UNDER.DAT");
  ASSERT_TRUE(under);
  EXPECT_EQ(overlay.nextData(*under, 0), (platform::DataRange{4096, 4101}));
  // No data follows, although the file goes on for nearly a gigabyte: the look ends in nothing,
  // not in an empty range at the end.
  EXPECT_EQ(overlay.nextData(*under, 4101), std::nullopt);
  overlay.close(*under);

  // Written, it is copied into memory with its holes.
  const platform::FileHandle written = overlay.openOrCreate("UNDER.DAT");
  // The first write is what copies the file. Three bytes at three before the end finish exactly at
  // the end, so the length stays a gigabyte.
  overlay.writeAt(written, Gigabyte - 3, std::as_bytes(std::span("end", 3)));
  EXPECT_EQ(overlay.nextData(written, 0), (platform::DataRange{4096, 4101}));
  EXPECT_EQ(overlay.nextData(written, 4101), (platform::DataRange{Gigabyte - 3, Gigabyte}));
  overlay.close(written);

  const platform::FileHandle made = overlay.createEmpty("MADE.TMP");
  // Writing past the end of an empty file leaves a hole in front of the data, and the longer
  // length set next leaves another behind it.
  overlay.writeAt(made, Gigabyte / 2, std::as_bytes(std::span("data", 4)));
  overlay.setLength(made, Gigabyte);
  EXPECT_EQ(overlay.size(made), Gigabyte);
  EXPECT_EQ(overlay.nextData(made, 0), (platform::DataRange{Gigabyte / 2, Gigabyte / 2 + 4}));
  EXPECT_EQ(overlay.nextData(made, Gigabyte / 2 + 4), std::nullopt);
  // Filled with x, so the zeros found afterwards must have been put there by the read of the hole.
  std::string tail(4, 'x');
  EXPECT_EQ(overlay.readAt(made, Gigabyte - 4, std::as_writable_bytes(std::span(tail))), 4U);
  EXPECT_EQ(tail, std::string(4, '\0'));
  // Cuts off the data at half a gigabyte. The two bytes that are left belong to the first hole, so
  // no data is found.
  overlay.setLength(made, 2);
  EXPECT_EQ(overlay.nextData(made, 0), std::nullopt);
  overlay.close(made);
  EXPECT_EQ(fs.sparseFile("UNDER.DAT")->dataRanges(),
            (std::vector<platform::DataRange>{{4096, 4101}}))
      << "nothing is written underneath";
  EXPECT_FALSE(fs.exists("MADE.TMP"));
}

// A plan of a run over a sparse latest list of a gigabyte reads it as the
// run does, a piece at a time.
TEST(OverlayHolesTest, APlanOverASparseLatestListReadsItInPieces) {
  constexpr std::uint64_t Gigabyte = std::uint64_t{1} << 30;
  MemoryFileSystem fs = withFiles(Unsorted);
  // One slot at the start and three MiB of data in the middle. With transfers held to one MiB
  // below, that stretch takes at least three reads.
  fs.setSparseFile("LATEST.CED", Gigabyte,
                   {{0, testing::slot("one", testing::entryNumber(1))},
                    {Gigabyte / 2, std::string(3 << 20, 'm')}});
  const RunPlan plan = planRun(fs, {});
  EXPECT_EQ(plan.outcome, run::RunOutcome::Completed) << plan.line;
  EXPECT_LE(fs.largestTransfer(), std::size_t{1} << 20);
  for (const MemoryFileSystem::Call& call : fs.calls()) {
    EXPECT_NE(call.operation, platform::FileOperation::Write) << call.name;
  }
}

// Of a file written under a name it is told is written only, the overlay
// keeps the length and where the data lies, as a disk does, and no byte: a
// read of it fails; a file under any other name keeps its bytes.
TEST(OverlayWrittenOnlyTest, KeepsTheShapeOfAWorkFileAndNoneOfItsBytes) {
  constexpr std::uint64_t Gigabyte = std::uint64_t{1} << 30;
  MemoryFileSystem fs;
  fs.setSparseFile("CE-SORT.LST", Gigabyte, {{4096, "stale"}});
  // The second argument names the files that are written only. CE-SORT.CMT, used further down, is
  // not among them.
  OverlayFileSystem overlay(fs, {"REVIEW.TMP", "CE-SORT.LST"});

  const std::string window(std::size_t{1} << 20, 'r');
  const platform::FileHandle work = overlay.createEmpty("REVIEW.TMP");
  overlay.writeAt(work, 0, std::as_bytes(std::span(window)));
  // Begins where the first write ended, so the two are told as one range, from 0 to two MiB.
  overlay.writeAt(work, window.size(), std::as_bytes(std::span(window)));
  overlay.writeAt(work, Gigabyte, std::as_bytes(std::span(window).first(10)));
  // The last write put ten bytes at a gigabyte. This cuts off six of them, and the data range must
  // shrink with the length, to four.
  overlay.setLength(work, Gigabyte + 4);
  EXPECT_EQ(overlay.size(work), Gigabyte + 4);
  EXPECT_EQ(overlay.status(work).size, Gigabyte + 4);
  EXPECT_EQ(overlay.nextData(work, 0), (platform::DataRange{0, 2 * window.size()}));
  EXPECT_EQ(overlay.nextData(work, 2 * window.size()),
            (platform::DataRange{Gigabyte, Gigabyte + 4}));
  std::string back(4, 'x');
  // The read has to throw. Returning, even with zeros, is a failure, since the caller would take
  // them for the file's bytes.
  try {
    overlay.readAt(work, 0, std::as_writable_bytes(std::span(back)));
    ADD_FAILURE() << "a work file's bytes are not kept, and cannot be read";
  } catch (const std::system_error& error) {
    EXPECT_EQ(platform::errnoOf(error), EIO);
  }
  overlay.close(work);

  // A file underneath written in place keeps its shape, none of it read.
  const std::size_t readsBefore = fs.calls().size();
  const platform::FileHandle list = overlay.openOrCreate("CE-SORT.LST");
  // Well inside the file, so the length stays a gigabyte. The three new bytes add a range at the
  // front, and the stale one at 4096 is still told.
  overlay.writeAt(list, 0, std::as_bytes(std::span("new", 3)));
  EXPECT_EQ(overlay.size(list), Gigabyte);
  EXPECT_EQ(overlay.nextData(list, 0), (platform::DataRange{0, 3}));
  EXPECT_EQ(overlay.nextData(list, 3), (platform::DataRange{4096, 4101}));
  overlay.close(list);
  for (std::size_t i = readsBefore; i < fs.calls().size(); ++i) {
    EXPECT_NE(fs.calls()[i].operation, platform::FileOperation::Read) << fs.calls()[i].name;
  }

  const platform::FileHandle record = overlay.createEmpty("CE-SORT.CMT");
  overlay.writeAt(record, 0, std::as_bytes(std::span("record", 6)));
  // The buffer holds four bytes and the record six, so four are read: "reco".
  EXPECT_EQ(overlay.readAt(record, 0, std::as_writable_bytes(std::span(back))), 4U);
  EXPECT_EQ(back, "reco");
  overlay.close(record);
  EXPECT_FALSE(fs.exists("REVIEW.TMP"));
  EXPECT_EQ(fs.sparseFile("CE-SORT.LST")->dataRanges(),
            (std::vector<platform::DataRange>{{4096, 4101}}))
      << "nothing is written underneath";
}

}  // namespace
}  // namespace cesort::plan

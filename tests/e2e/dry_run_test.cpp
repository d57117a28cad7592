// What the tools say a run will do, against what it does: for each state of
// a directory, ce-inspect's "Next run" line and the dry run's line (ce-sort
// -n -v) are one line, neither changes anything, and a run made next ends
// with the status the dry run gave and says the same thing done.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/database_oracle.h"
#include "support/directory_entries.h"
#include "support/named_case.h"
#include "support/process_probe.h"
#include "support/run_program.h"
#include "support/run_user.h"
#include "support/temp_directory.h"

namespace cesort::e2e {
namespace {

namespace fs = std::filesystem;
using testing::DirectoryImage;

// A database the tools call already in order. Rows that start from it expect nothing to be
// written, or a failure that comes before any work file is made.
DirectoryImage sorted() {
  DirectoryImage image = testing::database({"Apple", "Fig", "Kiwi"});
  image["LATEST.CED"] = testing::slot("newest", testing::entryNumber(2));
  return image;
}

// The counts in the expected lines come from here. Four titles, one of them blank, leave 3
// reviews, which sort to Apple, Kiwi, Mango. Changing a title or a slot changes the text of each
// row built on it.
DirectoryImage unsorted() {
  DirectoryImage image = testing::database({"Mango", "Kiwi", "", "Apple"});
  std::string latest;
  // Entry 3 has the blank title, so its slot is cleared. Entry 1, Mango, moves to place 3 and
  // entry 4, Apple, to place 1, so those two slots are re-pointed.
  for (int n : {3, 1, 4}) latest += testing::slot("entry", testing::entryNumber(n));
  image["LATEST.CED"] = latest;
  return image;
}

// The last line a program wrote on a stream; empty when none.
std::string lastLine(const std::string& text) {
  // Trailing newlines go first, else the text after the last newline would be empty: "a\nb\n"
  // gives "b", not "".
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
  const std::size_t start = trimmed.rfind('\n');
  return start == std::string::npos ? trimmed : trimmed.substr(start + 1);
}

// The rest of the report's line that starts with prefix; none when none does.
std::optional<std::string> reportLine(const std::string& report, const std::string& prefix) {
  // The newline in the search ties the prefix to the start of a line, so the same words further
  // along a line do not match. A prefix on the report's very first line is not found either.
  const std::size_t at = report.find("\n" + prefix);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t start = at + 1 + prefix.size();
  // With no newline after the match, find gives npos and the count becomes huge; substr then stops
  // at the end of the text.
  return report.substr(start, report.find('\n', start) - start);
}

// What a case needs to build its directory. The user is held by reference, so the RunUser must
// outlive the Scene.
struct Scene {
  const testing::RunUser& user;
  fs::path db;
  fs::path bin;

  // A run killed at its nth rename: the commit record and the work files
  // left, n - 1 of them renamed.
  void killAtRename(int nth) const {
    std::vector<std::string> command = user.command((bin / "ce-sort").string(), {});
    // The signal arrives as the nth renameat is entered, so that rename is not made: nth 3 leaves
    // two files replaced. -f keeps the trace on any child process, and the trace itself is thrown
    // away.
    std::vector<std::string> arguments = {
        "-f", "-qq",
        "-o", "/dev/null",
        "-e", "trace=renameat",
        "-e", "inject=renameat:signal=SIGKILL:when=" + std::to_string(nth),
        "--"};
    arguments.insert(arguments.end(), command.begin(), command.end());
    // The result is not looked at, since the program is meant to die. Leak detection is off
    // because it cannot work in a traced program.
    testing::runProgram(testing::StracePath, arguments, db, {"ASAN_OPTIONS=detect_leaks=0"});
    // Shows that the kill fell inside a committed replacement; without the record the next run
    // would have nothing to finish or abandon.
    ASSERT_TRUE(fs::exists(db / "CE-SORT.CMT"));
    // A killed program cannot clean up after itself, so a lock file it left is taken away before
    // the tools run. No error comes if there is none.
    fs::remove(db / "CE-SORT.LCK");
  }
  // The tests' own user creates the files, so each is then handed to the run's user, who could
  // otherwise be refused access to them.
  void write(const DirectoryImage& files) const {
    testing::writeDirectory(db, files);
    for (const auto& [name, bytes] : files) testing::giveTo(db / name, user);
  }
};

// The rows fill this by position, the base's name first. A new field belongs at the end with a
// default, or the values of existing rows shift.
struct DryRunCase : testing::NamedCase {
  // Called once the directory exists and belongs to the run's user, and before the snapshot the
  // later comparisons use.
  std::function<void(const Scene&)> make;
  // Given to the dry run and the real run alike, but not to ce-inspect.
  std::vector<std::string> options;
  // What the dry run and ce-inspect say, what the run then says, and the
  // status both end with.
  std::string planned;
  // Looked for on standard output when exitStatus is 0, else on standard error.
  std::string done;
  int exitStatus = 0;
  bool needsStrace = false;
  // Permission bits count only for a user who is not root.
  bool needsUnprivileged = false;
};

std::vector<DryRunCase> dryRunCases() {
  // The image is captured by value in the inner lambda, because the rows are called long after
  // this function has returned.
  const auto files = [](DirectoryImage image) {
    return [image](const Scene& setup) { setup.write(image); };
  };
  return {
      {"EmptyDirectory",
       [](const Scene&) {},
       {},
       "would do nothing: no database here: REVIEW.CED not found",
       "no database here: REVIEW.CED not found"},
      {"EmptyReviewFile",
       files({{"REVIEW.CED", ""}}),
       {},
       "would remove the empty REVIEW.CED: no database here",
       "no database here: REVIEW.CED not found"},
      {"ReviewFileInOtherCase",
       files({{"Review.Ced", sorted().at("REVIEW.CED")}}),
       {},
       "would do nothing: found Review.Ced: the database's files must be named in upper case",
       "found Review.Ced: the database's files must be named in upper case"},
      {"InOrder",
       files(sorted()),
       {},
       "would write nothing: already in order",
       "already in order: nothing written"},
      {"OutOfOrder",
       files(unsorted()),
       {},
       "would sort 3 reviews, 1 with a blank title dropped; latest list: 2 slots re-pointed, 1 "
       "cleared",
       "sorted 3 reviews, 1 with a blank title dropped; latest list: 2 slots re-pointed, 1 "
       "cleared"},
      {"OutOfOrderWithBackups",
       files(unsorted()),
       {"-b"},
       "would sort 3 reviews, 1 with a blank title dropped; latest list: 2 slots re-pointed, 1 "
       "cleared",
       "sorted 3 reviews, 1 with a blank title dropped; latest list: 2 slots re-pointed, 1 "
       "cleared"},
      {"TitleFileALink",
       [](const Scene& setup) {
         // The link leads to good title bytes, so the failure can come only from TITLE.CED being a
         // link, not from what it holds.
         DirectoryImage image = sorted();
         image["TITLES"] = image.at("TITLE.CED");
         image.erase("TITLE.CED");
         setup.write(image);
         fs::create_symlink("TITLES", setup.db / "TITLE.CED");
       },
       {},
       "would fail: Error 2 in line 852: failed to open TITLE.CED: Too many levels of symbolic "
       "links",
       "Error 2 in line 852: failed to open TITLE.CED: Too many levels of symbolic links",
       1},
      {"BackupNameADirectory",
       [](const Scene& setup) {
         // The database has to be out of order: one in order needs no replacement, and so no
         // backup that could meet the directory of that name.
         setup.write(unsorted());
         fs::create_directory(setup.db / "INDEX.BAK");
       },
       {"-b"},
       "would fail: Error 2 in line 881: INDEX.BAK is not a regular file of its own",
       "Error 2 in line 881: INDEX.BAK is not a regular file of its own",
       1},
      {"StaleWorkFiles",
       files(testing::with(testing::with(sorted(), "REVIEW.TMP", "old"), "CE-SORT.BK2", "old")),
       {},
       "would write nothing: already in order",
       "already in order: nothing written"},
      {"StaleWorkFilesOutOfOrder",
       files(testing::with(unsorted(), "TITLE.TMP", "old")),
       {},
       "would sort 3 reviews, 1 with a blank title dropped; latest list: 2 slots re-pointed, 1 "
       "cleared",
       "sorted 3 reviews, 1 with a blank title dropped; latest list: 2 slots re-pointed, 1 "
       "cleared"},
      {"TornCommitRecord",
       files(testing::with(sorted(), "CE-SORT.CMT", "ce-sort commit\nbroken")),
       {},
       "would write nothing: already in order",
       "already in order: nothing written"},
      {"InterruptedBeforeAnyRename",
       [](const Scene& setup) {
         // Killed at the first rename: the commit record and all the work files are there, and
         // each database file is still the old one.
         setup.write(unsorted());
         setup.killAtRename(1);
       },
       {},
       "would finish an interrupted replacement",
       "finished an interrupted replacement",
       0,
       true},
      {"InterruptedAfterTwoRenames",
       [](const Scene& setup) {
         setup.write(unsorted());
         setup.killAtRename(3);
       },
       {},
       "would finish an interrupted replacement",
       "finished an interrupted replacement",
       0,
       true},
      {"InterruptedThenTheReviewFileEdited",
       [](const Scene& setup) {
         // Nothing has been replaced yet, so the old database is still whole and the replacement
         // can be given up. The edit leaves titles and slots alone, so the counts stay those of
         // unsorted().
         setup.write(unsorted());
         setup.killAtRename(1);
         DirectoryImage edited = testing::readDirectory(setup.db);
         edited["REVIEW.CED"][0] = 'Z';
         // Only the named file is written; the commit record and the work files stay as the killed
         // run left them.
         testing::writeDirectory(setup.db, {{"REVIEW.CED", edited.at("REVIEW.CED")}});
       },
       {},
       "would abandon an interrupted replacement: REVIEW.CED changed since; then sort 3 reviews, "
       "1 with a blank title dropped; latest list: 2 slots re-pointed, 1 cleared",
       "abandoned an interrupted replacement: REVIEW.CED changed since; sorted 3 reviews, 1 with "
       "a blank title dropped; latest list: 2 slots re-pointed, 1 cleared",
       0,
       true},
      {"InterruptedThenAFileNotYetRenamedEdited",
       [](const Scene& setup) {
         // One file, REVIEW.CED, is already replaced when INDEX.CED is edited. The run can then
         // neither finish with the edited file nor go back to a whole old database, so it fails.
         setup.write(unsorted());
         setup.killAtRename(2);
         DirectoryImage edited = testing::readDirectory(setup.db);
         edited["INDEX.CED"][0] = 'Z';
         testing::writeDirectory(setup.db, {{"INDEX.CED", edited.at("INDEX.CED")}});
       },
       {},
       "would fail: Error 13 in line 845: INDEX.CED changed since: the interrupted replacement "
       "cannot be finished",
       "Error 13 in line 845: INDEX.CED changed since: the interrupted replacement cannot be "
       "finished",
       1,
       true},
      {"ReadOnlyReviewFile",
       [](const Scene& setup) {
         setup.write(sorted());
         fs::permissions(setup.db / "REVIEW.CED", fs::perms(0444));
       },
       {},
       "would fail: Error 17 in line 840: REVIEW.CED may not be written by the run's user",
       "Error 17 in line 840: REVIEW.CED may not be written by the run's user",
       1,
       false,
       true},
      {"ReadOnlyTitleFile",
       [](const Scene& setup) {
         // The file can still be read and the database is in order, yet the run fails: the title
         // file is opened for writing before the order matters.
         setup.write(sorted());
         fs::permissions(setup.db / "TITLE.CED", fs::perms(0444));
       },
       {},
       "would fail: Error 2 in line 852: failed to open TITLE.CED: Permission denied",
       "Error 2 in line 852: failed to open TITLE.CED: Permission denied",
       1,
       false,
       true},
      {"ReadOnlyDirectoryInOrder",
       [](const Scene& setup) {
         // The files are written before the directory is closed to writing; the other way round, a
         // user who is not root could not create them.
         setup.write(sorted());
         fs::permissions(setup.db, fs::perms(0555));
       },
       {},
       "would write nothing: already in order",
       "already in order: nothing written",
       0,
       false,
       true},
      {"ReadOnlyDirectoryOutOfOrder",
       [](const Scene& setup) {
         // The same closed directory as in the row before, but here work files are needed, and the
         // first of them cannot be made.
         setup.write(unsorted());
         fs::permissions(setup.db, fs::perms(0555));
       },
       {},
       "would fail: Error 2 in line 880: failed to create REVIEW.TMP: Permission denied",
       "Error 2 in line 880: failed to create REVIEW.TMP: Permission denied",
       1,
       false,
       true},
  };
}

class DryRunTest : public ::testing::TestWithParam<DryRunCase> {};

// Runs ce-inspect, then the dry run, then the real run on one directory. The order matters: the
// first two must leave it as it was, which is checked after each, so the real run meets the state
// they described.
TEST_P(DryRunTest, InspectAndTheDryRunSayWhatTheRunThenDoes) {
  const DryRunCase& c = GetParam();
  const testing::RunUser user;
  if (c.needsStrace) {
    if (const auto why = testing::straceUnavailable()) GTEST_SKIP() << *why;
  }
  if (c.needsUnprivileged && ::geteuid() == 0 && !user.switched) {
    GTEST_SKIP() << "root, and no user nobody to run as";
  }
  if (user.switched && ::access(testing::SetprivPath, X_OK) != 0) {
    GTEST_SKIP() << "setpriv is not installed";
  }

  // root/ may be passed through by the run's user; root/bin holds copies of
  // the programs it may run, root/db is its own.
  const testing::TempDirectory root;
  fs::permissions(root.path(), fs::perms(0711));
  // Declared after user, which it refers to.
  const Scene setup{user, root.path() / "db", root.path() / "bin"};
  fs::create_directory(setup.bin);
  fs::permissions(setup.bin, fs::perms(0755));
  for (const char* program : {CE_SORT_BINARY, CE_INSPECT_BINARY}) {
    // The copy keeps its file name, by which the run lambda below finds it.
    const fs::path copy = setup.bin / fs::path(program).filename();
    fs::copy_file(program, copy);
    fs::permissions(copy, fs::perms(0755));
  }
  fs::create_directory(setup.db);
  // Done before make, since a killed run in it already works as this user and has to create files
  // here.
  testing::giveTo(setup.db, user);
  c.make(setup);
  // The command's first word is the program to start and the rest are its arguments. The working
  // directory is the database, which is why ce-inspect is given ".".
  const auto run = [&](const std::string& program, std::vector<std::string> arguments) {
    const std::vector<std::string> command =
        user.command((setup.bin / program).string(), arguments);
    return testing::runProgram(command.front(), {command.begin() + 1, command.end()}, setup.db);
  };
  // Covers the whole tree, programs included, and is taken after make, so what a killed run left
  // counts as the starting state.
  const testing::TreeImage before = testing::readTree(root.path());

  const testing::ProgramResult inspected = run("ce-inspect", {"."});
  // The only option the rows use is -b, so having options means having backups.
  const bool withBackups = !c.options.empty();
  const std::optional<std::string> next = reportLine(inspected.out, "Next run: ");
  const std::optional<std::string> backupNext = reportLine(inspected.out, "With -b: ");
  // The -b line is used when the report has one, else the plain line stands for both. With
  // INDEX.BAK a directory, only the -b line can tell of the failure. A missing line is an empty
  // optional, which equals no text and so fails the test.
  EXPECT_EQ(withBackups && backupNext ? backupNext : next, c.planned) << inspected.out;
  // Its status is the plain run's: a -b run's failure is a line of its own.
  if (c.exitStatus != 0 && !withBackups) {
    EXPECT_EQ(inspected.exitStatus, 3) << inspected.out;
  }
  EXPECT_EQ(testing::describeTreeDifference(before, testing::readTree(root.path())), "")
      << "ce-inspect changed the directory";

  std::vector<std::string> dryArguments = {"-n", "-v"};
  dryArguments.insert(dryArguments.end(), c.options.begin(), c.options.end());
  const testing::ProgramResult dry = run("ce-sort", dryArguments);
  // The plan is all the dry run prints, and a foreseen failure also goes to standard output, with
  // only the exit status telling it apart.
  EXPECT_EQ(dry.out, c.planned + "\n");
  EXPECT_EQ(dry.err, "");
  EXPECT_EQ(dry.exitStatus, c.exitStatus);
  EXPECT_EQ(testing::describeTreeDifference(before, testing::readTree(root.path())), "")
      << "the dry run changed the directory";

  std::vector<std::string> runArguments = {"-v"};
  runArguments.insert(runArguments.end(), c.options.begin(), c.options.end());
  const testing::ProgramResult done = run("ce-sort", runArguments);
  // Just the last line is compared, as the real run may print other text before it. Both streams
  // are shown if it differs.
  EXPECT_EQ(lastLine(c.exitStatus == 0 ? done.out : done.err), c.done) << done.out << done.err;
  EXPECT_EQ(done.exitStatus, c.exitStatus);
  // Two rows take write permission from the directory; it is given back so that the temporary
  // directory's files can be removed.
  fs::permissions(setup.db, fs::perms(0755));
}

// Building the rows only stores their lambdas; no directory is touched until a test body calls
// make.
INSTANTIATE_TEST_SUITE_P(States, DryRunTest, ::testing::ValuesIn(dryRunCases()),
                         testing::caseName<DryRunCase>);

}  // namespace
}  // namespace cesort::e2e

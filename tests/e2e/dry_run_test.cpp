// What the tools say a run will do, against what it does: for each state of
// a directory, ce-inspect's "Next run" line and the dry run's line (ce-sort
// -n -v) are one line, neither changes anything, and a run made next ends
// with the status the dry run gave and says the same thing done. The states
// are those of the files, and those of the rights of the directory and its
// files, run by an unprivileged user (nobody, under root) and by root.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "support/database_oracle.h"
#include "support/directory_entries.h"
#include "support/kept_attributes.h"
#include "support/named_case.h"
#include "support/process_probe.h"
#include "support/run_program.h"
#include "support/run_user.h"
#include "support/temp_directory.h"

namespace cesort::e2e {
namespace {

namespace fs = std::filesystem;
using testing::DirectoryImage;

// Titles already in order and a latest list with one slot, so a plain run over it has nothing to
// write. Cases that start from it and still fail do so for their names or rights, not for their
// order.
DirectoryImage sorted() {
  DirectoryImage image = testing::database({"Apple", "Fig", "Kiwi"});
  image["LATEST.CED"] = testing::slot("newest", testing::entryNumber(2));
  return image;
}

// The counts in the expected lines come from here. Of the four reviews the third has a blank
// title, so 3 are sorted and 1 is dropped. Of the latest slots, the one naming entry 3 is cleared,
// while those naming 1 and 4 are re-pointed: Mango moves from 1 to 3, Apple from 4 to 1. A change
// to the titles or the slots must be carried into every "sort 3 reviews" text below.
DirectoryImage unsorted() {
  DirectoryImage image = testing::database({"Mango", "Kiwi", "", "Apple"});
  std::string latest;
  for (int n : {3, 1, 4}) latest += testing::slot("entry", testing::entryNumber(n));
  image["LATEST.CED"] = latest;
  return image;
}

// The last line a program wrote on a stream; empty when none.
std::string lastLine(const std::string& text) {
  // The newlines at the end go first, or the search from the back would stop at the closing one
  // and give an empty line: "a\nb\n" becomes "a\nb" and gives "b".
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
  const std::size_t start = trimmed.rfind('\n');
  return start == std::string::npos ? trimmed : trimmed.substr(start + 1);
}

// The rest of the report's line that starts with prefix; none when none does.
std::optional<std::string> reportLine(const std::string& report, const std::string& prefix) {
  // The newline put before the prefix ties the match to the start of a line, so the same words in
  // mid-line do not count. It also means that a prefix on the report's very first line is not
  // found.
  const std::size_t at = report.find("\n" + prefix);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t start = at + 1 + prefix.size();
  // On a last line without a newline the find gives npos; the count is then far larger than what
  // is left, and substr stops at the end of the text.
  return report.substr(start, report.find('\n', start) - start);
}

// What a case's make function works with. By the time make is called, db exists and belongs to
// user, and bin holds the programs, so a scene may itself run ce-sort. The user is held by
// reference and must outlive the scene.
struct Scene {
  const testing::RunUser& user;
  fs::path db;
  fs::path bin;

  // A run killed at its nth rename: the commit record and the work files
  // left, n - 1 of them renamed.
  void killAtRename(int nth, const std::vector<std::string>& options = {}) const {
    // The user's own command goes inside strace, so strace keeps the rights of the tests while the
    // program gets those of the user.
    std::vector<std::string> command = user.command((bin / "ce-sort").string(), options);
    // The -f option makes strace follow child processes. The signal comes at the nth renameat call
    // before it takes effect: with nth 3, two files are renamed and the third is not. The four
    // database files come first, so 5 is the first rename of a -b run that concerns a backup.
    std::vector<std::string> arguments = {
        "-f", "-qq",
        "-o", "/dev/null",
        "-e", "trace=renameat",
        "-e", "inject=renameat:signal=SIGKILL:when=" + std::to_string(nth),
        "--"};
    arguments.insert(arguments.end(), command.begin(), command.end());
    // The leak check of an AddressSanitizer build cannot work in a process that is being traced,
    // so it is turned off here.
    testing::runProgram(testing::StracePath, arguments, db, {"ASAN_OPTIONS=detect_leaks=0"});
    // Shows that the run was really cut short with its commit record standing. A failure here
    // returns from this function only; the make function that called it goes on.
    ASSERT_TRUE(fs::exists(db / "CE-SORT.CMT"));
    // The killed run's lock file is taken away, so that the scene holds the interrupted
    // replacement and no trace of the lock. Nothing happens if there is none.
    fs::remove(db / "CE-SORT.LCK");
  }
  // Adds to what the directory holds, so a scene can be built up in several calls, such as a
  // database and then an older backup set.
  void write(const DirectoryImage& files) const {
    testing::writeDirectory(db, files);
    // When the tests run as root, the files they make are root's; without this the unprivileged
    // user would meet another user's files, and the scene would test the wrong rights.
    for (const auto& [name, bytes] : files) testing::giveTo(db / name, user);
  }
};

// One state of the directory and what has to be said about it. The rows are filled in by position,
// the name of the base first, so a row that sets a late flag must spell out those before it: "0,
// false, false, true" is status 0, no strace, no need of an unprivileged user, and kept attributes
// needed.
struct DryRunCase : testing::NamedCase {
  std::function<void(const Scene&)> make;
  std::vector<std::string> options;
  // What the dry run and ce-inspect say, what the run then says, and the
  // status both end with.
  std::string planned;
  // Compared with the last line of the run's standard output when exitStatus is 0, and of its
  // standard error otherwise.
  std::string done;
  int exitStatus = 0;
  // Set where make calls killAtRename, which works through strace; without strace the case is
  // skipped.
  bool needsStrace = false;
  // Permission bits count only for a user who is not root.
  bool needsUnprivileged = false;
  // The immutable attribute (chattr +i) is set.
  bool needsKeptAttributes = false;
};

// The older backup set beside the database, the user's.
void writeAnOlderSet(const Scene& setup) {
  DirectoryImage older;
  // Each file holds its own name, so the four differ from one another and from the database files
  // that would replace them.
  for (const char* name : {"REVIEW.BAK", "INDEX.BAK", "TITLE.BAK", "LATEST.BAK"}) {
    older[name] = std::string("older ") + name;
  }
  setup.write(older);
}

// Must come last in a scene for the file concerned: once the attribute is set, the file can be
// neither written, renamed over nor removed, not even by root. It throws on failure, so that a
// scene that could not be made fails the test instead of passing for an ordinary one.
void makeImmutable(const fs::path& file) {
  if (testing::setKeptAttribute(file, testing::KeptAttribute::Immutable, true) != 0) {
    throw std::runtime_error("cannot make " + file.string() + " immutable");
  }
}

// The texts are compared in full, so a change to the program's wording has to be made here too, in
// both its planned and its done form.
std::vector<DryRunCase> dryRunCases() {
  const auto files = [](DirectoryImage image) {
    // The image is captured by value, since the function is called long after the table has been
    // built and the argument is gone.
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
       "would remove the empty REVIEW.CED: no reviews",
       "removed the empty REVIEW.CED: no reviews"},
      {"ReviewFileInOtherCase",
       files({{"Review.Ced", sorted().at("REVIEW.CED")}}),
       {},
       "would do nothing: found Review.Ced: the database's files must be named in upper case",
       "found Review.Ced: the database's files must be named in upper case"},
      {"CompanionFilesInOtherCase",
       [](const Scene& setup) {
         // REVIEW.CED and TITLE.CED keep their proper names; only the index and the latest list
         // take other cases. The database is out of order, yet nothing is sorted: the names are
         // judged before the order, and both wrong ones are told in one line.
         DirectoryImage image = unsorted();
         image["index.ced"] = image.at("INDEX.CED");
         image["Latest.Ced"] = image.at("LATEST.CED");
         image.erase("INDEX.CED");
         image.erase("LATEST.CED");
         setup.write(image);
       },
       {},
       "would do nothing: found index.ced and Latest.Ced: the database's files must be named in "
       "upper case",
       "found index.ced and Latest.Ced: the database's files must be named in upper case"},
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
       "cleared; would keep the old files as the .BAK set",
       "sorted 3 reviews, 1 with a blank title dropped; latest list: 2 slots re-pointed, 1 "
       "cleared; the old files kept as the .BAK set"},
      {"OutOfOrderWithBackupsOverAnOlderSet",
       [](const Scene& setup) {
         // The expected lines are the same as without an older set: that a set is replaced is not
         // told here.
         setup.write(unsorted());
         writeAnOlderSet(setup);
       },
       {"-b"},
       "would sort 3 reviews, 1 with a blank title dropped; latest list: 2 slots re-pointed, 1 "
       "cleared; would keep the old files as the .BAK set",
       "sorted 3 reviews, 1 with a blank title dropped; latest list: 2 slots re-pointed, 1 "
       "cleared; the old files kept as the .BAK set"},
      {"InOrderWithBackups",
       [](const Scene& setup) {
         // With the database in order, -b has nothing to back up and the older set stays. That set
         // is also what makes ce-inspect print a "With -b" line here, though it says the same as
         // the line for a plain run.
         setup.write(sorted());
         writeAnOlderSet(setup);
       },
       {"-b"},
       "would write nothing: already in order",
       "already in order: nothing written"},
      {"TitleFileALink",
       [](const Scene& setup) {
         // The link leads to a good title file in the same directory, and the database is in
         // order, so the link itself is the one reason to fail. The error is the one an open that
         // refuses to follow links gives for a link.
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
         setup.write(unsorted());
         // One name that cannot take a backup gives up the whole backup set, but not the sort: the
         // status stays 0 and the reason is added to the line.
         fs::create_directory(setup.db / "INDEX.BAK");
       },
       {"-b"},
       "would sort 3 reviews, 1 with a blank title dropped; latest list: 2 slots re-pointed, 1 "
       "cleared; backups would not be kept: INDEX.BAK is not a regular file of its own",
       "sorted 3 reviews, 1 with a blank title dropped; latest list: 2 slots re-pointed, 1 "
       "cleared; backups not kept: INDEX.BAK is not a regular file of its own"},
      {"BackupNameImmutable",
       [](const Scene& setup) {
         setup.write(unsorted());
         writeAnOlderSet(setup);
         // The older set has to be written before this. Just one of its four files is immutable,
         // and that is enough for no backups to be kept, while the database files are replaced as
         // ever.
         makeImmutable(setup.db / "REVIEW.BAK");
       },
       {"-b"},
       "would sort 3 reviews, 1 with a blank title dropped; latest list: 2 slots re-pointed, 1 "
       "cleared; backups would not be kept: REVIEW.BAK cannot be replaced",
       "sorted 3 reviews, 1 with a blank title dropped; latest list: 2 slots re-pointed, 1 "
       "cleared; backups not kept: REVIEW.BAK cannot be replaced",
       0,
       false,
       false,
       true},
      {"BackupNameAnotherUsersInAStickyDirectory",
       [](const Scene& setup) {
         setup.write(unsorted());
         writeAnOlderSet(setup);
         if (::chown((setup.db / "REVIEW.BAK").c_str(), 0, 0) != 0 ||
             ::chown(setup.db.c_str(), 0, 0) != 0) {
           throw std::runtime_error("cannot give REVIEW.BAK and the directory to root");
         }
         // In a sticky directory open to all, an entry can be replaced only by its owner, the
         // directory's owner or root. The user still owns the database files, so these are sorted;
         // REVIEW.BAK alone stands in the way of the backups.
         fs::permissions(setup.db, fs::perms(01777));
       },
       {"-b"},
       "would sort 3 reviews, 1 with a blank title dropped; latest list: 2 slots re-pointed, 1 "
       "cleared; backups would not be kept: REVIEW.BAK cannot be replaced",
       "sorted 3 reviews, 1 with a blank title dropped; latest list: 2 slots re-pointed, 1 "
       "cleared; backups not kept: REVIEW.BAK cannot be replaced",
       0,
       false,
       true},
      {"InterruptedWithAnImmutableBackupName",
       [](const Scene& setup) {
         setup.write(unsorted());
         writeAnOlderSet(setup);
         // Killed at its first backup's rename: the database in place.
         setup.killAtRename(5, {"-b"});
         // Set only after the kill. Were it set before, the -b run would give up its backups at
         // the outset, as in BackupNameImmutable, and the fifth rename at which it is to be killed
         // would never come.
         makeImmutable(setup.db / "REVIEW.BAK");
       },
       {},
       "would finish an interrupted replacement without its backups: REVIEW.BAK cannot be "
       "replaced",
       "finished an interrupted replacement without its backups: REVIEW.BAK cannot be replaced",
       0,
       true,
       false,
       true},
      {"InterruptedWithItsBackups",
       [](const Scene& setup) {
         // The run that finishes is given no -b, yet the old files are kept: the wish for backups
         // is taken over from the interrupted run, not from the options of the one that completes
         // it.
         setup.write(unsorted());
         writeAnOlderSet(setup);
         // Killed at its first backup's rename: the database in place.
         setup.killAtRename(5, {"-b"});
       },
       {},
       "would finish an interrupted replacement and keep its old files as the .BAK set",
       "finished an interrupted replacement and kept its old files as the .BAK set",
       0,
       true},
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
         setup.write(unsorted());
         // No file has been renamed yet, so the old database is still whole, but the commit record
         // stands and the next run completes the replacement instead of sorting anew.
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
         // Two files are new and the others still old, a mixture that the next run can only mend
         // by going on with the remaining renames.
         setup.killAtRename(3);
       },
       {},
       "would finish an interrupted replacement",
       "finished an interrupted replacement",
       0,
       true},
      {"InterruptedThenTheReviewFileEdited",
       [](const Scene& setup) {
         setup.write(unsorted());
         // Killed before any rename, so that the edit below falls on a complete old database. This
         // is why the replacement can be dropped and the edited files sorted afresh.
         setup.killAtRename(1);
         DirectoryImage edited = testing::readDirectory(setup.db);
         // One byte is changed and the length stays the same, so the change has to be noticed by
         // content and not by size. The counts in the expected lines are unaffected.
         edited["REVIEW.CED"][0] = 'Z';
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
         setup.write(unsorted());
         // Unlike the case above, one file has already been renamed. With INDEX.CED edited, going
         // on would lose the edit, and going back is no longer possible as the database is partly
         // new; so the run fails with status 1.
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
         // The database is in order and nothing would be written, but the run fails all the same:
         // whether its user may write REVIEW.CED is asked first, at step 840.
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
         setup.write(sorted());
         // The same bits on another file give another error: it is REVIEW.CED that decides whether
         // the user may change the database, while this file fails at its own open, at step 852.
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
         setup.write(sorted());
         // The database files themselves stay writable; only new names cannot be made. A run that
         // finds everything in order needs none, so it ends with 0 even though it cannot create a
         // lock file here.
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
         setup.write(unsorted());
         // The same directory as in the case before, but sorting needs work files, and the first
         // of them, REVIEW.TMP, cannot be created.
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

// Makes the scene as user, then asks ce-inspect and the dry run, which must
// say what is planned and change nothing, then makes the run, which must do
// it, with the status both end with.
void expectTheRunAsPlanned(const std::function<void(const Scene&)>& make,
                           const std::vector<std::string>& options, const std::string& planned,
                           const std::string& done, int exitStatus, const testing::RunUser& user) {
  // root/ may be passed through by the run's user; root/bin holds copies of
  // the programs it may run, root/db is its own.
  const testing::TempDirectory root;
  // Immutable files are made removable again once the test is done.
  struct Unlocked {
    const fs::path& root;
    // Declared after the temporary directory and so destroyed before it: the attributes are
    // cleared while the files are still there, and the directory can then be removed. This also
    // holds when make throws.
    ~Unlocked() { testing::clearKeptAttributesUnder(root); }
  } unlocked{root.path()};
  fs::permissions(root.path(), fs::perms(0711));
  const Scene setup{user, root.path() / "db", root.path() / "bin"};
  fs::create_directory(setup.bin);
  fs::permissions(setup.bin, fs::perms(0755));
  for (const char* program : {CE_SORT_BINARY, CE_INSPECT_BINARY}) {
    const fs::path copy = setup.bin / fs::path(program).filename();
    fs::copy_file(program, copy);
    fs::permissions(copy, fs::perms(0755));
  }
  fs::create_directory(setup.db);
  testing::giveTo(setup.db, user);
  // Comes after the programs are copied, as a scene may run them, and before the tree is read
  // below, so all that the scene leaves behind counts as the starting state. It may change the
  // owner and mode of db given just above.
  make(setup);
  const auto run = [&](const std::string& program, std::vector<std::string> arguments) {
    const std::vector<std::string> command =
        user.command((setup.bin / program).string(), arguments);
    // The first word is what is started, be it the program or the tool that switches the user, and
    // the rest are its arguments. The programs run inside db, so their relative names are those of
    // the scene.
    return testing::runProgram(command.front(), {command.begin() + 1, command.end()}, setup.db);
  };
  // The one picture of the starting state, compared after ce-inspect and after each dry run. It
  // takes in the whole of root, so a file made beside db would show as well.
  const testing::TreeImage before = testing::readTree(root.path());

  const testing::ProgramResult inspected = run("ce-inspect", {"."});
  // Any option at all is taken for -b, the only one the cases give. A case with another option
  // would need this test made narrower.
  const bool withBackups = !options.empty();
  const std::optional<std::string> next = reportLine(inspected.out, "Next run: ");
  const std::optional<std::string> backupNext = reportLine(inspected.out, "With -b: ");
  // ce-inspect leaves out the "With -b" line where it would add nothing, and the "Next run" line
  // then holds for both. A report with neither line fails the comparison, as an absent value never
  // equals a text.
  EXPECT_EQ(withBackups && backupNext ? backupNext : next, planned) << inspected.out;
  // Its status is the plain run's: a -b run's failure is a line of its own.
  if (exitStatus != 0 && !withBackups) {
    // The report has a status of its own: 3 when the plain run would fail, where the run itself
    // ends with 1.
    EXPECT_EQ(inspected.exitStatus, 3) << inspected.out;
  }
  EXPECT_EQ(testing::describeTreeDifference(before, testing::readTree(root.path())), "")
      << "ce-inspect changed the directory";

  // With -v and without, the dry run says its line, and only it.
  for (const std::vector<std::string>& asked :
       {std::vector<std::string>{"-n", "-v"}, std::vector<std::string>{"-n"}}) {
    std::vector<std::string> dryArguments = asked;
    dryArguments.insert(dryArguments.end(), options.begin(), options.end());
    const testing::ProgramResult dry = run("ce-sort", dryArguments);
    const char* const asking = asked.size() == 1 ? "-n" : "-n -v";
    // A planned failure is also told on standard output, with standard error left empty; only the
    // status tells it from a planned success. The run made later puts the same failure on standard
    // error.
    EXPECT_EQ(dry.out, planned + "\n") << asking;
    EXPECT_EQ(dry.err, "") << asking;
    EXPECT_EQ(dry.exitStatus, exitStatus) << asking;
    EXPECT_EQ(testing::describeTreeDifference(before, testing::readTree(root.path())), "")
        << "the dry run (" << asking << ") changed the directory";
  }

  std::vector<std::string> runArguments = {"-v"};
  runArguments.insert(runArguments.end(), options.begin(), options.end());
  const auto logLength = [&] {
    std::error_code error;
    const std::uintmax_t length = fs::file_size(setup.db / "CE-SORT.ERR", error);
    // A log that is not there, or cannot be looked at, counts as empty, so a run that creates the
    // log is seen to have written to it.
    return error ? 0 : length;
  };
  const std::uintmax_t logBefore = logLength();
  const testing::ProgramResult ran = run("ce-sort", runArguments);
  // Only the last line is compared, since the run may write other output before it.
  EXPECT_EQ(lastLine(exitStatus == 0 ? ran.out : ran.err), done) << ran.out << ran.err;
  EXPECT_EQ(ran.exitStatus, exitStatus);
  // ce-inspect says the run logs its failure only where the log took it.
  if (exitStatus != 0 && !withBackups) {
    const bool logged = logLength() > logBefore;
    // The log having grown in the run is the measure. This check and the next make ce-inspect
    // promise exactly one of the two: the log when it grew, standard error when it did not.
    EXPECT_EQ(inspected.out.find("next run: fails, and logs ") != std::string::npos, logged)
        << inspected.out;
    EXPECT_EQ(inspected.out.find(" on standard error, as CE-SORT.ERR cannot take it") !=
                  std::string::npos,
              !logged)
        << inspected.out;
  }
  // Cases leave db unreadable or unwritable, such as 0300 or 0555; with those modes an ordinary
  // user could not empty the directory when the temporary tree is removed.
  fs::permissions(setup.db, fs::perms(0755));
}

// Whether the programs can be run as user at all; the reason when not.
std::optional<std::string> cannotRunAs(const testing::RunUser& user) {
  // The tool is needed only where the user is switched; a run as the tests' own user does without
  // it.
  if (user.switched && ::access(testing::SetprivPath, X_OK) != 0) return "setpriv is not installed";
  return std::nullopt;
}

class DryRunTest : public ::testing::TestWithParam<DryRunCase> {};

TEST_P(DryRunTest, InspectAndTheDryRunSayWhatTheRunThenDoes) {
  const DryRunCase& c = GetParam();
  const testing::RunUser user;
  if (c.needsStrace) {
    if (const auto why = testing::straceUnavailable()) GTEST_SKIP() << *why;
  }
  // Without a user nobody, a run under root stays root's, and no permission bits would refuse it:
  // the failure the case expects could not happen.
  if (c.needsUnprivileged && ::geteuid() == 0 && !user.switched) {
    GTEST_SKIP() << "root, and no user nobody to run as";
  }
  if (c.needsUnprivileged && user.uid == 0) GTEST_SKIP() << "the sticky rule binds no root";
  if (c.needsKeptAttributes) {
    // Whether the attribute can be set depends on the file system and on the rights of the tests,
    // so it is tried out in a temporary directory like the one the scene will use.
    const testing::TempDirectory probe;
    if (const auto why = testing::keptAttributesUnavailable(probe.path())) GTEST_SKIP() << *why;
  }
  if (const auto why = cannotRunAs(user)) GTEST_SKIP() << *why;
  expectTheRunAsPlanned(c.make, c.options, c.planned, c.done, c.exitStatus, user);
}

// The table is built while the tests are registered, before any of them runs. The rows therefore
// hold functions that make a scene, and touch no file themselves.
INSTANTIATE_TEST_SUITE_P(States, DryRunTest, ::testing::ValuesIn(dryRunCases()),
                         testing::caseName<DryRunCase>);

// ce-sort -n DIR, as make -n and rsync -n do, says what the run would do
// without being asked for -v: its line on standard output, the run's status,
// nothing written, with -b as without, a failure as a completed run.
TEST(DryRunLineTest, ADryRunSaysItsLineWithoutVerbose) {
  // These runs are made as the tests' own user, whose rights play no part in the four states.
  const struct {
    const char* name;
    DirectoryImage files;
    std::vector<std::string> options;
    std::string line;
    int exitStatus;
  } cases[] = {
      {"OutOfOrder",
       unsorted(),
       {"-n"},
       "would sort 3 reviews, 1 with a blank title dropped; latest list: 2 slots re-pointed, 1 "
       "cleared",
       0},
      {"OutOfOrderWithBackups",
       unsorted(),
       {"-n", "-b"},
       "would sort 3 reviews, 1 with a blank title dropped; latest list: 2 slots re-pointed, 1 "
       "cleared; would keep the old files as the .BAK set",
       0},
      {"InOrder", sorted(), {"--dry-run"}, "would write nothing: already in order", 0},
      {"ACountOverCapacity",
       testing::database(std::vector<std::string>(5001, "T")),
       {"-n"},
       "would fail: Error 6 in line 860: 5001 reviews are more than the 5000 a run can sort",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TempDirectory root;
    const fs::path db = root.path() / "db";
    fs::create_directory(db);
    testing::writeDirectory(db, c.files);
    const testing::TreeImage before = testing::readTree(root.path());
    std::vector<std::string> arguments = c.options;
    // The directory is named as an argument and the program started in its parent, unlike in the
    // tests above. The tree is read from the parent, so a file written to the wrong one of the two
    // would show.
    arguments.emplace_back("db");
    const testing::ProgramResult dry = testing::runProgram(CE_SORT_BINARY, arguments, root.path());
    EXPECT_EQ(dry.out, c.line + "\n");
    EXPECT_EQ(dry.err, "");
    EXPECT_EQ(dry.exitStatus, c.exitStatus);
    EXPECT_EQ(testing::describeTreeDifference(before, testing::readTree(root.path())), "");
  }
}

// ce-inspect shows what a -b run would do where it differs from a plain run
// or a .BAK set stands, and names the .BAK names it changes beyond those a
// plain run changes; the -b run then changes just those.
TEST(DryRunLineTest, InspectSaysWhatTheBackupsChange) {
  const std::string sorts =
      "sort 3 reviews, 1 with a blank title dropped; latest list: 2 slots re-pointed, 1 cleared";
  const std::string replaced =
      "CE-SORT.LCK created, INDEX.CED replaced, LATEST.CED replaced, REVIEW.CED replaced, "
      "TITLE.CED replaced";
  DirectoryImage older;
  for (const char* name : {"REVIEW.BAK", "INDEX.BAK", "TITLE.BAK", "LATEST.BAK"}) {
    older[name] = std::string("older ") + name;
  }
  // Takes the first image by value and adds to the copy. Insert keeps an entry that is already
  // there, but the .BAK names never clash with those of the database.
  const auto plus = [](DirectoryImage image, const DirectoryImage& more) {
    image.insert(more.begin(), more.end());
    return image;
  };
  const struct {
    const char* name;
    DirectoryImage files;
    // No value means that the report must not have the line at all: for a database in order with
    // no older set, -b changes nothing worth telling.
    std::optional<std::string> withBackups;
    std::string changes;
  } cases[] = {
      {"InOrder", sorted(), std::nullopt, "CE-SORT.LCK created"},
      {"InOrderBesideAnOlderSet", plus(sorted(), older), "would write nothing: already in order",
       "CE-SORT.LCK created"},
      {"OutOfOrder", unsorted(), "would " + sorts + "; would keep the old files as the .BAK set",
       replaced +
           "; with -b also INDEX.BAK created, LATEST.BAK created, REVIEW.BAK created, TITLE.BAK "
           "created"},
      {"OutOfOrderBesideAnOlderSet", plus(unsorted(), older),
       "would " + sorts + "; would keep the old files as the .BAK set",
       replaced + "; with -b also INDEX.BAK replaced, LATEST.BAK replaced, REVIEW.BAK replaced, "
                  "TITLE.BAK replaced"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TempDirectory directory;
    testing::writeDirectory(directory.path(), c.files);
    const testing::ProgramResult inspected =
        testing::runProgram(CE_INSPECT_BINARY, {"."}, directory.path());
    EXPECT_EQ(reportLine(inspected.out, "With -b: "), c.withBackups) << inspected.out;
    EXPECT_EQ(reportLine(inspected.out, "It changes: "), c.changes) << inspected.out;
    // What -b adds belongs at the end of the "It changes" line, after "with -b also", and not on a
    // line of its own.
    EXPECT_EQ(reportLine(inspected.out, "With -b it changes: "), std::nullopt) << inspected.out;

    const DirectoryImage before = testing::readDirectory(directory.path());
    ASSERT_EQ(testing::runProgram(CE_SORT_BINARY, {"-b"}, directory.path()).exitStatus, 0);
    const DirectoryImage after = testing::readDirectory(directory.path());
    for (const char* name : {"REVIEW.BAK", "INDEX.BAK", "TITLE.BAK", "LATEST.BAK"}) {
      // A missing file gives no value, so a backup that is created differs from before just as one
      // that is replaced does.
      const auto bytesOf = [name](const DirectoryImage& image) {
        return image.count(name) ? std::optional(image.at(name)) : std::nullopt;
      };
      const bool changed = bytesOf(before) != bytesOf(after);
      // A plain run changes no .BAK file, so a name found anywhere in the line must be one that -b
      // changes, and one not found must be untouched. The blank after the name is the one before
      // "created" or "replaced".
      EXPECT_EQ(changed, c.changes.find(std::string(name) + " ") != std::string::npos) << name;
    }
  }
}

// What the dry run says and the run then does, for one user.
struct Told {
  std::string planned;
  std::string done;
  int exitStatus = 0;
};

// The rights of the directory and its files, for an unprivileged user and
// for root, whom no bits refuse: each of the two is told what the run then
// does.
struct RightsCase : testing::NamedCase {
  // One scene serves both users, so any difference between the two outcomes comes from who runs
  // the program.
  std::function<void(const Scene&)> make;
  Told unprivileged;
  Told root;
};

// Must stay above Sorts, which is built from it: objects at this level are initialised in the
// order in which they stand in the file.
const std::string SortsText =
    "sort 3 reviews, 1 with a blank title dropped; latest list: 2 slots re-pointed, 1 cleared";
const Told Sorts{"would " + SortsText,
                 "sorted 3 reviews, 1 with a blank title dropped; latest "
                 "list: 2 slots re-pointed, 1 cleared"};
const Told InOrder{"would write nothing: already in order", "already in order: nothing written"};

// A failure is told in the same words before and after, but for "would fail: " in front of the
// plan, and both end with status 1.
Told fails(const std::string& failure) { return {"would fail: " + failure, failure, 1}; }

// The scene's database, the directory then given mode.
std::function<void(const Scene&)> inDirectory(DirectoryImage image, unsigned mode,
                                              std::function<void(const Scene&)> also = {}) {
  return [image, mode, also](const Scene& setup) {
    setup.write(image);
    if (also) also(setup);
    // The mode is set last, since under 0500 or 0100 an ordinary user could no longer write the
    // scene's files. The extra step before it is optional; an empty function is skipped.
    fs::permissions(setup.db, fs::perms(mode));
  };
}

// The user the run is not: root for an unprivileged run, nobody for root's.
uid_t anotherUser(const Scene& setup) {
  const passwd* nobody = ::getpwnam("nobody");
  if (setup.user.uid != 0 || nobody == nullptr) return 0;
  return nobody->pw_uid;
}

std::vector<RightsCase> rightsCases() {
  // A directory has to be opened for reading to be flushed, and modes such as 0300 and 0330 do not
  // grant that, though files in it can be made and renamed.
  const std::string unflushable = "failed to open the directory: Permission denied";
  const auto othersDirectory = [](const Scene& setup) {
    // The group stays the user's, so that under mode 0330 it is the group's bits that apply to the
    // user and not those for others.
    if (::chown(setup.db.c_str(), anotherUser(setup), setup.user.gid) != 0) {
      throw std::runtime_error("cannot give the directory away");
    }
  };
  const auto othersWorkFile = [](const Scene& setup) {
    // Written directly and not through the scene's write, which would give the file to the run's
    // user.
    testing::writeDirectory(setup.db, {{"REVIEW.TMP", "another user's"}});
    if (::chown((setup.db / "REVIEW.TMP").c_str(), anotherUser(setup), 0) != 0) {
      throw std::runtime_error("cannot give the work file away");
    }
    // Anyone may write the file's content, so a refusal can come only from the sticky directory,
    // which forbids removing another user's entry. Hence "Operation not permitted" and not
    // "Permission denied".
    fs::permissions(setup.db / "REVIEW.TMP", fs::perms(0666));
  };
  // In each row the first outcome is the unprivileged user's and the second root's. No row expects
  // root to fail.
  return {
      // May search and write, not list: the directory cannot be flushed.
      {"Unlisted0300", inDirectory(unsorted(), 0300), fails("Error 2 in line 880: " + unflushable),
       Sorts},
      {"Unlisted0300InOrder", inDirectory(sorted(), 0300), InOrder, InOrder},
      {"ReadOnly0500", inDirectory(unsorted(), 0500),
       fails("Error 2 in line 880: failed to create REVIEW.TMP: Permission denied"), Sorts},
      {"ReadOnly0500WithAMissingIndexFile",
       inDirectory(testing::without(sorted(), "INDEX.CED"), 0500),
       fails("Error 2 in line 851: failed to open INDEX.CED: Permission denied"), InOrder},
      {"Private0700", inDirectory(unsorted(), 0700), Sorts, Sorts},
      // The group's bits, in a directory of another user.
      {"GroupsBits0330", inDirectory(unsorted(), 0330, othersDirectory),
       fails("Error 2 in line 880: " + unflushable), Sorts},
      {"SearchOnly0100", inDirectory(unsorted(), 0100),
       fails("Error 2 in line 880: failed to create REVIEW.TMP: Permission denied"), Sorts},
      {"TitleFileNotWritable",
       inDirectory(
           unsorted(), 0700,
           [](const Scene& setup) { fs::permissions(setup.db / "TITLE.CED", fs::perms(0444)); }),
       fails("Error 2 in line 852: failed to open TITLE.CED: Permission denied"), Sorts},
      {"StickyOfAnotherUser", inDirectory(unsorted(), 01777, othersDirectory), Sorts, Sorts},
      {"StickyOfAnotherUserWithTheirWorkFile",
       inDirectory(unsorted(), 01777,
                   [=](const Scene& setup) {
                     // The same directory as in the row above, where the run sorts: making new
                     // files is open to everyone. Only the other user's stale REVIEW.TMP, which
                     // has to be removed first, turns it into a failure.
                     othersDirectory(setup);
                     othersWorkFile(setup);
                   }),
       fails("Error 2 in line 880: failed to create REVIEW.TMP: Operation not permitted"), Sorts},
  };
}

class DryRunRightsTest : public ::testing::TestWithParam<std::tuple<RightsCase, bool>> {};

TEST_P(DryRunRightsTest, InspectAndTheDryRunSayWhatTheRunThenDoes) {
  const auto& [c, asRoot] = GetParam();
  // As root, both halves of each row can run, one as root itself and one as nobody. As an ordinary
  // user, the tests run the unprivileged half as themselves and skip the other.
  const testing::RunUser user = asRoot ? testing::RunUser::self() : testing::RunUser();
  if (asRoot && ::geteuid() != 0) GTEST_SKIP() << "the tests do not run as root";
  if (!asRoot && user.uid == 0) GTEST_SKIP() << "root, and no user nobody to run as";
  if (const auto why = cannotRunAs(user)) GTEST_SKIP() << *why;
  const Told& told = asRoot ? c.root : c.unprivileged;
  // No options are given, so these rows cover the plain run alone, and the checks on the log and
  // on ce-inspect's status apply to every expected failure.
  expectTheRunAsPlanned(c.make, {}, told.planned, told.done, told.exitStatus, user);
}

INSTANTIATE_TEST_SUITE_P(Rights, DryRunRightsTest,
                         ::testing::Combine(::testing::ValuesIn(rightsCases()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<RightsCase, bool>>& param) {
                           // Each row is run twice, and GoogleTest needs a distinct name for each
                           // run: Private0700 becomes Private0700AsRoot and
                           // Private0700Unprivileged.
                           return std::get<0>(param.param).name +
                                  (std::get<1>(param.param) ? "AsRoot" : "Unprivileged");
                         });

}  // namespace
}  // namespace cesort::e2e

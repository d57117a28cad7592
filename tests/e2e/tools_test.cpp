// ce-mkdb and ce-inspect, run as a user runs them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "sample/sample_database.h"
#include "support/copyright_notice.h"
#include "support/database_builders.h"
#include "support/database_oracle.h"
#include "support/run_program.h"
#include "support/temp_directory.h"

namespace cesort::testing {
namespace {

using Arguments = std::vector<std::string>;

// The temporary directory is the working directory of the run, so relative operands such as "db"
// or "." land inside it and the expected messages can quote those short names.
ProgramResult mkdb(const Arguments& arguments, const TempDirectory& directory) {
  return runProgram(CE_MKDB_BINARY, arguments, directory.path());
}

// Runs in the same directory as mkdb does, so "db" means the same place to both. With no arguments
// ce-inspect looks at the working directory itself, which is what the calls with {} rely on.
ProgramResult inspect(const Arguments& arguments, const TempDirectory& directory) {
  return runProgram(CE_INSPECT_BINARY, arguments, directory.path());
}

// A plain substring search: spaces, case and line breaks count. A part that begins or ends with
// "\n" therefore also pins the start or end of a line.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Exit status 0 for a database that passes every check, 1 for one that only
// needs sorting, 3 for a broken one, 4 where there is none.
TEST(Tools, InspectJudgesTheDatabasesMkdbMakes) {
  // The options go to ce-mkdb only and leave out the directory, which the loop adds. The verdict
  // is a part of ce-inspect's output, not the whole of it.
  struct Case {
    Arguments options;
    int inspectStatus;
    std::string verdict;
  };
  // Two rows differ in order alone and show where 1 ends and 3 begins: with 15 index records a
  // random database still gets sorted, which puts the counts right, while a sorted one is left
  // untouched and stays broken. Blank shares are percentages: 40 reviews at 10 give the 4 blank
  // titles named.
  const Case cases[] = {
      {{"--order", "sorted"}, 0, "ce-sort would leave the database untouched"},
      {{"--order", "equal", "--reviews", "1", "--latest", "1"},
       0,
       "PASS  latest slots: slot 1 names"},
      {{"--order", "random"}, 1, "SORT  title order: needs sorting: the title of record"},
      {{"--order", "reversed"}, 1, "SORT  title order: needs sorting: the title of record"},
      {{"--order", "sorted", "--blank", "10"}, 1, "title order: needs sorting: 2 blank titles"},
      // The demo's sample: the first reason names two titles a sort keeps.
      {{"--reviews", "40", "--blank", "10", "--seed", "7"},
       1,
       "needs sorting: the title of record 4 sorts before that of record 2; 4 blank titles "
       "(records 3, 9, 31 and 39)"},
      {{"--order", "random", "--index-records", "15"}, 1, "SORT  record counts differ"},
      {{"--order", "sorted", "--index-records", "15"}, 3, "FAIL  record counts differ"},
      {{"--order", "sorted", "--title-records", "25"}, 3, "FAIL  record counts differ"},
      {{"--order", "sorted", "--fragment", "100"}, 3, "FAIL  fragments: REVIEW.CED"},
      {{"--order", "sorted", "--latest", "0"}, 0, "there is no LATEST.CED"},
      {{"--order", "reversed", "--reviews", "5001"}, 3, "FAIL  capacity: 5001 reviews"},
      {{"--order", "sorted", "--reviews", "0", "--latest", "0"},
       4,
       "Result: no database here: REVIEW.CED is empty: no reviews; nothing to check"},
      {{"--reviews", "0"}, 4, "Next run: would remove the empty REVIEW.CED: no reviews"},
  };
  for (const Case& c : cases) {
    // A copy, because the cases are const. The trace is taken before "db" is added, so a failure
    // shows just the options of its row.
    Arguments arguments = c.options;
    SCOPED_TRACE(::testing::PrintToString(arguments));
    // A new directory for each row: ce-mkdb refuses to write where database files already are
    // unless it is given --force.
    TempDirectory directory;
    arguments.push_back("db");
    const ProgramResult made = mkdb(arguments, directory);
    // Without a database there is nothing to inspect, so a failure here ends the whole test, later
    // rows included.
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    EXPECT_EQ(made.err, "");

    const ProgramResult inspected = inspect({"db"}, directory);
    EXPECT_EQ(inspected.exitStatus, c.inspectStatus) << inspected.out << inspected.err;
    EXPECT_TRUE(contains(inspected.out, c.verdict)) << inspected.out;
    EXPECT_EQ(inspected.err, "");
  }
}

// The three verdicts on one database: unsorted, sorted by ce-sort, broken.
TEST(Tools, InspectTellsNeedsSortingFromBroken) {
  // One directory serves the whole test, and each step starts from the files the step before it
  // left. The steps cannot be reordered.
  TempDirectory directory;
  ASSERT_EQ(mkdb({"--reviews", "40", "--blank", "10", "db"}, directory).exitStatus, 0);
  const ProgramResult unsorted = inspect({"db"}, directory);
  EXPECT_EQ(unsorted.exitStatus, 1) << unsorted.out;
  // The status alone would not show a failed check that was printed but not counted, so the text
  // is searched for FAIL as well.
  EXPECT_FALSE(contains(unsorted.out, "FAIL")) << unsorted.out;
  EXPECT_TRUE(contains(unsorted.out, "Result: needs sorting")) << unsorted.out;

  // Here the directory is given by -C, where other tests pass it as an operand.
  const ProgramResult sorted = runProgram(CE_SORT_BINARY, {"-C", "db"}, directory.path());
  ASSERT_EQ(sorted.exitStatus, 0) << sorted.err;
  const ProgramResult clean = inspect({"db"}, directory);
  EXPECT_EQ(clean.exitStatus, 0) << clean.out;
  EXPECT_TRUE(contains(clean.out, "Result: all 10 checks passed")) << clean.out;

  // Sorted, but with one index record short: no run puts that right.
  const std::string indexes = *directory.read("db/INDEX.CED");
  // Cuts 12 bytes, one whole index record, so the index holds one record fewer than the titles and
  // has no torn record at its end.
  directory.write("db/INDEX.CED", indexes.substr(0, indexes.size() - 12));
  const ProgramResult broken = inspect({"db"}, directory);
  EXPECT_EQ(broken.exitStatus, 3) << broken.out;
  EXPECT_TRUE(contains(broken.out, "FAIL  record counts differ")) << broken.out;

  // Broken wins over a note.
  directory.write("db/REVIEW.TMP", "stale");
  // The stale work file alone would be a note; the short index is still there and must keep the
  // status at 3.
  EXPECT_EQ(inspect({"db"}, directory).exitStatus, 3);
  // And over what the next run mends (a commit record it removes).
  directory.write("db/CE-SORT.CMT", "torn");
  const ProgramResult both = inspect({"db"}, directory);
  EXPECT_EQ(both.exitStatus, 3) << both.out;
  // The lesser finding must still be printed when the broken one decides the status.
  EXPECT_TRUE(contains(both.out, "  SORT  replacement: ")) << both.out;
}

// ce-inspect, ce-sort -n -v and ce-sort -v, over and over on one directory:
// ce-inspect's "Next run:" is the dry run's line, the run then does it (its
// line and exit status), and once nothing more changes ce-inspect says the
// same each time, with exit status 0 (a note is no fault), 3 for a fault no
// run mends, or 4 where there is no database.
TEST(Tools, InspectDryRunAndRunAgreeUntilNothingChanges) {
  const auto slot = [](int review) {
    return testing::slot("Latest entry", testing::entryNumber(review));
  };
  const DirectoryImage sorted =
      with(testing::database({"Alpha", "Beta", "Gamma"}), "LATEST.CED", slot(1) + slot(3));
  // The same titles with the first two exchanged. A sort puts Alpha before Beta and leaves Gamma
  // third, and the rows below expect its line to count both latest slots.
  const DirectoryImage unsorted =
      with(testing::database({"Beta", "Alpha", "Gamma"}), "LATEST.CED", slot(1) + slot(3));
  // Takes the image by value, so the sorted and unsorted originals stay as they are for the other
  // rows.
  const auto withWorkFiles = [](DirectoryImage files) {
    for (const char* name : {"REVIEW.TMP", "INDEX.TMP", "CE-SORT.LST", "CE-SORT.BK1"}) {
      files[name] = "";
    }
    return files;
  };
  std::string crlfTitles;
  // Two bytes more per title than a plain record, so the file's length and the place of the second
  // and third title no longer fit the record size.
  for (const char* text : {"Beta", "Alpha", "Gamma"}) crlfTitles += testing::title(text) + "\r\n";
  struct Case {
    const char* name;
    // What the directory holds before the first round. The links are made afterwards in the loop,
    // since an image gives only names and contents.
    DirectoryImage files;
    // ce-inspect's exit status and the run's line at first; ce-inspect's
    // exit status once nothing changes.
    int firstStatus;
    std::string firstLine;
    int lastStatus;
    // A link under TITLE.CED (the run fails) and under CE-SORT.ERR (no run
    // writes the log through it).
    bool titleLink = false;
    bool logLink = false;
  };
  // The first status and the last differ where a run mends something. Reviews of 1200 bytes make 3
  // * 1200 = 3600 bytes, which is three records of 1199 and 3 bytes over: broken at first, in
  // order once sorted. One index record beside three sorted titles stays at 3, because the run
  // finds the order right and writes nothing.
  const Case cases[] = {
      {"sorted", sorted, 0, "already in order: nothing written", 0},
      {"sorted, work files beside it", withWorkFiles(sorted), 0,
       "already in order: nothing written", 0},
      {"unsorted", unsorted, 1, "sorted 3 reviews; latest list: 2 slots re-pointed", 0},
      {"unsorted, work files beside it", withWorkFiles(unsorted), 1,
       "sorted 3 reviews; latest list: 2 slots re-pointed", 0},
      {"a torn commit record", with(sorted, "CE-SORT.CMT", "x"), 1,
       "already in order: nothing written", 0},
      {"counts out of step", with(sorted, "INDEX.CED", testing::indexRecord(1)), 3,
       "already in order: nothing written", 3},
      {"reviews of 1200 bytes", with(unsorted, "REVIEW.CED", std::string(3 * 1200, 'r')), 3,
       "sorted 3 reviews; latest list: 2 slots re-pointed", 0},
      {"titles with CR LF", with(unsorted, "TITLE.CED", crlfTitles), 3,
       "sorted 3 reviews; latest list: 2 slots re-pointed", 0},
      {"a run that fails", unsorted, 3, "Error 2 in line 852: failed to open TITLE.CED", 3, true},
      {"a run that fails, its log a link", unsorted, 3,
       "Error 2 in line 852: failed to open TITLE.CED", 3, true, true},
      {"an empty review file",
       {{"REVIEW.CED", ""}, {"INDEX.CED", ""}, {"TITLE.CED", ""}},
       4,
       "removed the empty REVIEW.CED: no reviews",
       4},
      {"nothing", {}, 4, "no database here: REVIEW.CED not found", 4},
  };
  // A run's line: on standard output after its banner, a failure's on
  // standard error; a dry run shows no banner.
  const auto lineOf = [](const ProgramResult& result) {
    // The exit status picks the stream, because standard output holds the banner and so cannot be
    // tested for being empty.
    return result.exitStatus == 0 ? result.out : result.err;
  };
  const auto dryLineOf = [](const ProgramResult& result) {
    // Without a banner, standard output is empty just when the dry run had only an error to
    // report, so emptiness can pick the stream. The result is compared whole, so nothing else may
    // be in it.
    return result.out.empty() ? result.err : result.out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDirectory directory;
    testing::writeDirectory(directory.path(), c.files);
    if (c.titleLink) {
      std::filesystem::rename(directory.path() / "TITLE.CED", directory.path() / "titles");
      // The link's target is relative and so is looked up beside the link: it leads to the real
      // titles. The run must fail because TITLE.CED is a link, not because the titles are gone.
      std::filesystem::create_symlink("titles", directory.path() / "TITLE.CED");
    }
    // Nothing named "elsewhere" exists, so the link dangles, and following it to write the log
    // would create a file there.
    if (c.logLink) std::filesystem::create_symlink("elsewhere", directory.path() / "CE-SORT.ERR");
    std::string before;
    ProgramResult inspected;
    bool settled = false;
    // A row whose first run changes the files needs three rounds: the first report, a changed one,
    // and a third that repeats the second. The fourth is to spare. The round that finds the
    // repetition still makes its dry run and its run.
    for (int round = 0; round < 4 && !settled; ++round) {
      SCOPED_TRACE(round);
      // Inspection comes first, then the dry run, then the real run. The first two must see the
      // same files for their lines to agree, and only the third may change them.
      inspected = inspect({}, directory);
      if (round == 0) {
        EXPECT_EQ(inspected.exitStatus, c.firstStatus) << inspected.out;
      }
      // From "Next run:" on; the error log before it grows with each
      // failed run.
      const std::string said = inspected.out.substr(inspected.out.find("\nNext run: ") + 1);
      // On the first round there is no earlier report to match, as before is still empty, so a row
      // needs at least two rounds to settle.
      settled = said == before;
      before = said;
      // The first line with its line break, as the dry run prints it. Without a break in the text,
      // npos + 1 is 0 and next is empty.
      const std::string next = said.substr(0, said.find('\n') + 1);

      const ProgramResult dry = runProgram(CE_SORT_BINARY, {"-n", "-v"}, directory.path());
      EXPECT_EQ("Next run: " + dryLineOf(dry), next);
      const ProgramResult done = runProgram(CE_SORT_BINARY, {"-v"}, directory.path());
      // The dry run must foretell failure by its exit status too, not only by its words.
      EXPECT_EQ(done.exitStatus, dry.exitStatus) << done.err;
      if (round == 0) {
        EXPECT_TRUE(contains(lineOf(done), c.firstLine)) << lineOf(done);
        // Compares two yes-or-no answers: the "Next run:" line says the run would fail exactly
        // when the checks below it have a FAIL line for the next run.
        EXPECT_EQ(contains(next, "would fail: "), contains(said, "  FAIL  next run: fails"))
            << said;
        if (c.titleLink) {
          // With the log itself a link, the report must name standard error as the place of the
          // message; otherwise it must say the error is logged.
          EXPECT_TRUE(contains(said, c.logLink ? "next run: fails, and reports Error 2 in line "
                                                 "852 on standard error"
                                               : "next run: fails, and logs Error 2 in line 852"))
              << said;
        }
      }
    }
    // Fails if the fourth round still said something new, that is, if the runs never come to rest.
    EXPECT_TRUE(settled) << inspected.out;
    // The value of the last inspection made, which is why the result is declared outside the loop.
    EXPECT_EQ(inspected.exitStatus, c.lastStatus) << inspected.out;
  }
}

// Every option reaches the sample: the files equal the library's for the same
// values.
TEST(Tools, MkdbWritesTheSampleItsOptionsDescribe) {
  TempDirectory directory;
  // The seven numbers all differ, so two options exchanged on their way to the sample would show.
  // Both spellings are used, "--order=equal" and "--reviews 12".
  const ProgramResult made =
      mkdb({"--reviews", "12", "--order=equal", "--blank", "25", "--index-records", "10",
            "--title-records=14", "--fragment", "100", "--latest", "3", "--seed", "42", "db"},
           directory);
  ASSERT_EQ(made.exitStatus, 0) << made.err;

  tools::SampleOptions options;
  options.reviewCount = 12;
  options.order = tools::TitleOrder::Equal;
  options.blankPercent = 25;
  options.indexRecordCount = 10;
  options.titleRecordCount = 14;
  options.fragmentBytes = 100;
  options.latestSlotCount = 3;
  options.seed = 42;
  // Called in this process with the same values. Comparing whole files works because equal
  // options, the seed among them, must give equal bytes.
  const tools::SampleDatabase sample = tools::makeSampleDatabase(options);
  EXPECT_EQ(directory.read("db/REVIEW.CED"), sample.review);
  EXPECT_EQ(directory.read("db/INDEX.CED"), sample.index);
  EXPECT_EQ(directory.read("db/TITLE.CED"), sample.title);
  EXPECT_EQ(directory.read("db/LATEST.CED"), sample.latest);
}

// The refusal must leave the old files as they are, and --force must really replace them. The
// seeds 1 and 2 make the difference visible in the titles.
TEST(Tools, MkdbReplacesADatabaseOnlyWithForce) {
  TempDirectory directory;
  ASSERT_EQ(mkdb({"--seed", "1", "."}, directory).exitStatus, 0);
  const auto titles = directory.read("TITLE.CED");

  // Another seed than the first, so a write made in spite of the refusal would change the titles
  // compared below.
  const ProgramResult refused = mkdb({"--seed", "2", "."}, directory);
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.err,
            "ce-mkdb: '.' already holds REVIEW.CED, INDEX.CED, TITLE.CED, LATEST.CED; --force "
            "replaces them\n");
  EXPECT_EQ(directory.read("TITLE.CED"), titles);

  // One database file is enough to refuse.
  TempDirectory other;
  other.write("LATEST.CED", "keep me");
  EXPECT_EQ(mkdb({"."}, other).exitStatus, 1);
  // The list of names also shows that no other database file was written before the refusal.
  EXPECT_EQ(other.names(), std::vector<std::string>{"LATEST.CED"});

  const ProgramResult forced = mkdb({"--force", "--seed", "2", "."}, directory);
  EXPECT_EQ(forced.exitStatus, 0) << forced.err;
  // Rests on seeds 1 and 2 giving different titles; with equal ones this could not tell a replaced
  // file from an untouched one.
  EXPECT_NE(directory.read("TITLE.CED"), titles);
}

// Without a review the latest slots are cleared: ce-sort and ce-inspect
// take it for no database (the run removes the empty review file and leaves
// the rest as it is).
TEST(Tools, MkdbMakesAnEmptyDatabaseThatCeSortTakesForNone) {
  TempDirectory directory;
  ASSERT_EQ(mkdb({"--reviews", "0", "db"}, directory).exitStatus, 0);
  EXPECT_EQ(directory.read("db/REVIEW.CED"), "");
  const ProgramResult inspected = inspect({"db"}, directory);
  EXPECT_EQ(inspected.exitStatus, 4) << inspected.out;
  EXPECT_TRUE(contains(inspected.out,
                       "Result: no database here: REVIEW.CED is empty: no reviews; nothing to "
                       "check\n"))
      << inspected.out;
  // Kept before the run, to show afterwards that the cleared slots were left byte for byte.
  const auto latest = directory.read("db/LATEST.CED");

  const ProgramResult sorted = runProgram(CE_SORT_BINARY, {"-v", "db"}, directory.path());
  EXPECT_EQ(sorted.exitStatus, 0) << sorted.err;
  EXPECT_TRUE(contains(sorted.out, "\nremoved the empty REVIEW.CED: no reviews\n")) << sorted.out;
  // std::nullopt means the file is gone, whereas the "" expected of the next two means a file that
  // is there and empty.
  EXPECT_EQ(directory.read("db/REVIEW.CED"), std::nullopt);
  EXPECT_EQ(directory.read("db/INDEX.CED"), "");
  EXPECT_EQ(directory.read("db/TITLE.CED"), "");
  EXPECT_EQ(directory.read("db/LATEST.CED"), latest);
}

// A directory that cannot be made or a file that cannot be written or
// removed: one line that names it and the reason, as GNU programs say it,
// and exit status 1.
TEST(Tools, MkdbNamesWhatItCannotMakeAndWhy) {
  struct Case {
    Arguments arguments;
    std::string error;
  };
  // The error names the first directory that cannot be made, not always the operand: "plain/db"
  // fails at "plain". /proc refuses new directories even to root, so those rows do not depend on
  // who runs the test. With --latest 0 an existing LATEST.CED is to be removed instead of written.
  const Case cases[] = {
      {{"/proc/nope"}, "cannot create directory '/proc/nope': No such file or directory"},
      {{"/proc/nope/db"}, "cannot create directory '/proc/nope': No such file or directory"},
      {{"plain"}, "cannot create directory 'plain': Not a directory"},
      {{"plain/db"}, "cannot create directory 'plain': Not a directory"},
      {{""}, "cannot create directory '': No such file or directory"},
      {{"--force", "taken"}, "cannot write 'taken/REVIEW.CED': Is a directory"},
      {{"--force", "--latest", "0", "kept"}, "cannot remove 'kept/LATEST.CED': Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    TempDirectory directory;
    directory.write("plain", "a file");
    // A directory under a database file's name makes opening it for writing fail, for root as
    // well, which taking away permissions would not do.
    std::filesystem::create_directories(directory.path() / "taken" / "REVIEW.CED");
    // It is empty, and std::filesystem::remove would delete an empty directory without complaint;
    // the expected error calls for a removal that takes files only.
    std::filesystem::create_directories(directory.path() / "kept" / "LATEST.CED");
    const ProgramResult result = mkdb(c.arguments, directory);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "ce-mkdb: " + c.error + "\n");
    EXPECT_EQ(directory.read("plain"), "a file");
  }
}

// --fragment takes what its help says: 0 (no fragment) to 1198 bytes.
TEST(Tools, MkdbTakesTheFragmentLengthsItsHelpStates) {
  TempDirectory directory;
  const ProgramResult help = mkdb({"--help"}, directory);
  EXPECT_TRUE(contains(help.out, "BYTES bytes (0 to 1198)")) << help.out;
  // Both ends of the range and the shortest real fragment.
  for (const int bytes : {0, 1, 1198}) {
    SCOPED_TRACE(bytes);
    const std::string name = "db" + std::to_string(bytes);
    const ProgramResult made =
        mkdb({"--reviews", "2", "--fragment", std::to_string(bytes), name}, directory);
    EXPECT_EQ(made.exitStatus, 0) << made.err;
    // Two reviews of 1199 bytes and the fragment after them: for 1198 that is 2398 + 1198 = 3596.
    // A fragment of 1199 bytes would be a third whole review, which is why the range ends one
    // short.
    EXPECT_EQ(directory.read(name + "/REVIEW.CED")->size(), 2 * 1199U + unsigned(bytes));
  }
  // One past the end is a usage error, status 2, unlike the status 1 of a directory or file that
  // cannot be written.
  const ProgramResult refused = mkdb({"--fragment", "1199", "db"}, directory);
  EXPECT_EQ(refused.exitStatus, 2);
  EXPECT_TRUE(contains(refused.err, "from 0 to 1198, not 1199")) << refused.err;
}

// A usage error in two lines, the fault and the pointer to --help, exit
// status 2, and nothing written.
TEST(Tools, BadUsageExitsWithTwoAndWritesNothing) {
  struct Case {
    const char* binary;
    Arguments arguments;
    std::string fault;
  };
  // Options may be shortened, and the message still gives the full name: "--rev=-1" is reported as
  // --reviews and "--lim=-3" as --limit. Rows cover faults of the option syntax, of the value's
  // form and of its range.
  const Case cases[] = {
      {CE_MKDB_BINARY, {}, "missing DIRECTORY operand"},
      {CE_MKDB_BINARY, {"db", "other"}, "unexpected argument 'other'"},
      {CE_MKDB_BINARY, {"--reviews"}, "option '--reviews' requires an argument"},
      {CE_MKDB_BINARY, {"--reviews", "many", "db"}, "--reviews needs a whole number, not 'many'"},
      {CE_MKDB_BINARY, {"--rev=-1", "db"}, "--reviews needs a whole number, not '-1'"},
      {CE_MKDB_BINARY,
       {"--reviews", "100000", "db"},
       "the review count must be from 0 to 99999, not 100000"},
      {CE_MKDB_BINARY,
       {"--order", "upside-down", "db"},
       "--order must be sorted, reversed, random or equal, not 'upside-down'"},
      {CE_MKDB_BINARY, {"--blank", "101", "db"}, "the blank share must be from 0 to 100, not 101"},
      {CE_MKDB_BINARY,
       {"--fragment", "1199", "db"},
       "the fragment length must be from 0 to 1198, not 1199"},
      {CE_MKDB_BINARY, {"--seed", "1x", "db"}, "--seed needs a whole number, not '1x'"},
      {CE_MKDB_BINARY, {"--shiny", "db"}, "unrecognized option '--shiny'"},
      {CE_MKDB_BINARY, {"-f", "db"}, "invalid option -- 'f'"},
      {CE_MKDB_BINARY, {"--force=yes", "db"}, "option '--force' doesn't allow an argument"},
      {CE_INSPECT_BINARY, {"--limit"}, "option '--limit' requires an argument"},
      {CE_INSPECT_BINARY, {"--limit", "some"}, "--limit needs a row count, not 'some'"},
      {CE_INSPECT_BINARY, {"--lim=-3"}, "--limit needs a row count, not '-3'"},
      {CE_INSPECT_BINARY, {"--shiny"}, "unrecognized option '--shiny'"},
      {CE_INSPECT_BINARY, {"one", "two"}, "unexpected argument 'two'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.binary) + " " + ::testing::PrintToString(c.arguments));
    // The messages start with the bare program name, while the binary is given as a path, so its
    // last component is taken.
    const std::string program = std::filesystem::path(c.binary).filename().string();
    TempDirectory directory;
    const ProgramResult result = runProgram(c.binary, c.arguments, directory.path());
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              program + ": " + c.fault + "\nTry '" + program + " --help' for more information.\n");
    // An empty list shows that even the target directory was not made: the arguments are judged
    // before anything is created.
    EXPECT_EQ(directory.names(), std::vector<std::string>{});
  }
}

TEST(Tools, InspectRefusesADirectoryItCannotLookInto) {
  TempDirectory directory;
  directory.write("plain", "not a directory");
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {{"absent", "No such file or directory"}, {"plain", "Not a directory"}};
  for (const auto& c : cases) {
    const ProgramResult result = inspect({c.name}, directory);
    // Status 2 sets a directory that cannot be looked into apart from one that can but holds no
    // database, which is 4.
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, std::string("ce-inspect: cannot inspect directory '") + c.name +
                              "': " + c.reason + "\n");
  }
  EXPECT_EQ(directory.names(), std::vector<std::string>{"plain"});
}

// --version: the program's name, the package and the version on the first
// line, then the copyright and the licence.
TEST(Tools, HelpAndVersionGoToStandardOutput) {
  TempDirectory directory;
  for (const auto& [binary, name] :
       {std::pair{CE_MKDB_BINARY, "ce-mkdb"}, std::pair{CE_INSPECT_BINARY, "ce-inspect"}}) {
    SCOPED_TRACE(binary);
    const ProgramResult help = runProgram(binary, {"--help"}, directory.path());
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_TRUE(contains(help.out, "Usage: ce-")) << help.out;
    EXPECT_TRUE(contains(help.out, "Exit status")) << help.out;
    EXPECT_EQ(help.err, "");

    const ProgramResult version = runProgram(binary, {"--version"}, directory.path());
    EXPECT_EQ(version.exitStatus, 0);
    // The whole output is compared, so any extra line fails. The package name in brackets is the
    // same for both tools.
    EXPECT_EQ(version.out, std::string(name) + " (ce-sort) " + CE_SORT_VERSION + "\n" +
                               std::string(CopyrightNotice));
    EXPECT_EQ(version.err, "");
  }
  EXPECT_EQ(directory.names(), std::vector<std::string>{});
}

TEST(Tools, InspectLooksInTheCurrentDirectoryAndChangesNothing) {
  TempDirectory empty;
  const ProgramResult nothing = inspect({}, empty);
  EXPECT_EQ(nothing.exitStatus, 4);
  EXPECT_TRUE(contains(nothing.out, "REVIEW.CED   missing")) << nothing.out;
  EXPECT_TRUE(contains(nothing.out, "Result: no database here: REVIEW.CED not found"))
      << nothing.out;
  // With no database no check may claim to have passed, since none had anything to look at.
  EXPECT_FALSE(contains(nothing.out, "PASS")) << nothing.out;
  EXPECT_EQ(empty.names(), std::vector<std::string>{});

  TempDirectory directory;
  ASSERT_EQ(mkdb({"--order", "sorted", "."}, directory).exitStatus, 0);
  // Names and review bytes are taken before the inspection and compared after it, so a file added,
  // removed or rewritten would show.
  const auto names = directory.names();
  const auto reviews = directory.read("REVIEW.CED");
  const ProgramResult report = inspect({}, directory);
  EXPECT_EQ(report.exitStatus, 0) << report.out;
  // The report gives the directory's full path although no operand was passed.
  EXPECT_TRUE(contains(report.out, "Database in " + directory.path().string())) << report.out;
  EXPECT_EQ(directory.names(), names);
  EXPECT_EQ(directory.read("REVIEW.CED"), reviews);
}

// A run that fails leaves its record in CE-SORT.ERR, and ce-inspect reads it
// back as what failed and where; a part-record at the end is said to be where
// the next failed run writes, as it then does. The log changes no exit status.
TEST(Tools, InspectShowsWhatTheErrorLogRecords) {
  TempDirectory directory;
  ASSERT_EQ(mkdb({"--order", "random", "--reviews", "6", "db"}, directory).exitStatus, 0);
  // A symbolic link under TITLE.CED fails the run at the title file's open.
  std::filesystem::rename(directory.path() / "db/TITLE.CED", directory.path() / "db/titles");
  std::filesystem::create_symlink("titles", directory.path() / "db/TITLE.CED");
  // The status with the link in place but no log yet. The later inspections are held to this
  // value, so the log alone cannot have changed it.
  const ProgramResult before = inspect({"db"}, directory);
  EXPECT_TRUE(contains(before.out, "Error log CE-SORT.ERR: there is none")) << before.out;

  const ProgramResult failed = runProgram(CE_SORT_BINARY, {"db"}, directory.path());
  ASSERT_EQ(failed.exitStatus, 1);
  // Without -v a failed run says nothing on standard error; the log is where the failure is found.
  EXPECT_EQ(failed.err, "");
  const ProgramResult logged = inspect({"db"}, directory);
  EXPECT_EQ(logged.exitStatus, before.exitStatus) << logged.out;
  EXPECT_TRUE(contains(logged.out,
                       "Error log CE-SORT.ERR: 1 record of 25 bytes\n"
                       "       1  \"Error 2 in line 852\"\n"
                       "          code 2: a file could not be opened or created, or is no regular "
                       "file\n"
                       "          step 852: opening TITLE.CED\n"))
      << logged.out;

  // Adds 7 bytes without padding: the file is now 25 + 7 = 32 bytes, one whole record and a part
  // of 7.
  directory.write("db/CE-SORT.ERR", *directory.read("db/CE-SORT.ERR") + "Error 4");
  const ProgramResult cut = inspect({"db"}, directory);
  EXPECT_EQ(cut.exitStatus, before.exitStatus) << cut.out;
  EXPECT_TRUE(contains(cut.out,
                       "  It ends in part of a record, 7 bytes: \"Error 4\"; the next failed run "
                       "writes its record over them, as record 2.\n"))
      << cut.out;
  ASSERT_EQ(runProgram(CE_SORT_BINARY, {"db"}, directory.path()).exitStatus, 1);
  // Two records, 50 bytes. The second begins at byte 25, over the part-record; appending at the
  // end instead would have left "Error 4" between them and 57 bytes in all.
  EXPECT_EQ(directory.read("db/CE-SORT.ERR"),
            std::string("Error 2 in line 852      Error 2 in line 852      "));
  const ProgramResult twice = inspect({"db"}, directory);
  EXPECT_TRUE(contains(twice.out, "Error log CE-SORT.ERR: 2 records of 25 bytes\n")) << twice.out;
  EXPECT_FALSE(contains(twice.out, "part of a record")) << twice.out;
}

TEST(Tools, InspectLimitsTheTable) {
  TempDirectory directory;
  ASSERT_EQ(mkdb({"--reviews", "30", "--latest", "12", "db"}, directory).exitStatus, 0);
  struct Case {
    Arguments options;
    std::string present;
    std::string absent;
  };
  // With 30 reviews the default table shows 20 and leaves 10, so number 21 is the first not to
  // appear. A limit of 5 leaves 30 - 5 = 25 records and, of the 12 latest slots, 7. The quote
  // after the digits ties the match to the end of a title.
  const Case cases[] = {
      {{}, "10 more records not shown", "00000021\""},
      {{"--limit", "5"}, "25 more records not shown", "00000006\""},
      {{"--limit", "5"}, "7 more slots not shown", "Latest 6:"},
      {{"--limit=0"}, "30 more records not shown", "00000001\""},
      {{"--all"}, "00000030\"", "not shown"},
  };
  for (const Case& c : cases) {
    Arguments arguments = c.options;
    SCOPED_TRACE(::testing::PrintToString(arguments));
    arguments.push_back("db");
    const ProgramResult result = inspect(arguments, directory);
    // The generated database is unsorted, and limiting the table must not alter that verdict.
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(contains(result.out, c.present)) << result.out;
    EXPECT_FALSE(contains(result.out, c.absent)) << result.out;
  }
}

}  // namespace
}  // namespace cesort::testing

// The report ce-inspect prints: tables that show every byte, titles as text
// or byte for byte, the files a run leaves, and checks marked by what the
// next ce-sort run would do.
#include "inspect/report_printer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "sample/sample_database.h"
#include "support/database_builders.h"
#include "support/database_oracle.h"
#include "support/temp_directory.h"

namespace cesort::tools {
namespace {

using testing::DirectoryImage;
using testing::TempDirectory;
using testing::title;
using testing::with;

// One snapshot feeds both the tables and the checks, so a report never mixes two states of the
// directory. Without options the report uses its default row limit and shows titles as text.
std::string printed(const TempDirectory& directory, const ReportOptions& options = {}) {
  const DatabaseSnapshot snapshot = readDatabase(directory.path());
  std::ostringstream out;
  printReport(out, snapshot, checkDatabase(snapshot), options);
  return out.str();
}

// Writes the image into a fresh temporary directory and reports on that. The directory only has to
// live until the inner call returns, because the report comes back as a plain string.
std::string printed(const DirectoryImage& files, const ReportOptions& options = {}) {
  const TempDirectory directory;
  testing::writeDirectory(directory.path(), files);
  return printed(directory, options);
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(ReportPrinter, TableShowsTitlesAndIndexRecordsVisibly) {
  // Built from a count because a string literal would end at its first zero byte. This record must
  // show as \x00{12}, the byte followed by its repeat count.
  const std::string zeroIndex(testing::IndexBytes, '\0');
  // Each file stops at a different record of the four reviews. The index file holds two records: a
  // normal one and one of zero bytes. The title file holds three: "First", a blank one and one of
  // 60 zero bytes. The first slot has only spaces for its number and shows as cleared; the second
  // names review 9, which is beyond the four.
  const std::string text =
      printed({{"REVIEW.CED", std::string(4 * testing::ReviewBytes, 'r')},
               {"INDEX.CED", "IXab00000001" + zeroIndex},
               {"TITLE.CED", title("First") + title("") + std::string(testing::TitleBytes, '\0')},
               {"LATEST.CED", testing::slot("gone", "     ") + testing::slot("x", "    9")}});
  for (const char* part :
       {"\"First\"", "\"IXab00000001\"", "(blank)", "\"\\x00{60}\"", "\"\\x00{12}\"",
        // Record 4 is in no title or index file: missing, not zero bytes.
        "(missing)", "(cleared)", "(no review 9)"}) {
    EXPECT_TRUE(contains(text, part)) << part << "\n" << text;
  }
}

TEST(ReportPrinter, TitlesAndEntryTextsShowAsTextUnlessBytesAreAsked) {
  // The literal is split after \x89 because a hex escape takes in every hex digit that follows,
  // and the c of "clat" is one.
  const DirectoryImage files = with(testing::database({"\xC3\x89"
                                                       "clat",
                                                       "Zebra \xFF"}),
                                    "LATEST.CED",
                                    testing::slot("Latest: \xC3\x89"
                                                  "clat",
                                                  testing::entryNumber(1)));
  const std::string text = printed(files);
  EXPECT_TRUE(contains(text,
                       "\"\xC3\x89"
                       "clat\""))
      << text;
  EXPECT_TRUE(contains(text,
                       "\"Latest: \xC3\x89"
                       "clat\""))
      << text;
  // 0xFF occurs in no valid UTF-8 text, so it is escaped even when titles show as text, while the
  // readable part of the same title stays as it is.
  EXPECT_TRUE(contains(text, "\"Zebra \\xFF\"")) << text;

  const std::string bytes = printed(files, {.bytes = true});
  EXPECT_TRUE(contains(bytes, "\"\\xC3\\x89clat\"")) << bytes;
  EXPECT_TRUE(contains(bytes, "\"Latest: \\xC3\\x89clat\"")) << bytes;
  // The raw pair may appear nowhere in the report, so no table may fall back to text once bytes
  // are asked for.
  EXPECT_FALSE(contains(bytes, "\xC3\x89")) << bytes;
}

// A column after a title of letters beyond ASCII starts where it does after
// ASCII titles: columns count characters, not bytes.
TEST(ReportPrinter, ColumnsLineUpAfterLettersBeyondAscii) {
  // Both titles are two characters wide, but the first takes four bytes and the second two.
  // Padding by bytes would put the next column two places apart in the two rows.
  const std::string text = printed(testing::database({"\xC3\x89\xC3\x89", "AB"}));
  std::istringstream lines(text);
  std::string line;
  std::vector<std::size_t> indexColumns;
  while (std::getline(lines, line)) {
    // The opening quote and first characters of an index record mark where the column after the
    // title starts.
    const std::size_t at = line.find("\"I0000");
    if (at == std::string::npos) continue;
    std::size_t columns = 0;
    for (std::size_t i = 0; i < at; ++i) {
      // Bytes of the form 10xxxxxx continue a UTF-8 character and take no column of their own. C3
      // 89 C3 89 therefore counts as 2, the same as "AB".
      if ((static_cast<unsigned char>(line[i]) & 0xC0u) != 0x80u) ++columns;
    }
    indexColumns.push_back(columns);
  }
  // Stops the test unless exactly one line per record matched, since the next line reads both
  // elements.
  ASSERT_EQ(indexColumns.size(), 2U) << text;
  EXPECT_EQ(indexColumns[0], indexColumns[1]) << text;
}

TEST(ReportPrinter, RowLimitSaysHowManyRowsItLeftOut) {
  const TempDirectory directory;
  SampleOptions options;
  options.reviewCount = 25;
  options.latestSlotCount = 3;
  writeSampleDatabase(directory.path(), options);
  // The default limit is 20 rows: 25 records leave 5 out, and record 21 is the first that must not
  // show.
  const std::string shortened = printed(directory);
  EXPECT_TRUE(contains(shortened, "5 more records not shown")) << shortened;
  EXPECT_FALSE(contains(shortened, "00000021\"")) << shortened;

  // The limit applies to each table on its own: 25 - 2 = 23 records and 3 - 2 = 1 slot, which also
  // takes the singular word.
  const std::string limited = printed(directory, {.rowLimit = 2});
  EXPECT_TRUE(contains(limited, "23 more records not shown")) << limited;
  EXPECT_TRUE(contains(limited, "1 more slot not shown")) << limited;

  // An empty limit means every row, unlike leaving the option out, which keeps the default of 20.
  const std::string all = printed(directory, {.rowLimit = std::nullopt});
  EXPECT_FALSE(contains(all, "not shown")) << all;
  EXPECT_TRUE(contains(all, "00000025\"")) << all;
}

TEST(ReportPrinter, ListsTheFilesARunLeavesBeside) {
  const DirectoryImage database = testing::database({"A", "B"});
  const std::string plain = printed(database);
  EXPECT_FALSE(contains(plain, ".BAK")) << plain;
  // The two trailing spaces match the way the file list prints this name, so only a listing line
  // counts here.
  EXPECT_FALSE(contains(plain, "CE-SORT.CMT  ")) << plain;

  DirectoryImage files = database;
  // The backups hold three records while the database holds two, so the counts expected below can
  // only come from the .BAK files themselves: 3 * 1199 = 3597, 3 * 12 = 36 and 3 * 60 = 180 bytes.
  files["REVIEW.BAK"] = std::string(3 * testing::ReviewBytes, 'r');
  files["INDEX.BAK"] = std::string(3 * testing::IndexBytes, 'i');
  files["TITLE.BAK"] = std::string(3 * testing::TitleBytes, 't');
  files["LATEST.BAK"] = std::string(testing::SlotBytes, 'l');
  files["CE-SORT.CMT"] = "x";
  files["CE-SORT.LST"] = "x";
  const std::string text = printed(files);
  for (const char* line :
       {"  REVIEW.BAK         3597 bytes  3 records of 1199 bytes  (backup of REVIEW.CED)\n",
        "  INDEX.BAK            36 bytes  3 records of 12 bytes  (backup of INDEX.CED)\n",
        "  TITLE.BAK           180 bytes  3 records of 60 bytes  (backup of TITLE.CED)\n",
        "  LATEST.BAK           77 bytes  1 slot of 77 bytes  (backup of LATEST.CED)\n",
        "  CE-SORT.LST  work file\n",
        "  CE-SORT.CMT  a replacement of the database files was interrupted\n"}) {
    EXPECT_TRUE(contains(text, line)) << line << text;
  }
}

// A database file named in other letter case is shown where the file of
// its name is missing, and only there: in the list of files, in the check of
// the files, and in what the next run says.
TEST(ReportPrinter, ShowsADatabaseFileInOtherCaseInPlaceOfAMissingOne) {
  DirectoryImage database = testing::database({"B", "A"});
  database["LATEST.CED"] = testing::slot("newest", testing::entryNumber(1));
  const struct {
    const char* upper;
    const char* lower;
    const char* fileLine;
  } cases[] = {
      {"REVIEW.CED", "review.ced", "  REVIEW.CED   missing; review.ced is there"},
      {"INDEX.CED", "index.ced", "  INDEX.CED    missing; index.ced is there"},
      {"TITLE.CED", "Title.Ced", "  TITLE.CED    missing; Title.Ced is there"},
      {"LATEST.CED", "latest.ced", "  LATEST.CED   missing; latest.ced is there"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.upper);
    // The file keeps its contents and changes only its name, so the letter case is the only thing
    // the report can object to.
    DirectoryImage files = with(database, c.lower, database.at(c.upper));
    files.erase(c.upper);
    const std::string text = printed(files);
    EXPECT_TRUE(contains(
        text, std::string(c.fileLine) + ": the database's files must be named in upper case\n"))
        << text;
    EXPECT_TRUE(contains(text, std::string("  FAIL  database files: ") + c.upper +
                                   " is missing: " + c.lower + " stands in its place\n"))
        << text;
    EXPECT_TRUE(contains(text, std::string("\nNext run: would do nothing: found ") + c.lower +
                                   ": the database's files must be named in upper case\n"))
        << text;

    // Beside the file of its name, a name in other case is no one's.
    const std::string beside = printed(with(database, c.lower, "stray"));
    EXPECT_FALSE(contains(beside, c.lower)) << beside;
  }
}

// The rest of the report's line that starts with prefix; none when none does.
std::optional<std::string> reportLine(const std::string& report, const std::string& prefix) {
  // The newline in front ties the prefix to the start of a line, so "It changes: " is not found in
  // the middle of another line. A prefix on the very first line of the report would not be found.
  const std::size_t at = report.find("\n" + prefix);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t start = at + 1 + prefix.size();
  // If the last line has no newline, find gives npos and the count becomes huge; substr then cuts
  // it to the end of the report.
  return report.substr(start, report.find('\n', start) - start);
}

// What a -b run would do is shown where it does more than a plain run, or
// where a .BAK set stands: its line, and the .BAK names it changes beyond
// those a plain run changes.
TEST(ReportPrinter, SaysWhatARunWithBackupsDoesBeyondAPlainOne) {
  DirectoryImage unsorted = testing::database({"B", "A"});
  // The slot points at record 1, "B", which sorting moves to record 2. That is why the unsorted
  // cases expect one slot re-pointed and LATEST.CED replaced.
  unsorted["LATEST.CED"] = testing::slot("newest", testing::entryNumber(1));
  DirectoryImage sorted = testing::database({"A", "B"});
  sorted["LATEST.CED"] = testing::slot("newest", testing::entryNumber(1));
  // Takes the image by value, so the sorted and unsorted images stay free of backups for the other
  // cases.
  const auto withAnOlderSet = [](DirectoryImage files) {
    for (const char* name : {"REVIEW.BAK", "INDEX.BAK", "TITLE.BAK", "LATEST.BAK"}) {
      files[name] = "older";
    }
    return files;
  };
  const std::string sorts = "sort 2 reviews; latest list: 1 slot re-pointed";
  const std::string replaced =
      "CE-SORT.LCK created, INDEX.CED replaced, LATEST.CED replaced, REVIEW.CED replaced, "
      "TITLE.CED replaced";
  // An empty optional means the report must have no such line at all, which differs from a line
  // with nothing after its prefix.
  struct Case {
    const char* name;
    DirectoryImage files;
    std::optional<std::string> withBackups;
    std::optional<std::string> changes;
  };
  // A run that writes nothing leaves an older .BAK set alone, so only the lock file changes there.
  // A run that sorts reports the backups as created or replaced, depending on whether a set
  // already stands.
  const Case cases[] = {
      {"in order", sorted, std::nullopt, "CE-SORT.LCK created"},
      {"in order beside an older set", withAnOlderSet(sorted),
       "would write nothing: already in order", "CE-SORT.LCK created"},
      {"out of order", unsorted, "would " + sorts + "; would keep the old files as the .BAK set",
       replaced +
           "; with -b also INDEX.BAK created, LATEST.BAK created, REVIEW.BAK created, TITLE.BAK "
           "created"},
      {"out of order beside an older set", withAnOlderSet(unsorted),
       "would " + sorts + "; would keep the old files as the .BAK set",
       replaced + "; with -b also INDEX.BAK replaced, LATEST.BAK replaced, REVIEW.BAK replaced, "
                  "TITLE.BAK replaced"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = printed(c.files);
    EXPECT_EQ(reportLine(text, "With -b: "), c.withBackups) << text;
    EXPECT_EQ(reportLine(text, "It changes: "), c.changes) << text;
    // The changes of a -b run are added to the "It changes: " line after "; with -b also", never
    // given a line of their own.
    EXPECT_EQ(reportLine(text, "With -b it changes: "), std::nullopt) << text;
  }

  // A .BAK name that cannot take its backup: the -b run sorts all the same
  // and changes what a plain run changes.
  const TempDirectory directory;
  testing::writeDirectory(directory.path(), unsorted);
  // An image holds only file contents, so the directory that blocks the name is made by hand.
  std::filesystem::create_directory(directory.path() / "INDEX.BAK");
  const std::string text = printed(directory);
  EXPECT_EQ(
      reportLine(text, "With -b: "),
      "would " + sorts + "; backups would not be kept: INDEX.BAK is not a regular file of its own")
      << text;
  // One blocked name drops the whole set: the other three .BAK names are not listed as changed
  // either.
  EXPECT_EQ(reportLine(text, "It changes: "), replaced) << text;
}

// The same finding can carry a different mark. Leftover work files are a NOTE when the database is
// in order, because the next run does not touch them, and SORT when a sort is due, because that
// run clears them.
TEST(ReportPrinter, ChecksAreMarkedByWhatTheNextRunDoes) {
  struct Case {
    const char* name;
    DirectoryImage files;
    std::vector<std::string> lines;
  };
  const DirectoryImage sorted = testing::database({"A", "B"});
  // Several leftover files count as one finding, so two of them still leave 9 of 10 checks passed.
  // In the case both broken and with work files, slot 9 of two reviews is the failure, and the
  // title order and the work file are the 2 more.
  const Case cases[] = {
      {"sorted", sorted, {"  PASS  title order:", "\nResult: all 10 checks passed\n"}},
      {"sorted, with work files",
       with(with(sorted, "REVIEW.TMP", ""), "CE-SORT.BK1", ""),
       {"  NOTE  work files left behind: REVIEW.TMP, CE-SORT.BK1; no fault:",
        "\nResult: no fault: 9 of 10 checks passed, 1 note of what no ce-sort run changes\n"}},
      {"unsorted",
       testing::database({"B", "A"}),
       {"  SORT  title order: needs sorting:",
        "\nResult: needs sorting: the next ce-sort run puts right what 1 of 10 checks found\n"}},
      {"unsorted, with work files",
       with(testing::database({"B", "A"}), "TITLE.TMP", ""),
       {"  SORT  work files left behind: TITLE.TMP; the next ce-sort run clears them",
        "\nResult: needs sorting: the next ce-sort run puts right what 2 of 10 checks found\n"}},
      {"broken",
       with(sorted, "INDEX.CED", ""),
       {"  FAIL  record counts differ:",
        "\nResult: 1 of 10 checks failed, which no ce-sort run puts right\n"}},
      {"broken and with work files",
       with(with(testing::database({"B", "A"}), "LATEST.CED", testing::slot("x", "00009")),
            "TITLE.TMP", ""),
       {"  FAIL  latest slots:", "  SORT  work files left behind: TITLE.TMP",
        "\nResult: 1 of 10 checks failed, which no ce-sort run puts right; the next ce-sort run "
        "puts right what 2 more found\n"}},
      {"no database", {}, {"\nResult: no database here: REVIEW.CED not found; nothing to check\n"}},
      {"an empty review file",
       {{"REVIEW.CED", ""}},
       {"\nNext run: would remove the empty REVIEW.CED: no reviews\n",
        "\nResult: no database here: REVIEW.CED is empty: no reviews; nothing to check\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = printed(c.files);
    for (const std::string& line : c.lines) EXPECT_TRUE(contains(text, line)) << line << text;
    // No check passes or fails of files that are not there.
    if (c.files.count("INDEX.CED") == 0) {
      EXPECT_FALSE(contains(text, "\nChecks\n")) << text;
    }
  }
}

}  // namespace
}  // namespace cesort::tools

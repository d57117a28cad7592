// ce-inspect's checks on databases written to real directories: each fault is
// found, and judged by what the next ce-sort run would make of it; a database
// that only needs sorting is not a broken one.
#include "inspect/database_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/constants.h"
#include "inspect/report_printer.h"
#include "platform/directory_file_system.h"
#include "platform/stop_requests.h"
#include "run/run_summary.h"
#include "run/sort_run.h"
#include "support/database_builders.h"
#include "support/database_oracle.h"
#include "support/recording_console.h"
#include "support/temp_directory.h"
#include "support/test_clock.h"

namespace cesort::tools {
namespace {

using testing::DirectoryImage;
using testing::entryNumber;
using testing::slot;
using testing::TempDirectory;
using testing::with;
using testing::without;

// Slots naming the given entry number fields.
std::string slots(const std::vector<std::string>& fields) {
  // The position in the vector is the position in LATEST.CED: the first field becomes slot 1, and
  // an empty vector gives an empty file. Fields go through unchecked, so a case can hand in a
  // malformed number. The literals used below are each five characters wide, like "3    " or "
  // x1".
  std::string list;
  for (const std::string& field : fields) list += slot("Latest entry", field);
  return list;
}

// Three reviews in title order with a latest list naming reviews 1 and 3.
DirectoryImage sortedDatabase() {
  // Both slots name reviews that exist, so the latest list adds no finding of its own to a case
  // that changes another file.
  return with(testing::database({"Alpha", "Beta", "Gamma"}), "LATEST.CED",
              slots({entryNumber(1), entryNumber(3)}));
}

// The same database with its first two titles swapped. Title order is its only finding, so
// whatever else a case expects comes from what that case changes. Its two latest slots are the "2
// slots re-pointed" in the run lines further down.
DirectoryImage unsortedDatabase() {
  return with(testing::database({"Beta", "Alpha", "Gamma"}), "LATEST.CED",
              slots({entryNumber(1), entryNumber(3)}));
}

// The bytes of a whole TITLE.CED, one record after another with nothing between them. The texts
// keep the order given, so a case decides the order by how it lists them, and "" stands for a
// blank title.
std::string titles(const std::vector<std::string>& texts) {
  std::string file;
  for (const std::string& text : texts) file += testing::title(text);
  return file;
}

using Findings = std::map<CheckId, CheckStatus>;

// The checks that did not pass, with their statuses.
Findings findings(const std::vector<CheckResult>& results) {
  // Comparing this map with an expected one is exact both ways: a finding too many fails a case
  // just as a missing one does. An empty list of results gives an empty map too, so a directory
  // without a database needs the separate test below.
  Findings found;
  for (const CheckResult& result : results) {
    if (result.status != CheckStatus::Passed) found[result.id] = result.status;
  }
  return found;
}

// Titles as a copy in text mode leaves them: each record and CR LF.
std::string crlfTitles(const std::vector<std::string>& texts) {
  // Each record is 62 bytes, so three make 186, which is three 60-byte titles and 6 bytes over.
  // Read in steps of 60, record 2 starts with the CR LF that ended the first title. CR is 0x0D and
  // sorts before any letter, so such a file is out of order whatever its titles say.
  std::string file;
  for (const std::string& text : texts) file += testing::title(text) + "\r\n";
  return file;
}

// Each title and a line feed: 61 bytes a record.
std::string lineFeedTitles(const std::vector<std::string>& texts) {
  // Sixty such records are 3660 bytes, which is also exactly 61 titles of 60 bytes. At that count
  // the file leaves no fragment, and its length alone gives nothing away.
  std::string file;
  for (const std::string& text : texts) file += testing::title(text) + "\n";
  return file;
}

// Titles in order, so many of them.
std::vector<std::string> titlesInOrder(int count) {
  // Numbering from 100 keeps each number at three digits, so text order is number order. That
  // holds up to 900 titles: the next would be "Title 1000", which sorts before "Title 101".
  std::vector<std::string> texts;
  for (int n = 0; n < count; ++n) texts.push_back("Title " + std::to_string(100 + n));
  return texts;
}

// Each call writes a directory of its own, so no case sees files of another. The directory has to
// outlive readDatabase; checkDatabase is given only the snapshot, and the results are returned by
// value.
std::vector<CheckResult> checksOf(const DirectoryImage& files) {
  const TempDirectory directory;
  testing::writeDirectory(directory.path(), files);
  return checkDatabase(readDatabase(directory.path()));
}

// The full report on the same files, for the message of a failed expectation. It writes the files
// again because checksOf keeps neither its directory nor its snapshot. GoogleTest evaluates what
// is streamed into an expectation only when that fails, so passing cases don't pay for it.
std::string printed(const DirectoryImage& files) {
  const TempDirectory directory;
  testing::writeDirectory(directory.path(), files);
  const DatabaseSnapshot snapshot = readDatabase(directory.path());
  std::ostringstream out;
  printReport(out, snapshot, checkDatabase(snapshot), {});
  return out.str();
}

// One table covers the judgement of each fault. The same fault often stands in it twice, beside a
// database in order and beside one out of order, because a run rewrites files only in the second
// case: counts out of step are Fail in the first and Sort in the second.
TEST(DatabaseChecks, EachFaultIsJudgedByWhatTheNextRunMakesOfIt) {
  using enum CheckId;
  // The using declaration above brings in the check names only, so the statuses get short names
  // here. Note is no fault, Sort is put right by the next run, and Fail stays whatever run
  // follows.
  constexpr CheckStatus Note = CheckStatus::Noted;
  constexpr CheckStatus Sort = CheckStatus::NextRunMends;
  constexpr CheckStatus Fail = CheckStatus::Failed;
  // Ten slots that all name one of the three reviews, to fill the part of the list that is
  // checked. One more slot naming review 99 may follow without a finding.
  const std::vector<std::string> tenGoodSlots = {
      entryNumber(1), entryNumber(2), entryNumber(3), entryNumber(1), entryNumber(2),
      entryNumber(3), entryNumber(1), entryNumber(2), entryNumber(3), entryNumber(1)};
  // The same ten with the last one naming review 4 of 3. Slot 10 must still be found bad while
  // slot 11 is left alone, so the two cases together hold the limit from both sides.
  std::vector<std::string> tenWithABadLast = tenGoodSlots;
  tenWithABadLast.back() = entryNumber(4);
  // The count has to be given to the constructor, as a string made from a literal would end at the
  // first zero byte. Zero bytes sort before letters and don't count as blank, so this title is in
  // order at the front.
  const std::string zeroTitle(testing::TitleBytes, '\0');
  // Three reviews of 1199 bytes, 3597 in all, for cases that append a fragment. Half a review is
  // 599.5 bytes: 599 extra bytes leave three reviews and a fragment, while 600 make the count
  // four, and the fourth review then has no title or index record.
  const std::string reviews = testing::database({"Alpha", "Beta", "Gamma"})["REVIEW.CED"];
  // With a line feed after each, these sixty give a TITLE.CED of 3660 bytes, the same length as
  // the 61 plain titles on the next line. The pair shows that the line feeds decide, not the
  // length: the first is Fail, the second has no finding.
  const std::vector<std::string> sixtyTitles = titlesInOrder(60);
  const std::vector<std::string> sixtyOneTitles = titlesInOrder(61);
  struct Case {
    const char* name;
    DirectoryImage files;
    // Only checks that do not pass are listed; one left out of the map must have passed.
    Findings expected;
  };
  // Reviews of 1200 or 1201 bytes add no SameRecordCount finding: 3600 and 3603 bytes are three
  // reviews of 1199 with 3 and 6 bytes over, so the count stays 3. The sixty titles with line
  // feeds do add one, as 3660 bytes read as 61 titles beside 60 reviews. Where record sizes are
  // wrong, titles out of order are Fail instead of Sort, because rewriting misaligned records
  // mends nothing.
  const std::vector<Case> cases = {
      // In order: nothing to find.
      {"sorted", sortedDatabase(), {}},
      {"no latest list", without(sortedDatabase(), "LATEST.CED"), {}},
      {"empty latest list", with(sortedDatabase(), "LATEST.CED", ""), {}},
      {"equal titles keep order",
       with(sortedDatabase(), "TITLE.CED", titles({"Alpha", "Alpha", "Beta"})),
       {}},
      {"zero bytes are not blank",
       with(sortedDatabase(), "TITLE.CED", zeroTitle + titles({"Alpha", "Beta"})),
       {}},
      {"bytes above 0x7F sort last",
       with(sortedDatabase(), "TITLE.CED",
            titles({"Alpha", "Zeta",
                    "\xC3\x9C"
                    "ber"})),
       {}},
      {"slots 1 to 10 good", with(sortedDatabase(), "LATEST.CED", slots(tenGoodSlots)), {}},
      {"slot 11 is not renumbered",
       with(sortedDatabase(), "LATEST.CED", slots(tenGoodSlots) + slots({entryNumber(99)})),
       {}},
      {"a cleared slot names no review and is valid",
       with(sortedDatabase(), "LATEST.CED", slots({"     ", entryNumber(2)})),
       {}},
      {"a slot number as ce-sort reads it: left-justified, leading zeros",
       with(sortedDatabase(), "LATEST.CED", slots({"3    ", "00002"})),
       {}},
      // Needs sorting: the next run sorts the database.
      {"titles out of order", unsortedDatabase(), {{TitlesInOrder, Sort}}},
      {"last title out of order",
       with(sortedDatabase(), "TITLE.CED", titles({"Alpha", "Gamma", "Beta"})),
       {{TitlesInOrder, Sort}}},
      {"a blank title, though in order",
       with(sortedDatabase(), "TITLE.CED", titles({"", "Alpha", "Beta"})),
       {{TitlesInOrder, Sort}}},
      {"a blank title among titles in order",
       with(sortedDatabase(), "TITLE.CED", titles({"Alpha", "", "Beta"})),
       {{TitlesInOrder, Sort}}},
      {"bytes above 0x7F first are out of order",
       with(sortedDatabase(), "TITLE.CED",
            titles({"\xC3\x9C"
                    "ber",
                    "Alpha", "Zeta"})),
       {{TitlesInOrder, Sort}}},
      {"a sort mends counts out of step",
       with(unsortedDatabase(), "INDEX.CED", testing::indexRecord(1)),
       {{TitlesInOrder, Sort}, {SameRecordCount, Sort}}},
      {"a sort mends a fragment of the parallel files",
       with(unsortedDatabase(), "TITLE.CED", titles({"Beta", "Alpha", "Gamma"}) + "Z"),
       {{TitlesInOrder, Sort}, {NoFragments, Sort}}},
      {"titles that hold CR and LF bytes are titles",
       with(sortedDatabase(), "TITLE.CED", titles({"Alpha\r\n", "Beta\n", "Gamma\r\n"})),
       {}},
      // Beside a database in order, which no run writes to: no fault.
      {"work files left behind", with(sortedDatabase(), "INDEX.TMP", ""), {{NoWorkFiles, Note}}},
      {"the latest list's work file left behind",
       with(sortedDatabase(), "CE-SORT.LST", "x"),
       {{NoWorkFiles, Note}}},
      {"a staged backup left behind",
       with(sortedDatabase(), "CE-SORT.BK1", ""),
       {{NoWorkFiles, Note}}},
      // A run that rewrites the database clears them.
      {"work files beside a database out of order",
       with(with(unsortedDatabase(), "REVIEW.TMP", ""), "CE-SORT.BK4", "x"),
       {{NoWorkFiles, Sort}, {TitlesInOrder, Sort}}},
      // An interrupted replacement: the files may be part new, part old.
      {"interrupted replacement",
       with(sortedDatabase(), "CE-SORT.CMT", "x"),
       {{NoReplacementDue, Sort}}},
      // A CE-SORT.CMT that is no record is removed by the next run, which
      // then leaves a database in order as it is.
      {"a torn commit record with the parallel files out of step",
       with(with(with(sortedDatabase(), "CE-SORT.CMT", "x"), "TITLE.TMP", ""), "INDEX.CED",
            testing::indexRecord(1)),
       {{NoReplacementDue, Sort}, {NoWorkFiles, Note}, {SameRecordCount, Fail}}},
      // Broken: no run mends it.
      {"counts out of step in a database in order",
       with(sortedDatabase(), "INDEX.CED", testing::indexRecord(1)),
       {{SameRecordCount, Fail}}},
      {"long title file in order",
       with(sortedDatabase(), "TITLE.CED", titles({"Alpha", "Beta", "Gamma", "Delta"})),
       {{SameRecordCount, Fail}}},
      {"short title file: zero bytes sort first, so it needs sorting",
       with(sortedDatabase(), "TITLE.CED", titles({"Alpha", "Beta"})),
       {{SameRecordCount, Sort}, {TitlesInOrder, Sort}}},
      {"index fragment in a database in order",
       with(sortedDatabase(), "INDEX.CED",
            testing::database({"a", "b", "c"})["INDEX.CED"] + "12345"),
       {{NoFragments, Fail}}},
      {"latest fragment, whatever the order",
       with(unsortedDatabase(), "LATEST.CED", slots({entryNumber(1)}) + "x"),
       {{NoFragments, Fail}, {TitlesInOrder, Sort}}},
      {"review fragment of 599 bytes, not a review",
       with(sortedDatabase(), "REVIEW.CED", reviews + std::string(599, 'r')),
       {{NoFragments, Fail}}},
      {"review fragment of 600 bytes: a fourth review with a zero title",
       with(sortedDatabase(), "REVIEW.CED", reviews + std::string(600, 'r')),
       {{NoFragments, Sort}, {SameRecordCount, Sort}, {TitlesInOrder, Sort}}},
      {"a fragment and no review",
       {{"REVIEW.CED", "x"}, {"INDEX.CED", ""}, {"TITLE.CED", ""}},
       {{NoFragments, Fail}}},
      {"slot 10 names a missing review",
       with(sortedDatabase(), "LATEST.CED", slots(tenWithABadLast)),
       {{LatestSlots, Fail}}},
      {"a sort does not mend a slot naming no review",
       with(unsortedDatabase(), "LATEST.CED", slots({entryNumber(1), entryNumber(0)})),
       {{LatestSlots, Fail}, {TitlesInOrder, Sort}}},
      {"slot number not a number",
       with(sortedDatabase(), "LATEST.CED", slots({"   x1"})),
       {{LatestSlots, Fail}}},
      {"slot number zero bytes",
       with(sortedDatabase(), "LATEST.CED", slots({std::string(5, '\0')})),
       {{LatestSlots, Fail}}},
      {"index file missing",
       without(sortedDatabase(), "INDEX.CED"),
       {{FilesPresent, Fail}, {SameRecordCount, Fail}}},
      // Records of another length: a sort would pair them misaligned.
      {"reviews of 1200 bytes",
       with(unsortedDatabase(), "REVIEW.CED", std::string(3 * 1200, 'r')),
       {{RecordSizes, Fail}, {NoFragments, Fail}, {TitlesInOrder, Fail}}},
      {"reviews of 1201 bytes",
       with(sortedDatabase(), "REVIEW.CED", std::string(3 * 1201, 'r')),
       {{RecordSizes, Fail}, {NoFragments, Fail}}},
      {"titles of 62 bytes, CR LF after each",
       with(unsortedDatabase(), "TITLE.CED", crlfTitles({"Beta", "Alpha", "Gamma"})),
       {{RecordSizes, Fail}, {NoFragments, Fail}, {TitlesInOrder, Fail}}},
      {"titles of 61 bytes: a length of no whole number of titles",
       with(sortedDatabase(), "TITLE.CED", std::string(3 * 61, 't')),
       {{RecordSizes, Fail}, {NoFragments, Fail}}},
      // 60 of 61 bytes are 61 of 60: only a line feed at each end tells.
      {"sixty titles of 61 bytes, each ending in a line feed",
       with(testing::database(sixtyTitles), "TITLE.CED", lineFeedTitles(sixtyTitles)),
       {{RecordSizes, Fail}, {SameRecordCount, Fail}, {TitlesInOrder, Fail}}},
      {"61 titles of 60 bytes, a length of 60 of 61 bytes", testing::database(sixtyOneTitles), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<CheckResult> results = checksOf(c.files);
    // The whole map is compared, so a new check that reports on any of these databases shows up
    // here and has to be added to the cases it touches.
    EXPECT_EQ(findings(results), c.expected) << printed(c.files);
    // Starting from Passed gives the right answer for an empty map.
    CheckStatus worst = CheckStatus::Passed;
    // Taking the largest status relies on CheckStatus being declared from mildest to gravest:
    // Passed, Noted, NextRunMends, Failed. The torn commit record with Sort, Note and Fail comes
    // out as Fail. Reordering the enumerators would change this result.
    for (const auto& [id, status] : c.expected) worst = std::max(worst, status);
    EXPECT_EQ(worstStatus(results), worst);
  }
}

TEST(DatabaseChecks, CapacityIsFiveThousandReviewsAndNoRunSortsMore) {
  // The last count that is still sorted and the first that is not.
  for (int count : {base::Capacity, base::Capacity + 1}) {
    SCOPED_TRACE(count);
    // Reversed titles: a sort is needed, and only a run that sorts does it.
    std::vector<std::string> texts;
    // Adding 100000 keeps all the numbers at six digits, so text order follows number order and
    // counting down really is reversed. For a count of 5001 the titles run from "Title 105001" to
    // "Title 100001".
    for (int n = count; n >= 1; --n) texts.push_back("Title " + std::to_string(100000 + n));
    const std::vector<CheckResult> results = checksOf(testing::database(texts));
    // One review too many turns the title order from Sort into Fail, since the run that would have
    // sorted now fails itself. That is why a single cause gives three findings.
    const Findings expected = count > base::Capacity
                                  ? Findings{{CheckId::Capacity, CheckStatus::Failed},
                                             {CheckId::TitlesInOrder, CheckStatus::Failed},
                                             {CheckId::NextRunCompletes, CheckStatus::Failed}}
                                  : Findings{{CheckId::TitlesInOrder, CheckStatus::NextRunMends}};
    EXPECT_EQ(findings(results), expected);
  }
}

TEST(DatabaseChecks, VerdictsSayWhatCeSortWouldDo) {
  // Returns the verdict by value, because the results it is taken from are a temporary that is
  // gone when the call ends.
  const auto verdictOf = [](const DirectoryImage& files, CheckId id) {
    return resultOf(checksOf(files), id).verdict;
  };
  // The verdicts are compared character for character, so a change of wording in the checks has to
  // be made here as well.
  EXPECT_EQ(verdictOf(sortedDatabase(), CheckId::TitlesInOrder),
            "title order: titles in order and none blank, so ce-sort would leave the database "
            "untouched");
  // Records are counted from 1: "Beta" is record 3 and sorts before "Gamma", record 2.
  EXPECT_EQ(verdictOf(with(sortedDatabase(), "TITLE.CED", titles({"Alpha", "Gamma", "Beta"})),
                      CheckId::TitlesInOrder),
            "title order: needs sorting: the title of record 3 sorts before that of record 2; "
            "ce-sort would rewrite the database");
  EXPECT_EQ(verdictOf(with(sortedDatabase(), "TITLE.CED", titles({"", "Alpha", "Beta"})),
                      CheckId::TitlesInOrder),
            "title order: needs sorting: 1 blank title (record 1), which a sort drops; ce-sort "
            "would rewrite the database");
  // A blank title is dropped wherever it stands: order is told among the
  // titles a sort keeps.
  EXPECT_EQ(verdictOf(with(sortedDatabase(), "TITLE.CED", titles({"Alpha", "", "Beta"})),
                      CheckId::TitlesInOrder),
            "title order: needs sorting: 1 blank title (record 2), which a sort drops; ce-sort "
            "would rewrite the database");
  // Record 2 is blank and left out of the comparison, so record 3, "Alpha", is set against record
  // 1, "Beta". Both reasons then stand in one verdict, order first and blanks second.
  EXPECT_EQ(verdictOf(with(sortedDatabase(), "TITLE.CED", titles({"Beta", "", "Alpha"})),
                      CheckId::TitlesInOrder),
            "title order: needs sorting: the title of record 3 sorts before that of record 1; 1 "
            "blank title (record 2), which a sort drops; ce-sort would rewrite the database");
  // An empty INDEX.CED is present with 0 records, which is a matter of counts. Only a missing file
  // is a finding of FilesPresent too.
  EXPECT_EQ(verdictOf(with(sortedDatabase(), "INDEX.CED", ""), CheckId::SameRecordCount),
            "record counts differ: REVIEW.CED holds 3 reviews, INDEX.CED 0 records, TITLE.CED 3 "
            "records; the titles are in order, so ce-sort leaves the files as they are");
  EXPECT_EQ(verdictOf(with(sortedDatabase(), "REVIEW.TMP", ""), CheckId::NoWorkFiles),
            "work files left behind: REVIEW.TMP; no fault: nothing reads them; the next ce-sort "
            "run leaves them, as it rewrites no file of the database; one that does clears them "
            "(they may be deleted while no run is at work)");
  // The same leftover as above, but this database is out of order, so the next run rewrites files
  // and clears it. The advice on deleting it by hand is then left out.
  EXPECT_EQ(verdictOf(with(unsortedDatabase(), "REVIEW.TMP", ""), CheckId::NoWorkFiles),
            "work files left behind: REVIEW.TMP; the next ce-sort run clears them");
  EXPECT_EQ(verdictOf(with(sortedDatabase(), "CE-SORT.BK2", ""), CheckId::NoWorkFiles),
            "work files left behind: CE-SORT.BK2; no fault: nothing reads them; the next ce-sort "
            "run leaves them, as it rewrites no file of the database; one that does clears them "
            "(they may be deleted while no run is at work)");
}

TEST(DatabaseChecks, RecordsOfAnotherLengthAreToldAsWhatTheyLookLike) {
  const auto verdictOf = [](const DirectoryImage& files) {
    return resultOf(checksOf(files), CheckId::RecordSizes).verdict;
  };
  // 3600 bytes are 3 times 1200, but 3 times 1199 leaves 3 over. The bytes are all 'r', so here
  // the length alone suggests the other record size.
  EXPECT_EQ(verdictOf(with(sortedDatabase(), "REVIEW.CED", std::string(3 * 1200, 'r'))),
            "record sizes: REVIEW.CED looks like 3 records of 1200 bytes (3600 bytes, no whole "
            "number of 1199-byte reviews), not reviews of 1199 bytes: a sort would pair "
            "misaligned records, and no ce-sort run mends it (copy the file back byte for byte)");
  // Two files at fault share one verdict, and the advice turns to the plural. The reviews are told
  // by their length, 3603 being 3 times 1201. The titles, 186 bytes or 3 times 62, also have a
  // line feed at the end of each record, which the verdict mentions for that file only.
  EXPECT_EQ(verdictOf(with(with(sortedDatabase(), "TITLE.CED", crlfTitles({"A", "B", "C"})),
                           "REVIEW.CED", std::string(3 * 1201, 'r'))),
            "record sizes: REVIEW.CED looks like 3 records of 1201 bytes (3603 bytes, no whole "
            "number of 1199-byte reviews), not reviews of 1199 bytes; TITLE.CED looks like 3 "
            "records of 62 bytes, each ending in a line feed as a copy in text mode leaves them, "
            "not titles of 60 bytes: a sort would pair misaligned records, and no ce-sort run "
            "mends it (copy the files back byte for byte)");
  // What a sort would make of such files is no mending.
  EXPECT_EQ(resultOf(checksOf(with(unsortedDatabase(), "TITLE.CED", crlfTitles({"B", "A", "C"}))),
                     CheckId::TitlesInOrder)
                .verdict,
            "title order: needs sorting: the title of record 2 sorts before that of record 1; the "
            "next ce-sort run rewrites the files with misaligned records paired (see record "
            "sizes)");
}

// Where there is no REVIEW.CED, or an empty one, there is nothing to check:
// not a broken database, and not one every check passes.
TEST(DatabaseChecks, NoDatabaseIsItsOwnAnswer) {
  struct Case {
    const char* name;
    DirectoryImage files;
    // Empty when there is something to check.
    std::string reason;
  };
  const Case cases[] = {
      {"nothing at all", {}, "REVIEW.CED not found"},
      {"only a latest list", {{"LATEST.CED", slots({entryNumber(1)})}}, "REVIEW.CED not found"},
      {"an empty review file", {{"REVIEW.CED", ""}}, "REVIEW.CED is empty: no reviews"},
      {"an empty database",
       {{"REVIEW.CED", ""}, {"INDEX.CED", ""}, {"TITLE.CED", ""}},
       "REVIEW.CED is empty: no reviews"},
      // A database in other case, an interrupted replacement or bytes of
      // a review: something to check.
      {"a review file in other case", {{"review.ced", testing::review(1)}}, ""},
      {"an interrupted replacement", {{"CE-SORT.CMT", "x"}}, ""},
      {"part of a review", {{"REVIEW.CED", "x"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDirectory directory;
    testing::writeDirectory(directory.path(), c.files);
    const DatabaseSnapshot snapshot = readDatabase(directory.path());
    EXPECT_EQ(noDatabaseReason(snapshot), c.reason);
    // The two answers must go together: no check results exactly when there is a reason, and at
    // least one result when there is none. A caller can therefore tell "nothing to check" from
    // "all passed".
    EXPECT_EQ(checkDatabase(snapshot).empty(), !c.reason.empty());
  }
}

// A run that fails says so in the log where the log takes the record, and on
// standard error where it cannot (CE-SORT.ERR a link, which no run writes
// through).
TEST(DatabaseChecks, TheNextRunLogsOnlyWhereTheLogCanBeWritten) {
  // Both rounds fail for the same cause and differ only in whether CE-SORT.ERR can be written.
  for (const bool logTaken : {true, false}) {
    SCOPED_TRACE(logTaken);
    const TempDirectory directory;
    DirectoryImage files = unsortedDatabase();
    // The good title bytes are kept under another name for the link to lead to, so the run fails
    // because TITLE.CED is a link and not because its contents are missing. The copy has to come
    // before the erase, and the erase before the link, as create_symlink fails on a name already
    // in use.
    files["titles"] = files.at("TITLE.CED");
    files.erase("TITLE.CED");
    testing::writeDirectory(directory.path(), files);
    std::filesystem::create_symlink("titles", directory.path() / "TITLE.CED");
    // Nothing named "elsewhere" is written, so this link leads nowhere. The target is relative and
    // is resolved from the directory that holds the link.
    if (!logTaken) std::filesystem::create_symlink("elsewhere", directory.path() / "CE-SORT.ERR");
    EXPECT_EQ(
        resultOf(checkDatabase(readDatabase(directory.path())), CheckId::NextRunCompletes).verdict,
        logTaken ? "next run: fails, and logs Error 2 in line 852"
                 : "next run: fails, and reports Error 2 in line 852 on standard error, as "
                   "CE-SORT.ERR cannot take it");
  }
}

// ce-inspect, then a ce-sort run, over and over: what ce-inspect says the
// next run does is what it then does, and once the run has done what it can,
// ce-inspect says the same again. There the verdict is a pass (notes
// allowed), a failure no run mends, or no database.
TEST(DatabaseChecks, InspectThenSortReachesAFixedPoint) {
  enum class Verdict { Pass, Note, Sort, Fail, NoDatabase };
  const auto verdictOf = [](const DatabaseSnapshot& snapshot,
                            const std::vector<CheckResult>& results) {
    // Asked before the statuses, because without a database the list of results is empty and says
    // nothing about how bad things are.
    if (!noDatabaseReason(snapshot).empty()) return Verdict::NoDatabase;
    // The switch has no default, so a compiler that warns of unhandled enumerators points here
    // when a status is added.
    switch (worstStatus(results)) {
      case CheckStatus::Passed:
        return Verdict::Pass;
      case CheckStatus::Noted:
        return Verdict::Note;
      case CheckStatus::NextRunMends:
        return Verdict::Sort;
      case CheckStatus::Failed:
        break;
    }
    return Verdict::Fail;
  };
  const DirectoryImage workFiles = {
      {"REVIEW.TMP", ""}, {"INDEX.TMP", ""}, {"CE-SORT.LST", ""}, {"CE-SORT.BK1", ""}};
  // Takes the files by value and returns the changed copy. The leftovers are of three kinds: files
  // ending in .TMP, the latest list's work file and a staged backup.
  const auto withWorkFiles = [&](DirectoryImage files) {
    files.insert(workFiles.begin(), workFiles.end());
    return files;
  };
  struct Case {
    const char* name;
    DirectoryImage files;
    // ce-inspect's verdict, then the run's line, at first and once
    // nothing changes.
    Verdict first;
    // The line of the first run only, worded as something done. Later rounds are held only against
    // what the snapshot foretold.
    std::string firstLine;
    Verdict last;
  };
  // First and last verdict differ where a run changes what is found. A torn commit record goes
  // from Sort to Pass although the run says "nothing written", since that line speaks of the
  // database and not of the removed CE-SORT.CMT.
  const Case cases[] = {
      {"sorted", sortedDatabase(), Verdict::Pass, "already in order: nothing written",
       Verdict::Pass},
      {"sorted, work files beside it", withWorkFiles(sortedDatabase()), Verdict::Note,
       "already in order: nothing written", Verdict::Note},
      {"unsorted", unsortedDatabase(), Verdict::Sort,
       "sorted 3 reviews; latest list: 2 slots re-pointed", Verdict::Pass},
      {"unsorted, work files beside it", withWorkFiles(unsortedDatabase()), Verdict::Sort,
       "sorted 3 reviews; latest list: 2 slots re-pointed", Verdict::Pass},
      {"a torn commit record", with(sortedDatabase(), "CE-SORT.CMT", "x"), Verdict::Sort,
       "already in order: nothing written", Verdict::Pass},
      {"counts out of step in order", with(sortedDatabase(), "INDEX.CED", testing::indexRecord(1)),
       Verdict::Fail, "already in order: nothing written", Verdict::Fail},
      {"a slot naming no review", with(sortedDatabase(), "LATEST.CED", slots({entryNumber(7)})),
       Verdict::Fail, "already in order: nothing written", Verdict::Fail},
      // A sort cuts misaligned files to size: what is left passes, its
      // records paired wrongly.
      {"reviews of 1200 bytes", with(unsortedDatabase(), "REVIEW.CED", std::string(3 * 1200, 'r')),
       Verdict::Fail, "sorted 3 reviews; latest list: 2 slots re-pointed", Verdict::Pass},
      {"titles with CR LF", with(unsortedDatabase(), "TITLE.CED", crlfTitles({"B", "A", "C"})),
       Verdict::Fail, "sorted 3 reviews; latest list: 2 slots re-pointed", Verdict::Pass},
      {"an empty review file",
       {{"REVIEW.CED", ""}, {"INDEX.CED", ""}, {"TITLE.CED", ""}},
       Verdict::NoDatabase,
       "removed the empty REVIEW.CED: no reviews",
       Verdict::NoDatabase},
      {"nothing",
       {},
       Verdict::NoDatabase,
       "no database here: REVIEW.CED not found",
       Verdict::NoDatabase},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDirectory directory;
    testing::writeDirectory(directory.path(), c.files);
    std::vector<std::string> seen;
    // Declared outside the loop so that the verdict of the last round is still there for the check
    // against c.last.
    Verdict verdict{};
    bool settled = false;
    // Settling takes two equal reports in a row, so two rounds at least. A database that the first
    // run changes needs three: before the sort, after it, and once more the same. Four rounds
    // leave one to spare, and a database still changing then fails the test.
    for (int round = 0; round < 4 && !settled; ++round) {
      SCOPED_TRACE(round);
      // Read before the run, as snapshot.nextRun is the forecast that the run below is held
      // against.
      const DatabaseSnapshot snapshot = readDatabase(directory.path());
      const std::vector<CheckResult> results = checkDatabase(snapshot);
      verdict = verdictOf(snapshot, results);
      std::ostringstream report;
      printReport(report, snapshot, results, {});
      // Only the part from the "Next run:" heading on is compared between rounds. The heading must
      // be in each report, or the cut would leave nothing to compare.
      std::string checks = report.str();
      // The error log grows with each failed run; the rest must settle.
      checks.erase(0, checks.find("\nNext run:"));
      if (round == 0) {
        EXPECT_EQ(verdict, c.first) << report.str();
      }
      // Compared before this round's text is added, or the text would be compared with itself. The
      // loop condition is looked at only after the body, so the run below still takes place in the
      // settling round and its forecast is checked too.
      settled = !seen.empty() && seen.back() == checks;
      seen.push_back(checks);

      // File system, console, clock and run are made anew each round, so nothing but the directory
      // carries over from one run to the next, as with separate processes.
      const auto fileSystem = platform::makeDirectoryFileSystem(directory.path().string());
      testing::RecordingConsole console;
      testing::TestClock clock;
      run::SortRun sortRun(*fileSystem, console, {}, platform::stopRequest, clock);
      const run::RunOutcome outcome = sortRun.run();
      const run::RunReport& done = sortRun.report();
      EXPECT_EQ(outcome, snapshot.nextRun.outcome);
      // The finished run's report is put in the planned mood, so that it can be compared word for
      // word with the line foretold before the run. Failed runs have a wording of their own, hence
      // the choice between the two functions.
      EXPECT_EQ(outcome == run::RunOutcome::Failed ? run::failureLine(done, run::Mood::Planned)
                                                   : run::summaryLine(done, run::Mood::Planned),
                snapshot.nextRun.line);
      if (round == 0) {
        EXPECT_EQ(
            outcome == run::RunOutcome::Failed ? run::failureLine(done) : run::summaryLine(done),
            c.firstLine);
      }
    }
    // The last report goes into the message, to show what was still changing.
    EXPECT_TRUE(settled) << seen.back();
    EXPECT_EQ(verdict, c.last) << seen.back();
  }
}

// A database file that is a symbolic link: ce-sort never opens it, so the
// database is broken whatever the link names, and the next run fails.
TEST(DatabaseChecks, ADatabaseFileThatIsALinkIsBroken) {
  const TempDirectory directory;
  // Starting from a database in order keeps title order and work files out of the findings, so the
  // link alone accounts for both of those expected.
  DirectoryImage files = sortedDatabase();
  files["TITLES"] = files.at("TITLE.CED");
  files.erase("TITLE.CED");
  testing::writeDirectory(directory.path(), files);
  std::filesystem::create_symlink("TITLES", directory.path() / "TITLE.CED");
  const std::vector<CheckResult> results = checkDatabase(readDatabase(directory.path()));
  // Unlike the missing INDEX.CED in the table above, the link brings no finding on record counts,
  // but it does make the next run fail.
  EXPECT_EQ(findings(results), (Findings{{CheckId::FilesPresent, CheckStatus::Failed},
                                         {CheckId::NextRunCompletes, CheckStatus::Failed}}));
  EXPECT_EQ(resultOf(results, CheckId::FilesPresent).verdict,
            "database files: TITLE.CED is a symbolic link, which ce-sort never opens");
}

}  // namespace
}  // namespace cesort::tools

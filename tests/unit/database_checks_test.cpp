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
#include "support/database_builders.h"
#include "support/database_oracle.h"
#include "support/temp_directory.h"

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
  // Each slot carries the same title text, so only the entry number field varies from case to
  // case. The field is passed on as given, which lets a case supply blanks, zero bytes or text
  // that is no number.
  std::string list;
  for (const std::string& field : fields) list += slot("Latest entry", field);
  return list;
}

// Three reviews in title order with a latest list naming reviews 1 and 3.
DirectoryImage sortedDatabase() {
  // Both slots name reviews that exist among the three, so this image passes every check, and a
  // case that changes one file of it sees the findings of that change alone.
  return with(testing::database({"Alpha", "Beta", "Gamma"}), "LATEST.CED",
              slots({entryNumber(1), entryNumber(3)}));
}

DirectoryImage unsortedDatabase() {
  // Beta stands before Alpha, so a sort is due, while the latest list and the record counts stay
  // as good as in sortedDatabase(). Cases built on this image therefore always expect
  // TitlesInOrder as well.
  return with(testing::database({"Beta", "Alpha", "Gamma"}), "LATEST.CED",
              slots({entryNumber(1), entryNumber(3)}));
}

// Builds the whole content of a title file. Put over TITLE.CED alone it leaves the review and
// index files at three records, so a list of two or four titles also puts the counts out of step.
std::string titles(const std::vector<std::string>& texts) {
  std::string file;
  for (const std::string& text : texts) file += testing::title(text);
  return file;
}

using Findings = std::map<CheckId, CheckStatus>;

// The checks that did not pass, with their statuses.
Findings findings(const std::vector<CheckResult>& results) {
  // Leaving the passed checks out keeps the expectations short without loosening them: the maps
  // are compared whole, so a finding that a case does not list fails it just as a missing one
  // does.
  Findings found;
  for (const CheckResult& result : results) {
    if (result.status != CheckStatus::Passed) found[result.id] = result.status;
  }
  return found;
}

// Takes the files through a real directory: written, read back into a snapshot, then checked. The
// directory object lives until the results have been made, so the reading is over before it goes.
std::vector<CheckResult> checksOf(const DirectoryImage& files) {
  const TempDirectory directory;
  testing::writeDirectory(directory.path(), files);
  return checkDatabase(readDatabase(directory.path()));
}

// Goes the same way as checksOf() but keeps the snapshot, which the report needs beside the
// results. It writes and reads a directory of its own, so the report comes from a second reading
// of the same image.
std::string printed(const DirectoryImage& files) {
  const TempDirectory directory;
  testing::writeDirectory(directory.path(), files);
  const DatabaseSnapshot snapshot = readDatabase(directory.path());
  std::ostringstream out;
  printReport(out, snapshot, checkDatabase(snapshot), {});
  return out.str();
}

// One table covers the statuses because the same fault is judged differently by what surrounds it:
// counts out of step are mended when the titles need sorting, since the rewrite makes the files
// anew, and are a failure when the titles are in order and the files are left alone.
TEST(DatabaseChecks, EachFaultIsJudgedByWhatTheNextRunMakesOfIt) {
  using enum CheckId;
  // The using declaration above brings in the names of the checks only; these two short names keep
  // each status in the table to one word.
  constexpr CheckStatus Sort = CheckStatus::NextRunMends;
  constexpr CheckStatus Fail = CheckStatus::Failed;
  // Ten slots over three reviews, so the numbers go round 1, 2, 3 and end on 1. Ten is the edge: a
  // bad number in slot 10 is a finding, while the 99 that one case puts in slot 11 is not.
  const std::vector<std::string> tenGoodSlots = {
      entryNumber(1), entryNumber(2), entryNumber(3), entryNumber(1), entryNumber(2),
      entryNumber(3), entryNumber(1), entryNumber(2), entryNumber(3), entryNumber(1)};
  std::vector<std::string> tenWithABadLast = tenGoodSlots;
  // With three reviews, 4 is the first number that names none, so this tries the upper edge of the
  // valid range at the last slot that counts.
  tenWithABadLast.back() = entryNumber(4);
  // A full title of zero bytes, given by length because a string literal would end at the first
  // zero. It sorts before Alpha and is not blank, so a database that starts with it is in order.
  const std::string zeroTitle(testing::TitleBytes, '\0');
  // Kept apart so that cases can append a fragment to whole reviews. A review is 1199 bytes: 599
  // more are less than half of one and are not counted, while 600 are more than half and make a
  // fourth review.
  const std::string reviews = testing::database({"Alpha", "Beta", "Gamma"})["REVIEW.CED"];
  // The expected map names only the checks that do not pass; an empty one means that nothing at
  // all may be found.
  struct Case {
    const char* name;
    DirectoryImage files;
    Findings expected;
  };
  // The 600-byte fragment shows how findings hang together. The count rounds up to 4 while the
  // title file holds 3, the missing title counts as zero bytes and sorts before Gamma, so a sort
  // is due, and that sort mends the fragment and the counts too. With 599 bytes the count stays 3,
  // no sort is due, and the fragment is a failure.
  const std::vector<Case> cases = {
      // In order: nothing to find.
      {"sorted", sortedDatabase(), {}},
      {"no latest list", without(sortedDatabase(), "LATEST.CED"), {}},
      {"empty latest list", with(sortedDatabase(), "LATEST.CED", ""), {}},
      {"empty database", {{"REVIEW.CED", ""}, {"INDEX.CED", ""}, {"TITLE.CED", ""}}, {}},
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
      {"work files left behind", with(sortedDatabase(), "INDEX.TMP", ""), {{NoWorkFiles, Sort}}},
      {"the latest list's work file left behind",
       with(sortedDatabase(), "CE-SORT.LST", "x"),
       {{NoWorkFiles, Sort}}},
      // An interrupted replacement: the files may be part new, part old.
      {"interrupted replacement",
       with(sortedDatabase(), "CE-SORT.CMT", "x"),
       {{NoReplacementDue, Sort}}},
      // A CE-SORT.CMT that is no record is removed by the next run, which
      // then leaves a database in order as it is.
      {"a torn commit record with the parallel files out of step",
       with(with(with(sortedDatabase(), "CE-SORT.CMT", "x"), "TITLE.TMP", ""), "INDEX.CED",
            testing::indexRecord(1)),
       {{NoReplacementDue, Sort}, {NoWorkFiles, Sort}, {SameRecordCount, Fail}}},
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
      {"nothing at all", {}, {{FilesPresent, Fail}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<CheckResult> results = checksOf(c.files);
    // The report is streamed into the failure message, so it is made only when the comparison
    // fails; passing cases write one directory, not two.
    EXPECT_EQ(findings(results), c.expected) << printed(c.files);
    // The overall status has to equal the gravest single one. Taking the maximum relies on
    // CheckStatus being declared from mildest to gravest: Passed, then NextRunMends, then Failed.
    // A case with one mended and one failed check gives Failed, and an empty map leaves Passed.
    CheckStatus worst = CheckStatus::Passed;
    for (const auto& [id, status] : c.expected) worst = std::max(worst, status);
    EXPECT_EQ(worstStatus(results), worst);
  }
}

TEST(DatabaseChecks, CapacityIsFiveThousandReviewsAndNoRunSortsMore) {
  // The last count that can be sorted and the first that cannot, so a limit wrong by one shows on
  // one side or the other.
  for (int count : {base::Capacity, base::Capacity + 1}) {
    SCOPED_TRACE(count);
    // Reversed titles: a sort is needed, and only a run that sorts does it.
    std::vector<std::string> texts;
    // Adding 100000 gives every number six digits, so that the order of the texts is the order of
    // the numbers; without it "Title 10" would sort before "Title 9". For 5000 reviews the titles
    // run from "Title 105000" down to "Title 100001".
    for (int n = count; n >= 1; --n) texts.push_back("Title " + std::to_string(100000 + n));
    const std::vector<CheckResult> results = checksOf(testing::database(texts));
    // One review too many changes the verdict on the order itself: the titles are as unsorted as
    // before, but no run can mend them, so TitlesInOrder turns from mended to failed and
    // NextRunCompletes fails with it.
    const Findings expected = count > base::Capacity
                                  ? Findings{{CheckId::Capacity, CheckStatus::Failed},
                                             {CheckId::TitlesInOrder, CheckStatus::Failed},
                                             {CheckId::NextRunCompletes, CheckStatus::Failed}}
                                  : Findings{{CheckId::TitlesInOrder, CheckStatus::NextRunMends}};
    EXPECT_EQ(findings(results), expected);
  }
}

TEST(DatabaseChecks, VerdictsSayWhatCeSortWouldDo) {
  // The verdict is returned by value because the vector of results it is taken from lasts only
  // until the end of the return statement.
  const auto verdictOf = [](const DirectoryImage& files, CheckId id) {
    return resultOf(checksOf(files), id).verdict;
  };
  EXPECT_EQ(verdictOf(sortedDatabase(), CheckId::TitlesInOrder),
            "title order: titles in order and none blank, so ce-sort would leave the database "
            "untouched");
  // Gamma in record 2 and Beta in record 3 are the pair out of order; the verdict names records
  // counted from 1.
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
  // With the blank record 2 passed over, Alpha in record 3 is compared with Beta in record 1, and
  // the verdict names that pair. Both reasons appear, the order first and the blank title after
  // it.
  EXPECT_EQ(verdictOf(with(sortedDatabase(), "TITLE.CED", titles({"Beta", "", "Alpha"})),
                      CheckId::TitlesInOrder),
            "title order: needs sorting: the title of record 3 sorts before that of record 1; 1 "
            "blank title (record 2), which a sort drops; ce-sort would rewrite the database");
  // The index file is there but empty, so it counts as 0 records and is not reported as missing.
  EXPECT_EQ(verdictOf(with(sortedDatabase(), "INDEX.CED", ""), CheckId::SameRecordCount),
            "record counts differ: REVIEW.CED holds 3 reviews, INDEX.CED 0 records, TITLE.CED 3 "
            "records; the titles are in order, so ce-sort leaves the files as they are");
  EXPECT_EQ(verdictOf(with(sortedDatabase(), "REVIEW.TMP", ""), CheckId::NoWorkFiles),
            "work files left behind: REVIEW.TMP; the next ce-sort run leaves them; one that "
            "rewrites the database clears them");
  // The same leftover as in the check before, but here the titles need sorting. The next run will
  // rewrite the database and clear the file, so the verdict drops its condition.
  EXPECT_EQ(verdictOf(with(unsortedDatabase(), "REVIEW.TMP", ""), CheckId::NoWorkFiles),
            "work files left behind: REVIEW.TMP; the next ce-sort run clears them");
  EXPECT_EQ(verdictOf(with(sortedDatabase(), "CE-SORT.BK2", ""), CheckId::NoWorkFiles),
            "work files left behind: CE-SORT.BK2; the next ce-sort run leaves them; one that "
            "rewrites the database clears them");
}

// A database file that is a symbolic link: ce-sort never opens it, so the
// database is broken whatever the link names, and the next run fails.
TEST(DatabaseChecks, ADatabaseFileThatIsALinkIsBroken) {
  const TempDirectory directory;
  DirectoryImage files = sortedDatabase();
  // The content moves to another name and the link will point at it, so the bytes behind TITLE.CED
  // are those of a good title file and only the link itself can be at fault.
  files["TITLES"] = files.at("TITLE.CED");
  // The name has to be free, since creating a link over an existing file fails.
  files.erase("TITLE.CED");
  testing::writeDirectory(directory.path(), files);
  // The target is relative, so it is looked up in the directory that holds the link, wherever the
  // temporary directory lies.
  std::filesystem::create_symlink("TITLES", directory.path() / "TITLE.CED");
  const std::vector<CheckResult> results = checkDatabase(readDatabase(directory.path()));
  // A link is judged otherwise than a missing index file, which fails SameRecordCount but does not
  // stop the next run. Here the run itself cannot complete, and the counts raise no finding.
  EXPECT_EQ(findings(results), (Findings{{CheckId::FilesPresent, CheckStatus::Failed},
                                         {CheckId::NextRunCompletes, CheckStatus::Failed}}));
  EXPECT_EQ(resultOf(results, CheckId::FilesPresent).verdict,
            "database files: TITLE.CED is a symbolic link, which ce-sort never opens");
}

}  // namespace
}  // namespace cesort::tools

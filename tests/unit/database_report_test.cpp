/*
 * Builds small databases in temporary directories, runs inspectDatabase on them and compares the
 * failed checks, the verdicts and the printed table with what is expected. A Files map from name
 * to bytes describes a directory: consistentDatabase gives a good one, with and without change one
 * file of it, and writeAll puts it on disk before the inspection. failedChecks and printed then
 * turn the report into a set and a text that can be compared. Snapshots taken before and after an
 * inspection show that the directory keeps its names, bytes, modes and modification times.
 * visibleBytes is tested on its own, without a database.
 */
#include "inspect/database_report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/constants.h"
#include "base/record_layouts.h"
#include "sample/sample_database.h"
#include "support/temp_directory.h"

namespace cesort::tools {
namespace {

namespace db = cesort::base;
using cesort::testing::TempDirectory;

constexpr std::size_t ReviewLength = db::ReviewRecordLength;
constexpr std::size_t IndexLength = db::IndexRecordLength;
constexpr std::size_t TitleLength = db::TitleRecordLength;

// Pads with spaces to the fixed width, so "Beta" becomes 4 letters and 56 spaces; a longer text
// would be cut. An empty text gives a title of spaces, which the checks call blank, unlike a title
// of zero bytes.
std::string title(std::string text) {
  text.resize(TitleLength, ' ');
  return text;
}

// The file has no separators: title n starts at byte (n - 1) * TitleLength.
std::string titles(std::initializer_list<std::string> texts) {
  std::string file;
  for (const std::string& text : texts) file += title(text);
  return file;
}

// Gives whole records of one repeated byte. For reviews and index records only the size matters to
// the checks: 3 * length bytes are three records and no fragment.
std::string records(std::size_t count, std::size_t length, char fill) {
  return std::string(count * length, fill);
}

// Slots with the given entry number fields, each exactly five bytes.
std::string slots(std::initializer_list<std::string> entryNumbers) {
  std::string file;
  for (const std::string& entry : entryNumbers) {
    std::string text = "Latest entry";
    // The text is padded to its full width first so that the number field starts at its fixed
    // offset. An entry of another length than five would shift every slot after it.
    text.resize(static_cast<std::size_t>(db::SlotFieldWidths[0]), ' ');
    file += text + entry;
  }
  return file;
}

using Files = std::map<std::string, std::string>;

// Three reviews in title order with a latest list naming reviews 1 and 3.
Files consistentDatabase() {
  // The counts agree at three, the titles ascend and both slots name a review from 1 to 3, so no
  // check fails. Changing one file of this keeps the cause of a failure plain.
  return {{"REVIEW.CED", records(3, ReviewLength, 'r')},
          {"INDEX.CED", records(3, IndexLength, 'i')},
          {"TITLE.CED", titles({"Alpha", "Beta", "Gamma"})},
          {"LATEST.CED", slots({"    1", "    3"})}};
}

// Works on a copy of the map, so calls can be nested and the caller's files stay as they were. An
// existing file is replaced and a new name added; empty bytes give an empty file, not an absent
// one.
Files with(Files files, const std::string& name, const std::string& bytes) {
  files[name] = bytes;
  return files;
}

// The name is then never written, so the inspection meets a missing file rather than an empty one.
Files without(Files files, const std::string& name) {
  files.erase(name);
  return files;
}

// Files already there under other names stay, so a case that needs exactly these files must start
// from a new directory.
void writeAll(TempDirectory& directory, const Files& files) {
  for (const auto& [name, bytes] : files) directory.write(name, bytes);
}

// A set lets one comparison catch both a failure that did not come and one that was not expected,
// whatever the order of report.checks.
std::set<CheckId> failedChecks(const DatabaseReport& report) {
  std::set<CheckId> failed;
  for (const CheckResult& result : report.checks) {
    if (!result.passed) failed.insert(result.id);
  }
  return failed;
}

// Without options the printer's default row limit applies; a rowLimit of nullopt prints every row.
std::string printed(const DatabaseReport& report, ReportOptions options = {}) {
  std::ostringstream out;
  printReport(out, report, options);
  return out.str();
}

// Each case gives the exact set of checks that must fail. Titles are compared as unsigned bytes:
// 0xC3 is 195 and sorts after 'Z' at 90, while as a signed char it would be -61 and sort first.
// Equal neighbours count as in order, but a blank title fails the order check even where it sorts
// correctly.
TEST(DatabaseReport, EachCheckFailsOnItsFault) {
  using enum CheckId;
  // Ten slots that each name one of the three reviews. Appending 99 as slot 11 must pass, while
  // putting 4 in slot 10 must fail, which fixes the check's edge at ten slots.
  const std::string tenGoodSlots = slots(
      {"    1", "    2", "    3", "    1", "    2", "    3", "    1", "    2", "    3", "    1"});
  // The length is passed explicitly because a string made from a literal ends at its first zero
  // byte.
  const std::string zeroTitle(TitleLength, '\0');
  struct Case {
    const char* name;
    Files files;
    std::set<CheckId> failing;
  };
  // Some faults reach more than one check. With two titles for three reviews, the third title is
  // taken as zero bytes, which sort before "Beta", so the order fails along with the count. A
  // review has 1199 bytes: a tail of 599 is less than half and stays a mere fragment, while 600 is
  // more than half and also counts as a fourth review, for which there is no title or index
  // record. With no files at all the counts do not disagree, so only FilesPresent fails.
  const std::vector<Case> cases = {
      {"consistent and sorted", consistentDatabase(), {}},
      {"no latest list", without(consistentDatabase(), "LATEST.CED"), {}},
      {"empty latest list", with(consistentDatabase(), "LATEST.CED", ""), {}},
      {"equal titles keep order",
       with(consistentDatabase(), "TITLE.CED", titles({"Alpha", "Alpha", "Beta"})),
       {}},
      {"titles out of order",
       with(consistentDatabase(), "TITLE.CED", titles({"Beta", "Alpha", "Gamma"})),
       {TitlesInOrder}},
      {"last title out of order",
       with(consistentDatabase(), "TITLE.CED", titles({"Alpha", "Gamma", "Beta"})),
       {TitlesInOrder}},
      {"blank title, though in order",
       with(consistentDatabase(), "TITLE.CED", titles({"", "Alpha", "Beta"})),
       {TitlesInOrder}},
      {"zero bytes are not blank",
       with(consistentDatabase(), "TITLE.CED", zeroTitle + titles({"Alpha", "Beta"})),
       {}},
      {"bytes above 0x7F sort last",
       with(consistentDatabase(), "TITLE.CED",
            titles({"Alpha", "Zeta",
                    "\xC3\x9C"
                    "ber"})),
       {}},
      {"bytes above 0x7F first are out of order",
       with(consistentDatabase(), "TITLE.CED",
            titles({"\xC3\x9C"
                    "ber",
                    "Alpha", "Zeta"})),
       {TitlesInOrder}},
      {"short index file",
       with(consistentDatabase(), "INDEX.CED", records(2, IndexLength, 'i')),
       {SameRecordCount}},
      {"long title file",
       with(consistentDatabase(), "TITLE.CED", titles({"Alpha", "Beta", "Gamma", "Delta"})),
       {SameRecordCount}},
      {"short title file: zero bytes after Beta",
       with(consistentDatabase(), "TITLE.CED", titles({"Alpha", "Beta"})),
       {SameRecordCount, TitlesInOrder}},
      {"index fragment",
       with(consistentDatabase(), "INDEX.CED", records(3, IndexLength, 'i') + "12345"),
       {NoFragments}},
      {"title fragment",
       with(consistentDatabase(), "TITLE.CED", titles({"Alpha", "Beta", "Gamma"}) + "Z"),
       {NoFragments}},
      {"latest fragment",
       with(consistentDatabase(), "LATEST.CED", slots({"    1"}) + "x"),
       {NoFragments}},
      {"review fragment of 599 bytes, not a review",
       with(consistentDatabase(), "REVIEW.CED",
            records(3, ReviewLength, 'r') + std::string(599, 'r')),
       {NoFragments}},
      {"review fragment of 600 bytes, a fourth review with a zero title",
       with(consistentDatabase(), "REVIEW.CED",
            records(3, ReviewLength, 'r') + std::string(600, 'r')),
       {NoFragments, SameRecordCount, TitlesInOrder}},
      {"slots 1 to 10 good", with(consistentDatabase(), "LATEST.CED", tenGoodSlots), {}},
      {"slot 11 is not renumbered",
       with(consistentDatabase(), "LATEST.CED", tenGoodSlots + slots({"   99"})),
       {}},
      {"slot 10 names a missing review",
       with(consistentDatabase(), "LATEST.CED",
            tenGoodSlots.substr(0, 9 * db::SlotRecordLength) + slots({"    4"})),
       {LatestSlots}},
      {"slot names review 0",
       with(consistentDatabase(), "LATEST.CED", slots({"    1", "    0"})),
       {LatestSlots}},
      {"slot number not right-justified",
       with(consistentDatabase(), "LATEST.CED", slots({"3    "})),
       {LatestSlots}},
      {"slot number not a number",
       with(consistentDatabase(), "LATEST.CED", slots({"   x1"})),
       {LatestSlots}},
      {"slot number blank",
       with(consistentDatabase(), "LATEST.CED", slots({"     "})),
       {LatestSlots}},
      {"slot number zero bytes",
       with(consistentDatabase(), "LATEST.CED", slots({std::string(5, '\0')})),
       {LatestSlots}},
      {"work file left", with(consistentDatabase(), "INDEX.TMP", ""), {NoWorkFiles}},
      {"index file missing",
       without(consistentDatabase(), "INDEX.CED"),
       {FilesPresent, SameRecordCount}},
      {"nothing at all", {}, {FilesPresent}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop so that no case sees the files of the one before.
    TempDirectory directory;
    writeAll(directory, c.files);
    const DatabaseReport report = inspectDatabase(directory.path());
    // The report is printed only when the comparison fails, to show the verdicts behind the
    // difference.
    EXPECT_EQ(failedChecks(report), c.failing) << printed(report);
    // The summary has to agree with the single results: true exactly when the expected set is
    // empty.
    EXPECT_EQ(report.allPassed(), c.failing.empty());
  }
}

// Tests both sides of the limit: Capacity reviews pass, and one more fails the Capacity check and
// no other.
TEST(DatabaseReport, CapacityIsFiveThousandReviews) {
  for (std::size_t count : {std::size_t(base::Capacity), std::size_t(base::Capacity) + 1}) {
    SCOPED_TRACE(count);
    TempDirectory directory;
    // Zero titles: all equal, none blank, so only the capacity can fail.
    writeAll(directory, {{"REVIEW.CED", records(count, ReviewLength, '\0')},
                         {"INDEX.CED", records(count, IndexLength, '\0')},
                         {"TITLE.CED", records(count, TitleLength, '\0')}});
    const DatabaseReport report = inspectDatabase(directory.path());
    // The count is not cut off at the limit: one review too many is still reported as Capacity +
    // 1.
    EXPECT_EQ(report.reviewCount, count);
    const std::set<CheckId> expected =
        count > std::size_t(base::Capacity) ? std::set{CheckId::Capacity} : std::set<CheckId>{};
    EXPECT_EQ(failedChecks(report), expected);
  }
}

// The three parts share one directory and rewrite only TITLE.CED, so each inspection has to read
// the files afresh and the verdict can change only because of the titles.
TEST(DatabaseReport, TitleOrderVerdictSaysWhatCeSortWouldDo) {
  TempDirectory directory;
  writeAll(directory, consistentDatabase());
  EXPECT_NE(inspectDatabase(directory.path())
                .check(CheckId::TitlesInOrder)
                .verdict.find("ce-sort would leave the database untouched"),
            std::string::npos);

  // Record numbers in the verdict start at 1: "Beta" is record 3 and sorts before "Gamma", record
  // 2.
  directory.write("TITLE.CED", titles({"Alpha", "Gamma", "Beta"}));
  const std::string unsorted =
      inspectDatabase(directory.path()).check(CheckId::TitlesInOrder).verdict;
  EXPECT_NE(unsorted.find("ce-sort would rewrite"), std::string::npos) << unsorted;
  EXPECT_NE(unsorted.find("record 3 sorts before that of record 2"), std::string::npos) << unsorted;

  // The blank title is also out of order here, as spaces sort before "Alpha". The verdict must
  // still name it as blank and say which record it is.
  directory.write("TITLE.CED", titles({"Alpha", "", "Beta"}));
  const std::string blank = inspectDatabase(directory.path()).check(CheckId::TitlesInOrder).verdict;
  EXPECT_NE(blank.find("ce-sort would rewrite"), std::string::npos) << blank;
  EXPECT_NE(blank.find("1 blank title (record 2)"), std::string::npos) << blank;
}

// The shown text must be unambiguous. Bytes outside printable ASCII become \x and two capital hex
// digits, and backslashes and quotes get a backslash in front. A run of four or more equal escapes
// is folded, so 60 zero bytes give \x00{60}, but three are written out.
TEST(VisibleBytes, ShowsEveryByteUnmistakably) {
  struct Case {
    std::string bytes;
    std::string shown;
  };
  // A brace straight after an escape is itself escaped, or a zero byte followed by "{3}" would
  // look like a run of three; elsewhere it stays as it is. "ber" is a literal of its own because b
  // and e are hex digits, which the escape before it would swallow.
  const Case cases[] = {
      {"Plain Title", "Plain Title"},
      {std::string("A\0B", 3), "A\\x00B"},
      {std::string(60, '\0'), "\\x00{60}"},
      {std::string(3, '\0'), "\\x00\\x00\\x00"},
      {"\x01\x01\x01\x01\x02", "\\x01{4}\\x02"},
      {"tab\there\n", "tab\\x09here\\x0A"},
      {"\x7F\xFF", "\\x7F\\xFF"},
      {"\xC3\x9C"
       "ber",
       "\\xC3\\x9Cber"},
      {"back\\slash \"quoted\"", "back\\\\slash \\\"quoted\\\""},
      {std::string("\0{3}", 4), "\\x00\\x7B3}"},
      {"{plain}", "{plain}"},
  };
  for (const Case& c : cases) EXPECT_EQ(visibleBytes(c.bytes), c.shown);
}

// Four reviews meet three titles and two index records, so one table holds ordinary text, a blank
// title, zero bytes and missing records. Each of these must look different.
TEST(DatabaseReport, TableShowsTitlesAndIndexRecordsVisibly) {
  TempDirectory directory;
  const std::string zeroIndex(IndexLength, '\0');
  writeAll(directory, {{"REVIEW.CED", records(4, ReviewLength, 'r')},
                       {"INDEX.CED", "IXab00000001" + zeroIndex},
                       {"TITLE.CED", titles({"First", ""}) + std::string(TitleLength, '\0')}});
  const std::string text = printed(inspectDatabase(directory.path()));
  EXPECT_NE(text.find("\"First\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"IXab00000001\""), std::string::npos) << text;
  EXPECT_NE(text.find("(blank)"), std::string::npos) << text;
  // The two run lengths tell the fields apart: 60 zero bytes can only be the title of record 3,
  // and 12 only the index record of record 2.
  EXPECT_NE(text.find("\"\\x00{60}\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"\\x00{12}\""), std::string::npos) << text;
  // Record 4 is in no title or index file: missing, not zero bytes.
  EXPECT_NE(text.find("(missing)"), std::string::npos) << text;
}

// Of 25 records the default limit shows 20 and leaves out 5. A limit of 2 leaves out 23 records
// and, as it applies to the slots too, 1 of the 3 slots.
TEST(DatabaseReport, RowLimitSaysHowManyRowsItLeftOut) {
  TempDirectory directory;
  SampleOptions options;
  options.reviewCount = 25;
  options.latestSlotCount = 3;
  writeSampleDatabase(directory.path(), options);
  const DatabaseReport report = inspectDatabase(directory.path());
  const std::string shortened = printed(report);
  EXPECT_NE(shortened.find("5 more records not shown"), std::string::npos) << shortened;
  // The closing quote ties the search to the end of an index record, so the row of record 21 is
  // meant and not the same digits elsewhere.
  EXPECT_EQ(shortened.find("00000021\""), std::string::npos) << shortened;

  const std::string limited = printed(report, {.rowLimit = 2});
  EXPECT_NE(limited.find("23 more records not shown"), std::string::npos) << limited;
  EXPECT_NE(limited.find("1 more slot not shown"), std::string::npos) << limited;

  const std::string all = printed(report, {.rowLimit = std::nullopt});
  EXPECT_EQ(all.find("not shown"), std::string::npos) << all;
  EXPECT_NE(all.find("00000025\""), std::string::npos) << all;
}

// Everything about the directory that inspecting could change.
struct Snapshot {
  std::vector<std::string> names;
  // Holds an entry for regular files only; other names are compared by mode and time alone.
  std::map<std::string, std::optional<std::string>> bytes;
  std::map<std::string, std::pair<unsigned, long long>> modeAndChange;

  bool operator==(const Snapshot&) const = default;
};

// Access times are left out on purpose, since reading a file may move them.
Snapshot snapshotOf(const TempDirectory& directory) {
  Snapshot snapshot;
  snapshot.names = directory.names();
  for (const std::string& name : snapshot.names) {
    // Starts zeroed, so if lstat fails the name does not pass for a regular file below.
    struct stat status {};
    const std::string path = (directory.path() / name).string();
    // lstat describes a symbolic link itself and not its target.
    EXPECT_EQ(::lstat(path.c_str(), &status), 0);
    // Seconds and nanoseconds are joined into one number, so 2 s and 5 ns give 2000000005 and even
    // a rewrite within the same second shows.
    snapshot.modeAndChange[name] = {directory.mode(name),
                                    status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec};
    if (S_ISREG(status.st_mode)) snapshot.bytes[name] = directory.read(name);
  }
  return snapshot;
}

TEST(DatabaseReport, NeverChangesTheDirectory) {
  struct Case {
    const char* name;
    Files files;
  };
  const std::vector<Case> cases = {
      {"consistent", consistentDatabase()},
      {"nothing at all", {}},
      {"only a review file", {{"REVIEW.CED", records(2, ReviewLength, 'r')}}},
      {"work files and fragments", with(with(consistentDatabase(), "REVIEW.TMP", "partial"),
                                        "TITLE.CED", titles({"Beta", "Alpha"}) + "x")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory directory;
    writeAll(directory, c.files);
    const Snapshot before = snapshotOf(directory);
    const DatabaseReport report = inspectDatabase(directory.path());
    // The text is dropped; printing runs between the snapshots so that it is held to the same rule
    // as inspecting.
    printed(report, {.rowLimit = std::nullopt});
    EXPECT_EQ(snapshotOf(directory), before);
  }
}

TEST(DatabaseReport, ANameThatIsNotAFileIsReportedNotRead) {
  TempDirectory directory;
  writeAll(directory, consistentDatabase());
  // The file has to go first, as a directory cannot be created over it. The name then still exists
  // but has no bytes to read, which must fail FilesPresent with a verdict of its own.
  std::filesystem::remove(directory.path() / "TITLE.CED");
  std::filesystem::create_directory(directory.path() / "TITLE.CED");
  const DatabaseReport report = inspectDatabase(directory.path());
  EXPECT_FALSE(report.check(CheckId::FilesPresent).passed);
  EXPECT_NE(report.check(CheckId::FilesPresent).verdict.find("TITLE.CED cannot be read"),
            std::string::npos);
}

TEST(DatabaseReport, AMissingDirectoryIsAnErrorAndStaysMissing) {
  TempDirectory directory;
  EXPECT_THROW(inspectDatabase(directory.path() / "absent"), std::runtime_error);
  directory.write("plain", "not a directory");
  EXPECT_THROW(inspectDatabase(directory.path() / "plain"), std::runtime_error);
  // Neither failed inspection may leave anything behind: "absent" was not created, and "plain" is
  // still the only name.
  EXPECT_EQ(directory.names(), std::vector<std::string>{"plain"});
}

}  // namespace
}  // namespace cesort::tools

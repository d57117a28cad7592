// The rewrite in title order: which reviews are kept, in which order, how
// files of other lengths are copied, and what becomes of the work files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/sort_run_fixture.h"
#include "support/file_lists.h"

namespace cesort::e2e {
namespace {

using testing::database;
using testing::DirectoryImage;
using testing::recordAt;
using testing::review;
using testing::title;

// `newOrder` counts from 1 and leaves out the dropped reviews, so its size is also the number of
// records expected in each of the three files afterwards.
struct RewriteCase : testing::NamedCase {
  DirectoryImage before;
  // The old record numbers of the kept reviews, in their new order.
  std::vector<int> newOrder;
};

// Built by count because a string made from a literal would end at its first zero byte. It fills a
// whole 60-byte title record.
const std::string ZeroTitle(60, '\0');

// The image is taken by value, so only the returned copy changes, and the other files keep their
// full length. A length beyond the file's end would pad it with zero bytes instead.
DirectoryImage cut(DirectoryImage image, const std::string& name, std::size_t length) {
  image[name].resize(length);
  return image;
}

// The records the old file holds under `order`, zero bytes for missing ones.
std::string recordsOf(const DirectoryImage& before, const std::string& name, std::size_t length,
                      const std::vector<int>& order) {
  // A file missing before the run counts as empty, so every record taken from it is expected as
  // zero bytes. IndexFileMissing therefore expects an INDEX.CED of 24 zero bytes.
  const auto found = before.find(name);
  const std::string file = found == before.end() ? std::string() : found->second;
  std::string records;
  for (int old : order) records += recordAt(file, length, old);
  return records;
}

class RewriteTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(RewriteTest, WritesTheKeptReviewsInTitleOrder) {
  const RewriteCase& rewrite = GetParam();
  // This overload runs the program in a fresh directory and already compares the whole directory
  // with the oracle; the checks below repeat the outcome from the case's own list.
  const DirectoryImage after = expectRunAsOracle(rewrite.before);
  // Stated by the case as well as by the oracle, which is checked this way.
  EXPECT_EQ(after.at("REVIEW.CED"),
            recordsOf(rewrite.before, "REVIEW.CED", 1199, rewrite.newOrder));
  // Whole files are compared, so surplus records and fragments must be gone too: in
  // IndexFileLonger four records and five bytes shrink to two records.
  EXPECT_EQ(after.at("INDEX.CED"), recordsOf(rewrite.before, "INDEX.CED", 12, rewrite.newOrder));
  EXPECT_EQ(after.at("TITLE.CED"), recordsOf(rewrite.before, "TITLE.CED", 60, rewrite.newOrder));
  // The names must be absent whether the run made them or the case put stale ones there.
  for (const std::string& name : testing::TransientFiles) {
    EXPECT_FALSE(after.contains(name)) << name;
  }
}

// Equal titles keep their relative order: B, A, B, A gives 2, 4, 1, 3. In BytesCompareUnsigned the
// order is zero bytes, A, a, 0x7f, 0x80, 0xe9; a signed comparison would put the last two first.
INSTANTIATE_TEST_SUITE_P(
    Order, RewriteTest,
    ::testing::Values(
        RewriteCase{"Reversed", database({"C", "B", "A"}), {3, 2, 1}},
        RewriteCase{"OnePairOutOfOrder", database({"A", "C", "B", "D"}), {1, 3, 2, 4}},
        RewriteCase{"EqualTitlesKeepTheirOldOrder", database({"B", "A", "B", "A"}), {2, 4, 1, 3}},
        RewriteCase{"BytesCompareUnsigned",
                    database({"\xe9", "a", "\x80", "A", ZeroTitle, "\x7f"}),
                    {5, 4, 2, 6, 3, 1}},
        RewriteCase{"AllSixtyBytesCompared",
                    database({std::string(59, 'x') + "b", std::string(59, 'x') + "a"}),
                    {2, 1}}),
    caseName<RewriteCase>);

// A title is blank only if all 60 bytes are spaces; such a review is dropped even when the titles
// are already in order. Bytes below the space, such as 0x10, place the blank in the middle or
// last. The literals are split because A or B right after \x10 would be read as another hex digit.
// AllBlank expects three files that exist and are empty.
INSTANTIATE_TEST_SUITE_P(
    BlankTitles, RewriteTest,
    ::testing::Values(RewriteCase{"BlankSortedFirst", database({"B", "", "A"}), {3, 1}},
                      RewriteCase{"BlankSortedInTheMiddle",
                                  database({"B", "",
                                            "\x10"
                                            "A"}),
                                  {3, 1}},
                      RewriteCase{"BlankSortedLast",
                                  database({"\x10"
                                            "B",
                                            "", "\x05"}),
                                  {3, 1}},
                      RewriteCase{"BlankInAnOrderedDatabase", database({"", "A", "B"}), {2, 3}},
                      RewriteCase{
                          "BlankAtTheEndOfAnOrderedDatabase", database({"A", "B", ""}), {1, 2}},
                      RewriteCase{"SeveralBlanks", database({"", "C", "", "A", ""}), {4, 2}},
                      RewriteCase{"AllBlank", database({"", "", ""}), {}},
                      RewriteCase{"ZeroBytesAreNotBlank", database({"B", ZeroTitle, ""}), {2, 1}},
                      RewriteCase{"SpacesAndOneOtherByteAreNotBlank",
                                  database({"A", std::string(59, ' ') + "\x01", ""}),
                                  {2, 1}}),
    caseName<RewriteCase>);

// The review file alone sets the count, and a fragment counts from 600 of 1199 bytes: 2 * 1199 +
// 600 bytes are three reviews, 2 * 1199 + 599 only two. Title bytes past the end of the file read
// as zero. Cut to 90 bytes, the title file gives review 3 an all-zero title, which sorts first.
// The fragment of 59 spaces ends in a zero byte, so it is not blank, and its review is kept ahead
// of B.
INSTANTIATE_TEST_SUITE_P(
    FileLengths, RewriteTest,
    ::testing::Values(
        RewriteCase{"IndexFileLonger",
                    with(database({"B", "A"}), "INDEX.CED",
                         testing::indexRecord(1) + testing::indexRecord(2) +
                             testing::indexRecord(3) + testing::indexRecord(4) + "12345"),
                    {2, 1}},
        RewriteCase{
            "IndexFileShorter", cut(database({"C", "A", "B"}), "INDEX.CED", 12 + 5), {2, 3, 1}},
        RewriteCase{"IndexFileMissing", without(database({"B", "A"}), "INDEX.CED"), {2, 1}},
        RewriteCase{"TitleFileLonger",
                    with(database({"B", "A"}), "TITLE.CED",
                         title("B") + title("A") + title("0") + title("") + "fragment"),
                    {2, 1}},
        RewriteCase{"TitleFileShorterReadsZeroBytes",
                    cut(database({"B", "A", "C"}), "TITLE.CED", 60 + 30),
                    {3, 2, 1}},
        RewriteCase{"TitleFileEndingInABlankFragment",
                    with(database({"B", "A"}), "TITLE.CED", title("B") + std::string(59, ' ')),
                    {2, 1}},
        RewriteCase{"TrailingFragmentOfHalfARecordIsOneMoreReview",
                    cut(database({"C", "B", "A"}), "REVIEW.CED", 2 * 1199 + 600),
                    {3, 2, 1}},
        RewriteCase{"TrailingFragmentOfAlmostARecord",
                    cut(database({"B", "C", "A"}), "REVIEW.CED", 3 * 1199 - 1),
                    {3, 1, 2}},
        RewriteCase{"TrailingFragmentBelowHalfARecordIsDropped",
                    cut(database({"B", "A", "0"}), "REVIEW.CED", 2 * 1199 + 599),
                    {2, 1}},
        RewriteCase{"FragmentsInEveryFile",
                    with(with(cut(database({"B", "A", "C"}), "REVIEW.CED", 2 * 1199 + 1000),
                              "INDEX.CED", testing::indexRecord(1) + "frag"),
                         "TITLE.CED", title("B") + title("A") + "C"),
                    {2, 1, 3}}),
    caseName<RewriteCase>);

// Each stale file is longer than two reviews need, for instance 100 bytes against 24 for the
// index, so a work file written over without being shortened would leave old bytes at its end.
DirectoryImage withWorkFiles(DirectoryImage image) {
  image["REVIEW.TMP"] = review(7) + review(8) + review(9) + review(10) + "rest";
  image["INDEX.TMP"] = std::string(100, 'i');
  image["TITLE.TMP"] = title("stale") + title("stale") + title("stale") + title("");
  return image;
}

// Work files are matched by their exact name, so review.tmp and TITLE.TMP.OLD stay. That they and
// the error log are unchanged is checked by the oracle's comparison of the whole directory, not by
// the test body.
INSTANTIATE_TEST_SUITE_P(
    OtherFiles, RewriteTest,
    ::testing::Values(
        RewriteCase{
            "StaleLongerWorkFilesLeaveNoTrace", withWorkFiles(database({"B", "A"})), {2, 1}},
        RewriteCase{"StaleEmptyWorkFile", with(database({"B", "A"}), "INDEX.TMP", ""), {2, 1}},
        RewriteCase{
            "OtherTmpFilesStay",
            with(with(with(database({"B", "A"}), "OTHER.TMP", "other"), "review.tmp", "lower case"),
                 "TITLE.TMP.OLD", title("old")),
            {2, 1}},
        RewriteCase{"ErrorLogStays",
                    with(database({"B", "A"}), "CE-SORT.ERR", "Error 4 in line 880      "),
                    {2, 1}}),
    caseName<RewriteCase>);

// A database file's permission bits pass to the file that replaces it.
struct ModeCase {
  unsigned review;
  unsigned index;
  unsigned title;
  unsigned latest;
};

// GoogleTest finds this by argument-dependent lookup and prints the modes in octal. The stream is
// set back to decimal because it is used further by the caller.
void PrintTo(const ModeCase& modes, std::ostream* out) {
  *out << std::oct << modes.review << ' ' << modes.index << ' ' << modes.title << ' '
       << modes.latest << std::dec;
}

class PermissionTest : public ::testing::TestWithParam<ModeCase> {};

// The titles are out of order and one is blank, so the run has to replace the database files
// rather than leave them alone.
TEST_P(PermissionTest, EachDatabaseFileKeepsItsPermissionBits) {
  const ModeCase& modes = GetParam();
  testing::TempDirectory directory;
  const DirectoryImage image = database({"C", "", "A"});
  directory.write("REVIEW.CED", image.at("REVIEW.CED"), modes.review);
  directory.write("INDEX.CED", image.at("INDEX.CED"), modes.index);
  directory.write("TITLE.CED", image.at("TITLE.CED"), modes.title);
  // The slot names review 1, which becomes review 2 once A is sorted ahead of C, so the latest
  // list has to be rewritten as well.
  directory.write("LATEST.CED", testing::slot("one", testing::entryNumber(1)), modes.latest);
  // None of the cases uses 0755, so a run that took over this stale file together with its bits
  // would show in the mode of REVIEW.CED.
  directory.write("REVIEW.TMP", "stale", 0755);
  // The overload for an existing directory is needed here: the modes are set beforehand and read
  // from the same directory afterwards.
  expectRunAsOracle(directory);
  EXPECT_EQ(directory.mode("REVIEW.CED"), modes.review);
  EXPECT_EQ(directory.mode("INDEX.CED"), modes.index);
  EXPECT_EQ(directory.mode("TITLE.CED"), modes.title);
  EXPECT_EQ(directory.mode("LATEST.CED"), modes.latest);
}

// Each file gets a different mode in each of the three cases, so no fixed mode could pass them
// all. 0660 and 0664 include group write, which a usual umask of 022 would strip from a newly
// created file.
INSTANTIATE_TEST_SUITE_P(Modes, PermissionTest,
                         ::testing::Values(ModeCase{0600, 0640, 0644, 0600},
                                           ModeCase{0640, 0600, 0660, 0644},
                                           ModeCase{0664, 0604, 0600, 0640}));

}  // namespace
}  // namespace cesort::e2e

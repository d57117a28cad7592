// The roads of a run that decide whether anything is written: counting the
// reviews, the empty database, the database already in order and the refusal
// of more reviews than a run can sort.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/sort_run_fixture.h"
#include "support/directory_entries.h"

namespace cesort::e2e {
namespace {

using testing::database;
using testing::DirectoryImage;
using testing::entryNumber;
using testing::review;
using testing::slot;
using testing::title;

std::string bytesOf(std::size_t count, char filler) { return std::string(count, filler); }

// A latest list whose slots would all be rewritten by any rewrite that
// renumbers reviews 1 and 2.
std::string latestNamingOneAndTwo() {
  return slot("first", "00001") + slot("second", "2    ") + slot("third", entryNumber(2));
}

// The review file cut to `length` bytes, the rest of the database as given.
DirectoryImage reviewFileOf(std::size_t length, const std::vector<std::string>& titles) {
  DirectoryImage image = database(titles);
  image["REVIEW.CED"].resize(length, 'r');
  return image;
}

class CountAndRoadTest : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(CountAndRoadTest, LeavesTheDirectoryAsTheOracleDoes) {
  expectRunAsOracle(GetParam().before);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, CountAndRoadTest,
    ::testing::Values(
        // No review: nothing is left behind, not even the review file the open makes.
        DirectoryCase{"NoFileAtAll", {}},
        DirectoryCase{"NoReviewFileBesideOtherFiles",
                      without(with(database({"B", "A"}), "LATEST.CED", latestNamingOneAndTwo()),
                              "REVIEW.CED")},
        DirectoryCase{"EmptyReviewFileIsDeleted", {{"REVIEW.CED", ""}}},
        DirectoryCase{"EmptyReviewFileBesideAnOutOfOrderDatabase",
                      with(reviewFileOf(0, {"B", "A"}), "LATEST.CED", latestNamingOneAndTwo())},
        DirectoryCase{"OneByteReviewFileStays", {{"REVIEW.CED", "x"}}},
        DirectoryCase{
            "ReviewFileOf599BytesCountsNoReview",
            with(reviewFileOf(599, {"", "B", "A"}), "LATEST.CED", latestNamingOneAndTwo())},
        DirectoryCase{"ReviewFileOf599ZeroBytes", {{"REVIEW.CED", bytesOf(599, '\0')}}},
        // 600 to 1198 bytes count one review, whose missing bytes read as zero bytes.
        DirectoryCase{"ReviewFileOf600BytesWithABlankTitleIsEmptied",
                      with(reviewFileOf(600, {""}), "LATEST.CED", latestNamingOneAndTwo())},
        DirectoryCase{"ReviewFileOf1198BytesIsOneReviewInOrder", reviewFileOf(1198, {"B", "A"})},
        DirectoryCase{"ReviewFileOf600BytesAloneGetsEmptyIndexAndTitleFiles",
                      {{"REVIEW.CED", bytesOf(600, 'r')}}},
        // 2997 bytes are 2 reviews, 2998 bytes 3.
        DirectoryCase{"ReviewFileOf2997BytesIsTwoReviews", reviewFileOf(2997, {"B", "C", "A"})},
        DirectoryCase{"ReviewFileOf2998BytesIsThreeReviews", reviewFileOf(2998, {"B", "C", "A"})},
        DirectoryCase{"ReviewFileOf2997BytesInOrderIsNotWritten",
                      reviewFileOf(2997, {"A", "B", "", "0"})},
        // In order and no blank title: nothing is written.
        DirectoryCase{"InOrder",
                      with(database({"A", "B", "C"}), "LATEST.CED", latestNamingOneAndTwo())},
        DirectoryCase{"InOrderWithEqualTitles", database({"A", "A", "B", "B"})},
        DirectoryCase{"InOrderAsUnsignedBytes", database({bytesOf(60, '\0'), "\x01", "A", "a",
                                                          "\x7f", "\x80", "\xe9", "\xff"})},
        DirectoryCase{"InOrderWithTitlesOfSpacesAndOneOtherByte",
                      database({std::string(59, ' ') + "!", "!"})},
        DirectoryCase{"InOrderWithTheIndexFileMissing", without(database({"A", "B"}), "INDEX.CED")},
        DirectoryCase{"InOrderWithTheTitleFileMissing", without(database({"B", "A"}), "TITLE.CED")},
        DirectoryCase{"InOrderWithIndexAndTitleFilesMissing",
                      {{"REVIEW.CED", review(1) + review(2) + review(3)}}},
        DirectoryCase{"InOrderWithAShortTitleFile",
                      with(database({"A", "B", "C"}), "TITLE.CED", bytesOf(200, '\0'))},
        DirectoryCase{"InOrderKeepsFragmentsAndLongerFiles",
                      with(with(reviewFileOf(2 * 1199 + 300, {"A", "B", "", "C"}), "INDEX.CED",
                                bytesOf(12 * 5 + 7, 'i')),
                           "TITLE.CED", title("A") + title("B") + title("") + "C")},
        DirectoryCase{
            "InOrderKeepsStaleWorkFiles",
            with(with(database({"A", "B"}), "REVIEW.TMP", bytesOf(5000, 'w')), "TITLE.TMP", "")},
        DirectoryCase{"InOrderKeepsTheErrorLog",
                      with(database({"A", "B"}), "CE-SORT.ERR", "Error 4 in line 880      ")},
        // A name in other letter case beside REVIEW.CED is another file: the
        // database is sorted and the other file kept.
        DirectoryCase{
            "AStrayReviewFileInLowerCaseIsPassedOver",
            with(with(database({"B", "", "A"}), "review.ced", review(7)), "Review.Ced", "")}),
    caseName<DirectoryCase>);

// The database with every file named in lower case, as copies from FAT media
// often are, and with the review file named as given.
DirectoryImage inLowerCase(const DirectoryImage& image, const std::string& reviewName) {
  DirectoryImage lower;
  for (const auto& [name, bytes] : image) {
    std::string renamed = name;
    for (char& c : renamed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    lower[name == "REVIEW.CED" ? reviewName : renamed] = bytes;
  }
  return lower;
}

// The database out of order with its latest list, and the file of one name
// under another.
DirectoryImage withFileNamed(const std::string& name, const std::string& otherName) {
  DirectoryImage image = with(database({"B", "A"}), "LATEST.CED", latestNamingOneAndTwo());
  image[otherName] = image.at(name);
  image.erase(name);
  return image;
}

struct OtherCaseCase : testing::NamedCase {
  DirectoryImage before;
  // The names the run says it found.
  std::string found;
};

class OtherCaseTest : public ::testing::TestWithParam<OtherCaseCase> {};

// A database file missing, the file in other letter case there: the run
// says what it found and leaves every entry of the directory as it was, its
// bits and the directory's own among them: no file made in place of the
// missing one (to be paired with the others by a sort), no lock file, no
// log. The directory's modification time, set back to a day long past,
// shows that no name was even made and removed again.
TEST_P(OtherCaseTest, ARunBesideADatabaseFileInOtherCaseLeavesEveryEntryAsItWas) {
  const OtherCaseCase& c = GetParam();
  const testing::TempDirectory directory;
  testing::writeDirectory(directory.path(), c.before);
  const testing::TreeImage before = testing::readTree(directory.path());
  const unsigned mode = directory.mode(".");
  const auto longAgo = std::filesystem::last_write_time(directory.path()) - std::chrono::hours(24);
  std::filesystem::last_write_time(directory.path(), longAgo);
  const testing::ProgramResult result = runSort(directory, {"-v"});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, std::string(testing::NonTerminalScreen) + "found " + c.found +
                            ": the database's files must be named in upper case\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(testing::describeTreeDifference(before, testing::readTree(directory.path())), "");
  EXPECT_FALSE(std::filesystem::exists(directory.path() / "CE-SORT.LCK"));
  EXPECT_EQ(directory.mode("."), mode);
  EXPECT_EQ(std::filesystem::last_write_time(directory.path()), longAgo);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, OtherCaseTest,
    ::testing::Values(
        OtherCaseCase{{"AllInLowerCase"},
                      inLowerCase(with(database({"B", "A"}), "LATEST.CED", latestNamingOneAndTwo()),
                                  "review.ced"),
                      "review.ced, index.ced, title.ced and latest.ced"},
        OtherCaseCase{{"InMixedCase"},
                      inLowerCase(database({"B", "A"}), "Review.Ced"),
                      "Review.Ced, index.ced and title.ced"},
        OtherCaseCase{{"TwoNamesTheFirstInByteOrder"},
                      with(inLowerCase(database({"B", "A"}), "review.ced"), "REVIEW.ced", ""),
                      "REVIEW.ced, index.ced and title.ced"},
        OtherCaseCase{{"BesideAnInterruptedReplacementsFiles"},
                      with(with(inLowerCase(database({"B", "A"}), "review.ced"), "CE-SORT.CMT",
                                "not a record"),
                           "REVIEW.TMP", review(2)),
                      "review.ced, index.ced and title.ced"},
        // The rest of the database in place and out of order: only the
        // one file in other case keeps the run from sorting it.
        OtherCaseCase{{"ReviewFileAlone"}, withFileNamed("REVIEW.CED", "review.ced"), "review.ced"},
        OtherCaseCase{{"IndexFileAlone"}, withFileNamed("INDEX.CED", "index.ced"), "index.ced"},
        OtherCaseCase{{"TitleFileAlone"}, withFileNamed("TITLE.CED", "Title.ced"), "Title.ced"},
        OtherCaseCase{
            {"LatestListAlone"}, withFileNamed("LATEST.CED", "latest.ced"), "latest.ced"}),
    caseName<OtherCaseCase>);

// Sorting is refused above 5000 reviews; exactly 5000 are sorted.
class CapacityTest : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(CapacityTest, LeavesTheDirectoryAsTheOracleDoes) { expectRunAsOracle(GetParam().before); }

// `count` reviews in descending title order when `reversed`, else in order
// with the last title blank; both need a rewrite.
DirectoryImage manyReviews(int count, bool reversed) {
  std::vector<std::string> titles;
  for (int n = 1; n <= count; ++n) {
    const int key = reversed ? count - n : n;
    titles.push_back("Title " + std::string(5 - std::to_string(key).size(), '0') +
                     std::to_string(key));
  }
  if (!reversed) titles.back() = "";
  DirectoryImage image = database(titles);
  image["LATEST.CED"] = slot("first", entryNumber(1)) + slot("last", entryNumber(count));
  return image;
}

INSTANTIATE_TEST_SUITE_P(
    Capacity, CapacityTest,
    ::testing::Values(DirectoryCase{"FiveThousandReviewsAreSorted", manyReviews(5000, false)},
                      DirectoryCase{"FiveThousandAndOneReviewsAreRefused", manyReviews(5001, true)},
                      DirectoryCase{
                          "RefusalAppendsToTheErrorLog",
                          with(manyReviews(5001, false), "CE-SORT.ERR",
                               testing::overCapacityLogRecord() + "Error 4 in line 880      ")},
                      DirectoryCase{"RefusalWithOnlyAReviewFile",
                                    {{"REVIEW.CED", bytesOf(5000 * 1199 + 600, 'r')}}}),
    caseName<DirectoryCase>);

TEST(RefusalTest, ChangesNoDatabaseFileAndLogsOneRecord) {
  const DirectoryImage before = manyReviews(5001, true);
  const DirectoryImage after = expectRunAsOracle(before);
  for (const auto& [name, bytes] : before) {
    EXPECT_EQ(after.at(name), bytes) << name;
  }
  EXPECT_EQ(after.at("CE-SORT.ERR"), "Error 6 in line 860      ");
}

}  // namespace
}  // namespace cesort::e2e

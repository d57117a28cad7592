// The latest list after a rewrite: slots 1 to 10 re-pointed at the new record
// numbers, everything else in the list as it was.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "e2e/sort_run_fixture.h"

namespace cesort::e2e {
namespace {

using testing::database;
using testing::DirectoryImage;
using testing::slot;

// The right-justified form in which a run writes an entry number back. The expected lists use it
// even where the list before the run spelled the number otherwise, such as "00003" or "3    ".
std::string number(int n) { return testing::entryNumber(n); }

// What a slot among the first ten holds once its review is dropped. A field already blank stays
// blank.
const std::string NoNumber = "     ";
// Built from a count and a character because a literal of zero bytes would end at its first one
// and give an empty string. A run leaves such a field as zero bytes and does not turn it into
// spaces.
const std::string ZeroBytes(5, '\0');

// Old record numbers 1 to 5 become 4, dropped, 2, 1, 3: review 2's blank
// title sorts first and is dropped.
const std::vector<std::string> Titles = {"D", "", "B", "A", "C"};

// The case name comes from the base, so it is the first value in each initializer. `after` is not
// optional: a rewrite leaves a latest list even where there was none before.
struct LatestCase : testing::NamedCase {
  std::vector<std::string> titles;
  std::optional<std::string> before;  // none: no latest list
  std::string after;
};

// `count` slots whose entry numbers all are `field`, their texts numbered.
std::string slots(int count, const std::string& field) {
  std::string list;
  // The numbered texts differ, so slots that were swapped or repeated would show although their
  // number fields are equal.
  for (int n = 1; n <= count; ++n) list += slot("Latest " + std::to_string(n), field);
  return list;
}

// 72 bytes of entry text of every kind of byte.
std::string oddText() {
  std::string text;
  // 37 is odd, so the 72 bytes are all different. The first is a zero byte, which would cut short
  // any handling as a C string; the fifth is 148, above 0x7F; the thirtieth is 49, the digit 1,
  // which must not be taken for an entry number.
  for (int i = 0; i < 72; ++i) text.push_back(static_cast<char>(i * 37 % 256));
  return text;
}

class LatestListTest : public ::testing::TestWithParam<LatestCase> {};

// Each case's titles include a blank one, so a review is dropped and the database has to be
// rewritten; without that the list would not be touched.
TEST_P(LatestListTest, RenumbersSlotsOneToTen) {
  const LatestCase& latest = GetParam();
  DirectoryImage before = database(latest.titles);
  // No list and an empty list are different cases: an empty string still puts the file in the
  // directory.
  if (latest.before) before["LATEST.CED"] = *latest.before;
  const DirectoryImage after = expectRunAsOracle(before);
  ASSERT_TRUE(after.contains("LATEST.CED"));
  // Stated by the case as well as by the oracle, which is checked this way.
  EXPECT_EQ(after.at("LATEST.CED"), latest.after);
}

// These cases vary the length of the list. With twelve slots naming review 1, the first ten become
// 4 and the last two keep 1; an eleventh slot keeps even the number of a dropped review. The last
// fragment is 72 bytes of text and one byte of the number field: its "3" would become 2 if the
// incomplete slot were renumbered.
INSTANTIATE_TEST_SUITE_P(
    Lists, LatestListTest,
    ::testing::Values(LatestCase{"NoLatestListLeavesAnEmptyOne", Titles, std::nullopt, ""},
                      LatestCase{"EmptyLatestListStaysEmpty", Titles, "", ""},
                      LatestCase{
                          "FewerThanTenSlotsDoNotGrow", Titles,
                          slot("a", number(1)) + slot("b", number(3)) + slot("c", number(4)),
                          slot("a", number(4)) + slot("b", number(2)) + slot("c", number(1))},
                      LatestCase{"TenSlots", Titles, slots(10, number(5)), slots(10, number(3))},
                      LatestCase{"SlotsPastTheTenthStayAsTheyAre", Titles, slots(12, number(1)),
                                 slots(10, number(4)) + slot("Latest 11", number(1)) +
                                     slot("Latest 12", number(1))},
                      LatestCase{"EleventhSlotNamingADroppedReviewStays", Titles,
                                 slots(10, NoNumber) + slot("eleventh", number(2)),
                                 slots(10, NoNumber) + slot("eleventh", number(2))},
                      LatestCase{"TrailingFragmentOfASlotStays", Titles,
                                 slot("a", number(5)) + std::string(40, 'f'),
                                 slot("a", number(3)) + std::string(40, 'f')},
                      LatestCase{"FragmentEndingInANumberIsNotWritten", Titles,
                                 slot("a", number(5)) + std::string(72, 't') + "3",
                                 slot("a", number(3)) + std::string(72, 't') + "3"}),
    caseName<LatestCase>);

// These cases vary what the number field holds. A field naming no review keeps its exact bytes,
// whether it is zero, past the five reviews or has a letter before its digit. A field naming one
// is rewritten even if the number stays the same. With titles "", "", "A", "B", reviews 1 and 2
// are dropped, so 4 becomes 2, 3 becomes 1 and 1 becomes blank.
INSTANTIATE_TEST_SUITE_P(
    EntryNumbers, LatestListTest,
    ::testing::Values(
        LatestCase{
            "NamingNoReviewStays", Titles,
            slot("spaces", NoNumber) + slot("zero bytes", ZeroBytes) + slot("zero", number(0)) +
                slot("zeros", "00000") + slot("past the count", number(6)) +
                slot("largest", "99999") + slot("no digit", "  x1 "),
            slot("spaces", NoNumber) + slot("zero bytes", ZeroBytes) + slot("zero", number(0)) +
                slot("zeros", "00000") + slot("past the count", number(6)) +
                slot("largest", "99999") + slot("no digit", "  x1 ")},
        LatestCase{"LeadingZeros", Titles, slot("a", "00003") + slot("b", "00001"),
                   slot("a", number(2)) + slot("b", number(4))},
        LatestCase{"LeftJustified", Titles,
                   slot("a", "3    ") + slot("b", "  5  ") + slot("c", std::string("4\0\0\0\0", 5)),
                   slot("a", number(2)) + slot("b", number(3)) + slot("c", number(1))},
        LatestCase{"TwoSlotsNamingTheSameReview", Titles, slot("a", number(5)) + slot("b", "005  "),
                   slot("a", number(3)) + slot("b", number(3))},
        LatestCase{"SlotNamingADroppedReviewNamesNone", Titles,
                   slot("a", number(2)) + slot("b", "2    "),
                   slot("a", NoNumber) + slot("b", NoNumber)},
        LatestCase{"ReviewsDroppedAheadOfTheSlotsReview",
                   {"", "", "A", "B"},
                   slot("a", number(4)) + slot("b", number(3)) + slot("c", number(1)),
                   slot("a", number(2)) + slot("b", number(1)) + slot("c", NoNumber)},
        LatestCase{"UnchangedNumberIsWrittenBackRightJustified",
                   {"A", "", "B"},
                   slot("a", "1    ") + slot("b", number(3)),
                   slot("a", number(1)) + slot("b", number(2))},
        LatestCase{"EntryTextStaysByteForByte", Titles, slot(oddText(), number(1)),
                   slot(oddText(), number(4))}),
    caseName<LatestCase>);

// A run that needs no rewrite neither writes nor creates the latest list.
TEST(LatestListWithoutRewriteTest, StaysUntouched) {
  // The titles below are in order with none blank, so each number would map to itself. The first
  // two fields are not right-justified, so a needless rewrite would still change their bytes and
  // be noticed.
  const std::string list = slot("a", "00002") + slot("b", "1    ") + slot("c", number(2));
  DirectoryImage before = database({"A", "B", "C"});
  before["LATEST.CED"] = list;
  EXPECT_EQ(expectRunAsOracle(before).at("LATEST.CED"), list);
}

// The counterpart of NoLatestListLeavesAnEmptyOne: the empty list comes from the rewrite, not from
// the run as such.
TEST(LatestListWithoutRewriteTest, IsNotCreated) {
  EXPECT_FALSE(expectRunAsOracle(database({"A", "B", "C"})).contains("LATEST.CED"));
}

}  // namespace
}  // namespace cesort::e2e

// Title ordering: the sort against the exchange sort whose result the title
// order must equal, and the rewrite decision.
#include "ordering/title_ordering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/run_failure.h"
#include "database/database_files.h"
#include "records/directory.h"
#include "records/open_files.h"
#include "records/record_file.h"
#include "support/database_builders.h"
#include "support/memory_file_system.h"
#include "support/reference_sort.h"

namespace cesort::ordering {
namespace {

using testing::referenceBubbleSort;
using testing::ReferenceOrder;
using testing::title;

// Titles of 60 bytes each are put in an in-memory TITLE.CED, loaded, sorted, and read back as a
// list of old record numbers, one for each new position. That list is compared with the result of
// an exchange sort on seeded random tables, or with an order written out by hand. Two flags are
// checked beside it: whether the sort moved a record, and whether the titles must be written
// again. Record numbers and positions start at 1, while the vectors holding the titles start at 0.
const std::string Blank(60, ' ');

// Loads the titles through a title file in memory and sorts them.
struct Ordered {
  // A negative count stands for one record per title. A larger count than there are titles makes
  // the load run past the end of the file, which yields titles of 60 zero bytes. The record file
  // is local to the constructor, so later calls must be answered from what the ordering itself
  // holds.
  explicit Ordered(const std::vector<std::string>& titles, int count = -1) {
    std::string bytes;
    for (const std::string& t : titles) bytes += t;
    fs.setFile("TITLE.CED", bytes);
    const records::RecordFile file(directory.open("TITLE.CED"), 60);
    ordering.loadTitles(file, count < 0 ? static_cast<int>(titles.size()) : count);
    ordering.sortTitles();
  }

  std::vector<int> origins() const {
    std::vector<int> result;
    for (int p = 1; p <= ordering.count(); ++p) result.push_back(ordering.originAt(p));
    return result;
  }

  // Declaration order matters: members are constructed from top to bottom, openFiles is given fs,
  // and directory is given both. Moving fs lower would hand out an object not yet constructed.
  testing::MemoryFileSystem fs;
  records::OpenFiles openFiles{fs};
  records::Directory directory{fs, openFiles};
  TitleOrdering ordering;
};

// Random titles drawn so that ties, blanks, zero bytes and high bytes are
// common: each byte from a small alphabet, titles often cut short by spaces.
std::vector<std::string> randomTitles(std::mt19937_64& random, int count) {
  // The length 9 is needed because the alphabet contains a zero byte: built from the literal
  // alone, the string would end after the space, with 5 characters.
  static const std::string alphabet = std::string("AaBb \0\x7f\x80\xff", 9);
  std::vector<std::string> titles;
  const auto shape = random() % 4;  // random, sorted, reversed, few distinct
  for (int i = 0; i < count; ++i) {
    std::string t(60, ' ');
    // Shape 3 fills one byte per title, so a table has at most 9 distinct titles and a long one
    // must contain ties. Other shapes fill 0 to 3 bytes, and 0 leaves the title blank.
    const auto length = shape == 3 ? 1 : random() % 4;
    for (std::size_t at = 0; at < length; ++at) t[at] = alphabet[random() % alphabet.size()];
    if (random() % 10 == 0) t = Blank;
    titles.push_back(t);
  }
  // std::string compares its characters as unsigned bytes, so this shape is already in title order
  // and nothing should move. The reversed shape below still has to keep equal titles in record
  // order.
  if (shape == 1) std::sort(titles.begin(), titles.end(), std::less<>());
  if (shape == 2) std::sort(titles.begin(), titles.end(), std::greater<>());
  return titles;
}

TEST(TitleOrderingTest, MatchesTheExchangeSortOnSeededRandomTables) {
  for (std::uint64_t seed = 1; seed <= 400; ++seed) {
    std::mt19937_64 random(seed);
    // The count, 1 to 120, is drawn before the function body draws anything, so a seed gives the
    // same table on each run and the seed in a failure message is enough to repeat it.
    const auto titles = randomTitles(random, 1 + static_cast<int>(random() % 120));
    const ReferenceOrder expected = referenceBubbleSort(titles);
    const Ordered actual(titles);
    ASSERT_EQ(actual.origins(), expected.origins) << "seed " << seed;
    ASSERT_EQ(actual.ordering.reordered(), expected.reordered) << "seed " << seed;
    ASSERT_EQ(actual.ordering.rewriteNeeded(), expected.rewriteNeeded) << "seed " << seed;
  }
}

TEST(TitleOrderingTest, KnownOrders) {
  struct Case {
    const char* name;
    std::vector<std::string> titles;
    std::vector<int> origins;
  };
  // More titles than are put in order by insertion: 0x80 and 0x7F by turns.
  std::vector<std::string> highAndLow;
  std::vector<int> lowFirst;
  for (int record = 1; record <= 20; ++record) {
    highAndLow.push_back(title(record % 2 == 1 ? "\x80" : "\x7f"));
    // Even records hold 0x7F and must come first: positions 1 to 10 get 2, 4, ... 20, then
    // positions 11 to 20 get 1, 3, ... 19. A signed comparison would take 0x80 as -128 and put the
    // odd records first.
    lowFirst.push_back(record <= 10 ? 2 * record : 2 * (record - 10) - 1);
  }
  // Each list names the old record at each new position. For C, B, B, A it is 4, 2, 3, 1: a plain
  // reversal would give 4, 3, 2, 1 and swap the two equal titles.
  const Case cases[] = {
      {"reversed", {title("E"), title("D"), title("C"), title("B"), title("A")}, {5, 4, 3, 2, 1}},
      {"descending with equal titles",
       {title("C"), title("B"), title("B"), title("A")},
       {4, 2, 3, 1}},
      {"largest first", {title("D"), title("A"), title("B"), title("C")}, {2, 3, 4, 1}},
      {"smallest last", {title("B"), title("C"), title("D"), title("A")}, {4, 1, 2, 3}},
      {"equal titles keep their order", {title("B"), title("A"), title("B")}, {2, 1, 3}},
      {"a blank title moves to the front", {title("A"), Blank, title("B")}, {2, 1, 3}},
      {"shorter titles first", {title("ABC"), title("AB"), title("A")}, {3, 2, 1}},
      {"upper case before lower case before high bytes",
       {title("\xe9t\xe9"), title("apple"), title("Zebra")},
       {3, 2, 1}},
      {"a control byte sorts ahead of a blank title", {Blank, title("\x01")}, {2, 1}},
      {"a high byte sorts after 0x7F among a few",
       {title("B"), title("\x80"), title("\x7f"), title("A")},
       {4, 1, 3, 2}},
      {"a high byte sorts after 0x7F among many", highAndLow, lowFirst},
  };
  for (const Case& c : cases) EXPECT_EQ(Ordered(c.titles).origins(), c.origins) << c.name;
}

// Equal titles keep the order of their old record numbers however many there
// are: 48 of one title and 41 of another, scattered among 111 other titles,
// in an order no library sort keeps by chance.
TEST(TitleOrderingTest, EqualTitlesKeepTheirOrderAmongManyOthers) {
  std::mt19937_64 random(12);
  std::vector<std::string> titles;
  for (int i = 0; i < 111; ++i) titles.push_back(title("Other " + std::to_string(random() % 1000)));
  for (int i = 0; i < 48; ++i) titles.push_back(title("Same"));
  for (int i = 0; i < 41; ++i) titles.push_back(title("Also the same"));
  std::shuffle(titles.begin(), titles.end(), random);
  const Ordered ordered(titles);
  const std::vector<int> origins = ordered.origins();
  EXPECT_EQ(origins, referenceBubbleSort(titles).origins);
  for (const std::string& equal : {title("Same"), title("Also the same")}) {
    std::vector<int> kept;
    for (int origin : origins) {
      if (titles[static_cast<std::size_t>(origin - 1)] == equal) kept.push_back(origin);
    }
    // Without a lower bound an empty list would count as sorted and the next check would pass on
    // nothing. The bound is the size of the smaller group.
    EXPECT_GE(kept.size(), 41u);
    EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end())) << equal;
  }
}

TEST(TitleOrderingTest, RewriteDecision) {
  // Only the last byte differs from a blank title, so a blank test that stopped short of byte 60
  // would wrongly ask for a rewrite.
  const std::string almostBlank = std::string(59, ' ') + "x";
  const std::string zeros(60, '\0');
  struct Case {
    const char* name;
    std::vector<std::string> titles;
    int count;  // -1: one per title; more reads past the end of the file
    bool reordered;
    bool rewrite;
  };
  // In these rows a rewrite is expected when records moved or when some title is 60 spaces, even
  // one already in place. Zero-byte titles do not count as blank: three of them alone expect
  // neither flag, but behind A and B they move to the front and so set both.
  const Case cases[] = {
      {"one title", {title("A")}, -1, false, false},
      {"one blank title", {Blank}, -1, false, true},
      {"all equal", {title("A"), title("A"), title("A")}, -1, false, false},
      {"in order", {title("A"), title("B"), title("C")}, -1, false, false},
      {"in order with a blank title first", {Blank, title("A"), title("B")}, -1, false, true},
      {"a blank title in the middle", {title("A"), Blank, title("B")}, -1, true, true},
      {"all blank", {Blank, Blank, Blank}, -1, false, true},
      {"59 spaces and one other byte", {almostBlank, title("A")}, -1, false, false},
      {"zero-byte titles past a short title file", {title("A"), title("B")}, 4, true, true},
      {"only zero-byte titles", {}, 3, false, false},
      {"zero bytes stored first", {zeros, title("A")}, -1, false, false},
      {"descending titles that differ only after a zero byte",
       {title(std::string_view("A\0B", 3)), title(std::string_view("A\0A", 3))},
       -1,
       true,
       true},
      {"0x7F before a high byte is in order", {title("\x7f"), title("\x80")}, -1, false, false},
      {"a high byte before 0x7F", {title("\x80"), title("\x7f")}, -1, true, true},
      {"out of order only in the last byte",
       {std::string(59, 'A') + "B", std::string(59, 'A') + "A"},
       -1,
       true,
       true},
  };
  for (const Case& c : cases) {
    const Ordered ordered(c.titles, c.count);
    EXPECT_EQ(ordered.ordering.reordered(), c.reordered) << c.name;
    EXPECT_EQ(ordered.ordering.rewriteNeeded(), c.rewrite) << c.name;
  }
}

TEST(TitleOrderingTest, ZeroByteTitlesFromAShortFileSortFirstInRecordOrder) {
  const Ordered ordered({title("B"), title("A")}, 4);
  // The file holds two records and four are asked for, so records 3 and 4 are zero bytes. They
  // lead in record order, then A (record 2) and B (record 1).
  EXPECT_EQ(ordered.origins(), (std::vector<int>{3, 4, 2, 1}));
  EXPECT_EQ(ordered.ordering.titleAt(1), std::string(60, '\0'));
}

TEST(TitleOrderingTest, MoreReviewsThanTheTablesHoldAreRefusedBeforeAnyRead) {
  testing::MemoryFileSystem fs;
  records::OpenFiles openFiles{fs};
  records::Directory directory{fs, openFiles};
  const records::RecordFile file(directory.open("TITLE.CED"), 60);
  TitleOrdering ordering;
  // Taken after the open, so that only calls made by loadTitles can change the count.
  const auto callsBefore = fs.callCount();
  try {
    ordering.loadTitles(file, 5001);
    FAIL() << "5001 reviews were loaded";
  } catch (const base::RunFailure& failure) {
    EXPECT_EQ(failure.code(), base::FailureCode::OverCapacity);
  }
  EXPECT_EQ(fs.callCount(), callsBefore);
}

TEST(TitleOrderingTest, ReleasingTheTitlesKeepsTheOriginTable) {
  Ordered ordered({title("B"), title("A")});
  ordered.ordering.releaseTitles();
  // Both count() and originAt() must still answer after the release, since origins() uses the two
  // together.
  EXPECT_EQ(ordered.origins(), (std::vector<int>{2, 1}));
}

}  // namespace
}  // namespace cesort::ordering

// The new record numbers: 1, 2, 3 ... for the kept reviews in title order,
// without gaps, none for a review whose title is blank, looked up by the old
// record number.
#include "rewrite/new_number_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "base/record_layouts.h"
#include "base/title_rules.h"
#include "ordering/title_ordering.h"
#include "records/directory.h"
#include "records/open_files.h"
#include "records/record_file.h"
#include "support/database_builders.h"
#include "support/memory_file_system.h"
#include "support/named_case.h"
#include "support/reference_sort.h"

namespace cesort::rewrite {
namespace {

using testing::title;

// The table of titles given in record order, each padded with spaces to 60
// bytes, loaded and sorted as a run does; with count beyond the titles, the
// records past the end of the title file are loaded too.
struct Numbered {
  explicit Numbered(const std::vector<std::string>& titles, int count = -1) {
    std::string bytes;
    for (const std::string& t : titles) bytes += title(t);
    fs.setFile("TITLE.CED", bytes);
    const records::RecordFile file(directory.open("TITLE.CED"), base::TitleRecordLength);
    ordering.loadTitles(file, count < 0 ? static_cast<int>(titles.size()) : count);
    ordering.sortTitles();
    numbers.emplace(ordering);
  }

  testing::MemoryFileSystem fs;
  records::OpenFiles openFiles{fs};
  records::Directory directory{fs, openFiles};
  ordering::TitleOrdering ordering;
  std::optional<NewNumberTable> numbers;
};

// The new number of each old record number, 1 first; 0 for none.
std::vector<int> newNumbersOf(const NewNumberTable& numbers) {
  std::vector<int> result;
  for (int old = 1; old <= numbers.count(); ++old) result.push_back(numbers.of(old).value_or(0));
  return result;
}

// A title that sorts before the blank one: a space, then a zero byte.
const std::string BelowBlank = std::string(" \0", 2);

struct NumberCase : testing::NamedCase {
  std::vector<std::string> titles;
  // By old record number, 1 first; 0 for a review that gets none.
  std::vector<int> newNumbers;
  int kept;
  int count = -1;  // the review count loaded, when beyond the titles

  friend void PrintTo(const NumberCase& c, std::ostream* out) { *out << c.name; }
};

class NewNumberTableTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NewNumberTableTest, NumbersTheKeptReviewsInTitleOrder) {
  const NumberCase& c = GetParam();
  const Numbered numbered(c.titles, c.count);
  const NewNumberTable& numbers = *numbered.numbers;
  EXPECT_EQ(numbers.count(), static_cast<int>(c.newNumbers.size()));
  EXPECT_EQ(numbers.kept(), c.kept);
  EXPECT_EQ(newNumbersOf(numbers), c.newNumbers);
  for (const std::int64_t noReview :
       {std::int64_t{0}, std::int64_t{-1}, std::int64_t{numbers.count() + 1},
        std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}) {
    EXPECT_EQ(numbers.of(noReview), std::nullopt) << "old record number " << noReview;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Titles, NewNumberTableTest,
    ::testing::Values(
        NumberCase{"OneReview", {"A"}, {1}, 1},
        NumberCase{"InOrder", {"A", "B", "C"}, {1, 2, 3}, 3},
        NumberCase{"Reversed", {"C", "B", "A"}, {3, 2, 1}, 3},
        NumberCase{"BlankTitlesGetNone", {"D", "", "B", "A", "C"}, {4, 0, 2, 1, 3}, 4},
        // The blank title sorts second here: the reviews after it in title
        // order are numbered on from 1 without a gap where it stood.
        NumberCase{"NoGapWhereABlankSorts", {"B", "", "A", BelowBlank}, {3, 0, 2, 1}, 3},
        NumberCase{"BlankSortsLast", {"", BelowBlank, std::string(1, '\0')}, {0, 2, 1}, 2},
        NumberCase{"EveryTitleBlank", {"", "", ""}, {0, 0, 0}, 0},
        NumberCase{"EqualTitlesKeepTheirOrder", {"B", "A", "B", "A", "A"}, {4, 1, 5, 2, 3}, 5},
        NumberCase{"EqualBlankTitlesAmongEqualOnes", {"A", "", "A", ""}, {1, 0, 2, 0}, 2},
        NumberCase{"ZeroBytesAreNoBlank", {"", std::string(60, '\0'), "A"}, {0, 1, 2}, 2},
        // Title records past the end of the file read as zero bytes: they
        // sort first and are kept.
        NumberCase{"TitlesPastTheEndOfTheFile", {"B", "A"}, {4, 3, 1, 2}, 4, 4}),
    testing::caseName<NumberCase>);

// Against the exchange sort: the kept reviews, in its order, are numbered 1
// to kept in turn.
TEST(NewNumberTableOrderTest, FollowsTheExchangeSortOnSeededRandomTables) {
  const std::string alphabet = std::string(" \0AB\x80", 5);
  for (std::uint64_t seed = 1; seed <= 200; ++seed) {
    std::mt19937_64 random(seed);
    std::vector<std::string> titles(1 + random() % 80);
    for (std::string& t : titles) {
      if (random() % 4 == 0) continue;  // blank
      t = std::string(1 + random() % 3, ' ');
      for (char& byte : t) byte = alphabet[random() % alphabet.size()];
    }
    std::vector<std::string> padded;
    for (const std::string& t : titles) padded.push_back(title(t));
    const testing::ReferenceOrder order = testing::referenceBubbleSort(padded);

    std::vector<int> expected(titles.size(), 0);
    int next = 0;
    for (const int old : order.origins) {
      if (!base::isBlankTitle(padded[static_cast<std::size_t>(old - 1)])) {
        expected[static_cast<std::size_t>(old - 1)] = ++next;
      }
    }
    const Numbered numbered(titles);
    ASSERT_EQ(newNumbersOf(*numbered.numbers), expected) << "seed " << seed;
    ASSERT_EQ(numbered.numbers->kept(), next) << "seed " << seed;
  }
}

// A full table: the new numbers reach 5000.
TEST(NewNumberTableOrderTest, NumbersAFullTableReversed) {
  std::vector<std::string> titles;
  for (int old = 1; old <= 5000; ++old) titles.push_back(std::to_string(10000 - old));
  const Numbered numbered(titles);
  const NewNumberTable& numbers = *numbered.numbers;
  ASSERT_EQ(numbers.kept(), 5000);
  for (int old = 1; old <= 5000; ++old) ASSERT_EQ(numbers.of(old), 5001 - old) << old;
}

}  // namespace
}  // namespace cesort::rewrite

// The windows of the review copy: which size a run's order gets, and that the
// sweeps of the windows take every kept review once, in ascending order,
// into the window of its new record number.
#include "rewrite/copy_windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "base/record_layouts.h"
#include "ordering/title_ordering.h"
#include "records/directory.h"
#include "records/open_files.h"
#include "records/record_file.h"
#include "support/memory_file_system.h"

namespace cesort::rewrite {
namespace {

constexpr auto ReviewLength = static_cast<std::size_t>(base::ReviewRecordLength);

// Reviews whose titles sort in a chosen order: review r's title sorts at
// position order[r - 1] (from 0); a negative position gives a blank title.
struct Numbered {
  // Adding 100000 gives each position up to 899999 six digits, so the titles sort as text in the
  // order of their numbers. Positions 2 and 10 become "100002" and "100010"; as plain "2" and "10"
  // they would sort the wrong way round. Titles must be loaded before they are sorted.
  explicit Numbered(const std::vector<int>& order) {
    std::string bytes;
    for (const int position : order) {
      std::string title(60, ' ');
      if (position >= 0) {
        const std::string digits = std::to_string(100000 + position);
        title.replace(0, digits.size(), digits);
      }
      bytes += title;
    }
    fs.setFile("TITLE.CED", bytes);
    const records::RecordFile file(directory.open("TITLE.CED"), base::TitleRecordLength);
    ordering.loadTitles(file, static_cast<int>(order.size()));
    ordering.sortTitles();
  }

  // Declaration order matters: members are constructed from the top down, and openFiles and
  // directory are each built from the members above them.
  testing::MemoryFileSystem fs;
  records::OpenFiles openFiles{fs};
  records::Directory directory{fs, openFiles};
  ordering::TitleOrdering ordering;
};

std::vector<int> reversedOrder(int count) {
  std::vector<int> order(static_cast<std::size_t>(count));
  for (int r = 0; r < count; ++r) order[static_cast<std::size_t>(r)] = count - 1 - r;
  return order;
}

// The fixed seed makes the order repeat from run to run, so a case that fails can be run again
// unchanged.
std::vector<int> randomOrder(int count, std::uint64_t seed) {
  std::vector<int> order(static_cast<std::size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  std::mt19937_64 random(seed);
  std::shuffle(order.begin(), order.end(), random);
  return order;
}

// A sorted file with `appended` reviews of random titles added at its end.
std::vector<int> appendedOrder(int count, int appended, std::uint64_t seed) {
  // Cuts one shuffled permutation in two and sorts the front part, so each position still occurs
  // once. With 5 reviews, 2 of them appended, a shuffle of 3 0 4 1 2 becomes 0 3 4 1 2.
  std::vector<int> positions = randomOrder(count, seed);
  std::vector<int> early(positions.begin(), positions.end() - appended);
  std::sort(early.begin(), early.end());
  early.insert(early.end(), positions.end() - appended, positions.end());
  return early;
}

// An order of titles and the window size in bytes that it is expected to get.
struct WindowCase {
  const char* name;
  std::vector<int> order;
  std::size_t windowBytes;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the case.
void PrintTo(const WindowCase& windowCase, std::ostream* out) { *out << windowCase.name; }

class CopyWindowsTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(CopyWindowsTest, ChoosesTheSizeAndSweepsEveryKeptReviewOnce) {
  const WindowCase& c = GetParam();
  Numbered numbered(c.order);
  const NewNumberTable newNumbers(numbered.ordering);
  const CopyWindows windows(newNumbers, ReviewLength);

  EXPECT_EQ(windows.windowBytes(), c.windowBytes);
  EXPECT_LE(static_cast<std::size_t>(windows.perWindow()) * ReviewLength, c.windowBytes);
  // Indexed by old record number, which starts at 1; slot 0 stays unused.
  std::vector<int> seen(c.order.size() + 1, 0);
  const int kept = newNumbers.kept();
  // Rounds up so that a partly filled last window is counted: 25 kept reviews at 9 per window give
  // (25 + 8) / 9 = 3 windows, and the last one's sweep must hold 25 - 18 = 7.
  const int windowCount = (kept + windows.perWindow() - 1) / windows.perWindow();
  for (int window = 0; window < windowCount; ++window) {
    const auto sweep = windows.sweepOf(window);
    EXPECT_TRUE(std::is_sorted(sweep.begin(), sweep.end()));
    EXPECT_EQ(static_cast<int>(sweep.size()),
              std::min(windows.perWindow(), kept - window * windows.perWindow()));
    for (const std::uint16_t oldNumber : sweep) {
      ++seen[oldNumber];
      // Has to stop the test here, because the next line dereferences the same optional.
      ASSERT_TRUE(newNumbers.of(oldNumber)) << "review " << oldNumber << " is dropped";
      // New numbers start at 1, hence the subtraction: at 9 per window, number 9 belongs to window
      // 0 and number 10 to window 1.
      EXPECT_EQ((*newNumbers.of(oldNumber) - 1) / windows.perWindow(), window);
    }
  }
  // The sweeps alone would not reveal a review that none of them took, or one taken twice, so the
  // counts are compared with the table: one for a kept review, zero for a dropped one.
  for (std::size_t oldNumber = 1; oldNumber < seen.size(); ++oldNumber) {
    EXPECT_EQ(seen[oldNumber], newNumbers.of(static_cast<int>(oldNumber)) ? 1 : 0)
        << "review " << oldNumber;
  }
}

// Blanks the first review and then each one `every` places further: with 7, reviews 1, 8, 15 and
// so on. `every` must be positive, or the loop would not advance. The gaps left in the positions
// do no harm, since just the relative order of titles counts.
std::vector<int> withBlanks(std::vector<int> order, int every) {
  for (std::size_t r = 0; r < order.size(); r += static_cast<std::size_t>(every)) order[r] = -1;
  return order;
}

std::vector<WindowCase> windowCases() {
  constexpr std::size_t Cached = CopyWindows::CachedWindowBytes;
  constexpr std::size_t Large = CopyWindows::LargeWindowBytes;
  return {
      {"reversed", reversedOrder(5000), Cached},
      {"reversed with blank titles", withBlanks(reversedOrder(5000), 7), Cached},
      {"sorted but for 50 appended reviews", appendedOrder(5000, 50, 3), Cached},
      {"random", randomOrder(5000, 1), Large},
      {"random with blank titles", withBlanks(randomOrder(5000, 2), 3), Large},
      {"a few random reviews", randomOrder(60, 4), Cached},
      {"one review", {0}, Cached},
  };
}

// GoogleTest accepts letters, digits and underscores in the names of parameterized tests, so
// spaces are replaced. The names must also stay distinct within the suite.
std::string caseName(const ::testing::TestParamInfo<WindowCase>& info) {
  std::string name = info.param.name;
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Orders, CopyWindowsTest, ::testing::ValuesIn(windowCases()), caseName);

// The arguments are window bytes, record bytes and record count. Ten records of 100 bytes fit in
// 1000, so 25 records need three windows, and 25 / 3 rounded up is 9. The result is 1, not 0, when
// a record exceeds the window.
TEST(WindowRecordsTest, CutsIntoAsFewWindowsAsTheSizeAllowsOfAboutOneSize) {
  EXPECT_EQ(windowRecords(1000, 100, 0), 0);
  EXPECT_EQ(windowRecords(1000, 100, 10), 10);
  EXPECT_EQ(windowRecords(1000, 100, 11), 6);  // 6 + 5, not 10 + 1
  EXPECT_EQ(windowRecords(1000, 100, 25), 9);  // 9 + 8 + 8
  EXPECT_EQ(windowRecords(50, 100, 3), 1);     // a record longer than the window
}

}  // namespace
}  // namespace cesort::rewrite

// Seeded random directories against the oracle: databases of random sizes
// whose titles, drawn from a small pool, tie, hold blanks, zero bytes and bytes
// above 0x7F, beside files of other lengths, stale work files and random
// latest lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "e2e/sort_run_fixture.h"
#include "support/file_lists.h"

namespace cesort::e2e {
namespace {

using testing::DirectoryImage;

bool unsignedLess(const std::string& left, const std::string& right) {
  return std::lexicographical_compare(
      left.begin(), left.end(), right.begin(), right.end(),
      [](char l, char r) { return static_cast<unsigned char>(l) < static_cast<unsigned char>(r); });
}

class RandomDirectory {
 public:
  explicit RandomDirectory(unsigned seed) : random_(seed) {}

  DirectoryImage make() {
    DirectoryImage image;
    const int count = below(4) == 0 ? below(4) : below(300);
    const std::vector<std::string> pool = titlePool();
    // A third of the databases is in order: no blank title, sorted, none missing.
    const bool ordered = below(3) == 0;
    std::vector<std::string> titles;
    for (int n = 0; n < count + 5; ++n) {
      titles.push_back(pool[static_cast<std::size_t>(ordered ? 1 + below(5) : below(6))]);
    }
    if (ordered) std::sort(titles.begin(), titles.end(), unsignedLess);

    std::string& reviews = image["REVIEW.CED"];
    for (int n = 1; n <= count; ++n) reviews += testing::review(n);
    if (below(3) == 0) reviews += noise(static_cast<std::size_t>(1 + below(1198)));

    if (below(10) != 0) {
      std::string& indexes = image["INDEX.CED"];
      const int records = std::max(0, count + below(11) - 5);
      for (int n = 1; n <= records; ++n) indexes += testing::indexRecord(n);
      if (below(3) == 0) indexes += noise(static_cast<std::size_t>(1 + below(11)));
    }
    if (below(10) != 0) {
      std::string& titleFile = image["TITLE.CED"];
      const int records = ordered ? count + below(6) : std::max(0, count + below(11) - 5);
      for (int n = 0; n < records; ++n) titleFile += titles[static_cast<std::size_t>(n)];
      if (below(3) == 0) titleFile += noise(static_cast<std::size_t>(1 + below(59)));
    }
    if (below(5) != 0) image["LATEST.CED"] = latestList(count);
    for (const std::string& work : testing::ParallelWorkFiles) {
      if (below(4) == 0) image[work] = noise(static_cast<std::size_t>(below(3000)));
    }
    if (below(4) == 0) image["NOTES.TMP"] = noise(static_cast<std::size_t>(below(100)));
    return image;
  }

 private:
  int below(int limit) { return std::uniform_int_distribution<int>(0, limit - 1)(random_); }

  std::string noise(std::size_t length) {
    std::string bytes;
    for (std::size_t i = 0; i < length; ++i) bytes.push_back(static_cast<char>(below(256)));
    return bytes;
  }

  // The blank title, then five others of up to 4 bytes from a small alphabet
  // padded with spaces, which may be equal.
  std::vector<std::string> titlePool() {
    static constexpr char Alphabet[] = {'A', 'B', 'a', ' ', '\0', '\x7f', '\x80', '\xe9'};
    std::vector<std::string> pool = {testing::title("")};
    while (pool.size() < 6) {
      std::string text;
      for (int length = below(5); length > 0; --length) text.push_back(Alphabet[below(8)]);
      if (testing::title(text) != pool.front()) pool.push_back(testing::title(text));
    }
    return pool;
  }

  // The entry number field in one of the ways a list may hold a number.
  std::string entryNumberField(int count) {
    const int value = below(count + 4);
    const std::string digits = std::to_string(value);
    switch (below(6)) {
      case 0:
        return std::string(5, ' ');
      case 1:
        return std::string(5, '\0');
      case 2:
        return std::string(5 - digits.size(), '0') + digits;
      case 3:
        return digits + std::string(5 - digits.size(), ' ');
      default:
        return testing::entryNumber(value);
    }
  }

  // Up to 13 slots, perhaps then a fragment of entry text only.
  std::string latestList(int count) {
    std::string list;
    for (int n = below(14); n > 0; --n) {
      list += testing::slot(noise(static_cast<std::size_t>(below(73))), entryNumberField(count));
    }
    if (below(4) == 0) list += noise(static_cast<std::size_t>(1 + below(71)));
    return list;
  }

  std::mt19937 random_;
};

class RandomRoundTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(RandomRoundTest, LeavesTheDirectoryAsTheOracleDoes) {
  expectRunAsOracle(RandomDirectory(GetParam()).make());
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomRoundTest, ::testing::Range(1U, 21U));

}  // namespace
}  // namespace cesort::e2e

/*
 * Checks that makeSampleDatabase turns a set of options into the file contents asked for, and that
 * writeSampleDatabase puts the same bytes into a directory. Samples are made in memory from
 * options that optionsOf fills in and a test then adjusts. recordsOf cuts a file into fixed-length
 * records and fieldOf takes a field out of a record, so the checks read the bytes a sort would
 * read. The tests share constants but no state, and those that write files do so in a temporary
 * directory of their own. Options out of range and paths that cannot be made are checked by the
 * exception they raise.
 */
#include "sample/sample_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/record_layouts.h"
#include "base/title_rules.h"
#include "support/temp_directory.h"

namespace cesort::tools {
namespace {

using cesort::testing::TempDirectory;

// Held as std::size_t, so that the sums compared with string sizes below mix no signed and
// unsigned values.
constexpr std::size_t ReviewLength = base::ReviewRecordLength;
constexpr std::size_t IndexLength = base::IndexRecordLength;
constexpr std::size_t TitleLength = base::TitleRecordLength;
constexpr std::size_t SlotLength = base::SlotRecordLength;

// Returns whole records only: a remainder shorter than length is dropped, so 40 reviews followed
// by a fragment of 900 bytes give 40 records. The length must not be zero, or the loop would never
// advance.
std::vector<std::string> recordsOf(const std::string& file, std::size_t length) {
  std::vector<std::string> records;
  for (std::size_t offset = 0; offset + length <= file.size(); offset += length) {
    records.push_back(file.substr(offset, length));
  }
  return records;
}

// memcmp compares bytes as unsigned, so 0x80 and above sort after ASCII. Only the shorter length
// is compared; the title records given to it all have the same length, so nothing is cut off.
int compareBytes(const std::string& left, const std::string& right) {
  return std::memcmp(left.data(), right.data(), std::min(left.size(), right.size()));
}

// Offset of field (from 1) in a record of the given field widths.
template <std::size_t N>
std::string fieldOf(const std::string& record, const std::array<int, N>& widths, int field) {
  std::size_t offset = 0;
  // Adds up the widths of the fields before the one wanted: for field 3 those at indexes 0 and 1,
  // for field 1 none.
  for (int i = 0; i < field - 1; ++i) offset += static_cast<std::size_t>(widths[std::size_t(i)]);
  return record.substr(offset, static_cast<std::size_t>(widths[std::size_t(field - 1)]));
}

// Whatever is not named here keeps the default of SampleOptions. Tests that expect certain titles
// depend on the default seed of 1.
SampleOptions optionsOf(int reviews, TitleOrder order, std::uint64_t seed = 1) {
  SampleOptions options;
  options.reviewCount = reviews;
  options.order = order;
  options.seed = seed;
  return options;
}

// The tests that loop over the orders see only what is listed here, so a new title order has to be
// added to be covered.
constexpr TitleOrder AllOrders[] = {TitleOrder::Sorted, TitleOrder::Reversed, TitleOrder::Random,
                                    TitleOrder::Equal};

TEST(SampleDatabase, TheSeedDecidesEveryByte) {
  for (TitleOrder order : AllOrders) {
    SCOPED_TRACE(std::string(titleOrderName(order)));
    SampleOptions options = optionsOf(60, order, 7);
    // A fifth of 60 makes 12 blank titles, so the choice of which reviews go blank must repeat as
    // well.
    options.blankPercent = 20;
    const SampleDatabase first = makeSampleDatabase(options);
    const SampleDatabase again = makeSampleDatabase(options);
    EXPECT_EQ(first.review, again.review);
    EXPECT_EQ(first.index, again.index);
    EXPECT_EQ(first.title, again.title);
    EXPECT_EQ(first.latest, again.latest);

    // Nothing but the seed changes, and the titles must differ in each order, even the sorted one
    // and the one of equal titles.
    options.seed = 8;
    const SampleDatabase other = makeSampleDatabase(options);
    EXPECT_NE(first.title, other.title);
    EXPECT_NE(first.latest, other.latest);
  }
}

// The draws are this library's own, not the standard library's distributions,
// so these titles are the same everywhere; benchmarks and bug reports name
// samples by their options alone.
TEST(SampleDatabase, TitlesDoNotDependOnThePlatform) {
  // The expected titles belong to seed 1 and this order. Drawing one random number more or fewer
  // before a title would change them, and with them each sample known by its options.
  const SampleDatabase sample = makeSampleDatabase(optionsOf(3, TitleOrder::Random));
  ASSERT_EQ(sample.titles.size(), 3U);
  EXPECT_EQ(trimmedTitle(sample.titles[0]), "Golden Kingdom of Stone");
  EXPECT_EQ(trimmedTitle(sample.titles[1]), "Midnight Signal Returns");
  EXPECT_EQ(trimmedTitle(sample.titles[2]), "Scarlet Garden of the Deep");
}

TEST(SampleDatabase, TitlesFollowTheOrderAsked) {
  for (TitleOrder order : AllOrders) {
    SCOPED_TRACE(std::string(titleOrderName(order)));
    const SampleDatabase sample = makeSampleDatabase(optionsOf(300, order));
    const std::vector<std::string> titles = recordsOf(sample.title, TitleLength);
    ASSERT_EQ(titles.size(), 300U);

    // Counts the steps between neighbours, 299 for 300 titles; two equal neighbours count as
    // neither a rise nor a fall.
    int rises = 0;
    int falls = 0;
    for (std::size_t i = 1; i < titles.size(); ++i) {
      const int step = compareBytes(titles[i - 1], titles[i]);
      rises += step < 0 ? 1 : 0;
      falls += step > 0 ? 1 : 0;
    }
    const std::set<std::string> distinct(titles.begin(), titles.end());
    switch (order) {
      case TitleOrder::Sorted:
        // No fall still allows equal neighbours; together with the count of distinct titles it
        // means strictly rising.
        EXPECT_EQ(falls, 0);
        EXPECT_EQ(distinct.size(), titles.size());
        break;
      case TitleOrder::Reversed:
        EXPECT_EQ(rises, 0);
        EXPECT_EQ(distinct.size(), titles.size());
        break;
      case TitleOrder::Random:
        // Titles in no order would rise in about half of the 299 steps and fall in the other half,
        // so 50 leaves a wide margin while still ruling out a nearly sorted sample.
        EXPECT_GT(rises, 50);
        EXPECT_GT(falls, 50);
        EXPECT_EQ(distinct.size(), titles.size());
        break;
      case TitleOrder::Equal:
        EXPECT_LE(distinct.size(), 4U);
        // At least one fall shows that the few titles are mixed and not grouped in order, so a
        // sort of this sample has work to do.
        EXPECT_GT(falls, 0);
        break;
    }
    for (const std::string& title : titles) {
      EXPECT_EQ(title.size(), TitleLength);
      EXPECT_FALSE(base::isBlankTitle(title));
      EXPECT_NE(title[0], ' ');
    }
  }
}

// The sorted sample holds titles that begin with bytes above 0x7F; they must
// come last, as unsigned bytes compare.
TEST(SampleDatabase, SortedTitlesCompareAsUnsignedBytes) {
  const SampleDatabase sample = makeSampleDatabase(optionsOf(300, TitleOrder::Sorted));
  const std::vector<std::string> titles = recordsOf(sample.title, TitleLength);
  const auto high = [](const std::string& title) {
    // Where plain char is signed, a byte above 0x7F is negative and the comparison without the
    // cast would never hold.
    return static_cast<unsigned char>(title[0]) > 0x7F;
  };
  const auto firstHigh = std::find_if(titles.begin(), titles.end(), high);
  // Without a high title the check below would run over an empty range and pass without having
  // tested anything.
  ASSERT_NE(firstHigh, titles.end());
  EXPECT_TRUE(std::all_of(firstHigh, titles.end(), high));
}

TEST(SampleDatabase, BlankShareIsRoundedToWholeReviews) {
  struct Case {
    int reviews;
    int percent;
    int blanks;
  };
  // Halves round up: 10% of 25 is 2.5 and gives 3, 50% of 7 is 3.5 and gives 4, while 10% of 24 is
  // 2.4 and gives 2.
  for (const Case& c : {Case{20, 0, 0}, Case{20, 10, 2}, Case{25, 10, 3}, Case{7, 50, 4},
                        Case{24, 10, 2}, Case{20, 100, 20}, Case{0, 50, 0}}) {
    SCOPED_TRACE(std::to_string(c.reviews) + " reviews, " + std::to_string(c.percent) + "%");
    SampleOptions options = optionsOf(c.reviews, TitleOrder::Sorted);
    options.blankPercent = c.percent;
    // Five titles more than reviews; the share is taken of the reviews alone, though the blanks
    // are counted over all the titles.
    options.titleRecordCount = c.reviews + 5;
    const SampleDatabase sample = makeSampleDatabase(options);
    const std::vector<std::string> titles = recordsOf(sample.title, TitleLength);
    const auto blanks = std::count_if(titles.begin(), titles.end(), base::isBlankTitle);
    EXPECT_EQ(blanks, c.blanks);
    // Titles of records that have no review are never blank.
    for (std::size_t i = std::size_t(c.reviews); i < titles.size(); ++i) {
      EXPECT_FALSE(base::isBlankTitle(titles[i]));
    }
  }
}

TEST(SampleDatabase, FileLengthsFollowTheCounts) {
  struct Case {
    const char* name;
    int reviews;
    std::optional<int> index;
    std::optional<int> title;
    int fragment;
    int slots;
  };
  // An empty index or title count leaves the option unset, and that file then has as many records
  // as there are reviews: "long title" has 20 titles beside 12 reviews and 12 index records.
  const Case cases[] = {
      {"all alike", 12, {}, {}, 0, 10},
      {"short index", 12, 9, {}, 0, 10},
      {"long index", 12, 15, {}, 0, 10},
      {"short title", 12, {}, 0, 0, 3},
      {"long title", 12, {}, 20, 0, 3},
      {"fragment", 12, {}, {}, 700, 10},
      {"small fragment", 12, {}, {}, 1, 10},
      {"longest fragment", 12, {}, {}, 1198, 10},
      {"no latest list", 12, {}, {}, 0, 0},
      {"more slots than reviews", 2, {}, {}, 0, 12},
      {"empty", 0, {}, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleOptions options = optionsOf(c.reviews, TitleOrder::Random);
    options.indexRecordCount = c.index;
    options.titleRecordCount = c.title;
    options.fragmentBytes = c.fragment;
    options.latestSlotCount = c.slots;
    const SampleDatabase sample = makeSampleDatabase(options);
    const auto reviews = std::size_t(c.reviews);
    // The fragment comes on top of the whole reviews and is not counted as one.
    EXPECT_EQ(sample.review.size(), reviews * ReviewLength + std::size_t(c.fragment));
    EXPECT_EQ(sample.index.size(), std::size_t(c.index.value_or(c.reviews)) * IndexLength);
    EXPECT_EQ(sample.title.size(), std::size_t(c.title.value_or(c.reviews)) * TitleLength);
    if (c.slots == 0) {
      // Zero slots mean no latest list at all, which is not the same as an empty one.
      EXPECT_FALSE(sample.latest.has_value());
    } else {
      ASSERT_TRUE(sample.latest.has_value());
      EXPECT_EQ(sample.latest->size(), std::size_t(c.slots) * SlotLength);
    }
  }
}

// Every record names the record number and title it was made for, so a sort
// that tears a review from its index record or title shows.
TEST(SampleDatabase, RecordsCarryTheirRecordNumberAndTitle) {
  // Equal titles leave the record number as the sure way to tell two reviews apart. The three
  // counts, 40, 45 and 42, differ so that a mix-up between the files shows.
  SampleOptions options = optionsOf(40, TitleOrder::Equal, 3);
  options.blankPercent = 25;
  options.indexRecordCount = 45;
  options.titleRecordCount = 42;
  options.fragmentBytes = 900;
  const SampleDatabase sample = makeSampleDatabase(options);
  const std::vector<std::string> reviews = recordsOf(sample.review, ReviewLength);
  const std::vector<std::string> indexes = recordsOf(sample.index, IndexLength);
  const std::vector<std::string> titles = recordsOf(sample.title, TitleLength);
  ASSERT_EQ(reviews.size(), 40U);
  // The titles kept in memory must reach as far as the longest file: index records 43 to 45 take
  // theirs from here, though the title file ends at 42.
  ASSERT_GE(sample.titles.size(), 45U);

  for (std::size_t i = 0; i < reviews.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    SCOPED_TRACE("record " + n);
    const std::string& review = reviews[i];
    EXPECT_EQ(fieldOf(review, base::ReviewFieldWidths, 1), titles[i]);
    EXPECT_EQ(trimmedTitle(fieldOf(review, base::ReviewFieldWidths, 6)), "Review " + n);
    // std::stoi skips leading blanks, so the number may be padded to the field's width.
    EXPECT_EQ(std::stoi(fieldOf(review, base::ReviewFieldWidths, 7)), int(i + 1));
    const std::string lastBody =
        fieldOf(review, base::ReviewFieldWidths, base::ReviewFieldWidths.size());
    EXPECT_EQ(lastBody.rfind("Review " + n + ", part 15 of 15: ", 0), 0U) << lastBody;
    // Compares the whole record, which covers the fields not looked at one by one above.
    EXPECT_EQ(review, sampleReviewRecord(int(i + 1), titles[i]));
  }
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    SCOPED_TRACE("index record " + std::to_string(i + 1));
    EXPECT_EQ(std::stoi(fieldOf(indexes[i], base::IndexFieldWidths, 3)), int(i + 1));
    // An index record carries the first two bytes of its title, also where the title is blank.
    EXPECT_EQ(fieldOf(indexes[i], base::IndexFieldWidths, 2), sample.titles[i].substr(0, 2));
  }
  // What follows the 40 whole reviews is the start of record 41, cut after 900 bytes; its title
  // stands at index 40, as the list counts from 0.
  EXPECT_EQ(sample.review.substr(40 * ReviewLength),
            sampleReviewRecord(41, sample.titles[40]).substr(0, 900));
}

TEST(SampleDatabase, LatestSlotsNameReviewsWithTitles) {
  for (int reviews : {1, 4, 30}) {
    SCOPED_TRACE(std::to_string(reviews) + " reviews");
    SampleOptions options = optionsOf(reviews, TitleOrder::Random, 11);
    options.blankPercent = 50;
    options.latestSlotCount = 12;
    const SampleDatabase sample = makeSampleDatabase(options);
    const std::vector<std::string> slots = recordsOf(*sample.latest, SlotLength);
    ASSERT_EQ(slots.size(), 12U);
    std::set<int> named;
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const std::string slot = std::to_string(i + 1);
      const std::string entryNumber = fieldOf(slots[i], base::SlotFieldWidths, 2);
      SCOPED_TRACE("slot " + slot + ": \"" + entryNumber + "\"");
      const int entry = std::stoi(entryNumber);
      // The number is right-aligned in five columns: entry 7 reads as four blanks and a 7.
      EXPECT_EQ(entryNumber,
                std::string(5 - std::to_string(entry).size(), ' ') + std::to_string(entry));
      ASSERT_GE(entry, 1);
      ASSERT_LE(entry, reviews);
      const std::string& title = sample.titles[std::size_t(entry - 1)];
      // Half of a single review rounds up to one blank title, so with one review the slots have
      // only a blank one to name.
      if (reviews > 1) {
        EXPECT_FALSE(base::isBlankTitle(title));
      }
      const std::string text = "Latest " + slot + ": " + std::string(trimmedTitle(title));
      // Both sides are trimmed, because a blank title leaves the expected text ending in the blank
      // after the colon.
      EXPECT_EQ(trimmedTitle(fieldOf(slots[i], base::SlotFieldWidths, 1)), trimmedTitle(text));
      named.insert(entry);
    }
    // Different reviews while there are enough with a title.
    const std::size_t withTitle = std::size_t(
        std::count_if(sample.titles.begin(), sample.titles.begin() + reviews,
                      [](const std::string& title) { return !base::isBlankTitle(title); }));
    // With half the titles blank, 30 reviews leave 15 with a title and the 12 slots name 12
    // different ones; 4 leave 2, which the slots share; 1 leaves none, and the one blank review is
    // named.
    EXPECT_EQ(named.size(), std::min<std::size_t>(12, std::max<std::size_t>(withTitle, 1)));
  }
}

// Without a review no slot has one to name: each is cleared, as a sort
// leaves a slot whose review it dropped.
TEST(SampleDatabase, WithoutAReviewEverySlotIsCleared) {
  SampleOptions options = optionsOf(0, TitleOrder::Random);
  options.latestSlotCount = 3;
  const SampleDatabase sample = makeSampleDatabase(options);
  ASSERT_TRUE(sample.latest.has_value());
  const std::vector<std::string> slots = recordsOf(*sample.latest, SlotLength);
  ASSERT_EQ(slots.size(), 3U);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const std::string slot = std::to_string(i + 1);
    SCOPED_TRACE("slot " + slot);
    // A cleared slot has blanks in place of the number, so std::stoi, used on the slots above,
    // would throw here.
    EXPECT_EQ(fieldOf(slots[i], base::SlotFieldWidths, 2), "     ");
    EXPECT_EQ(trimmedTitle(fieldOf(slots[i], base::SlotFieldWidths, 1)), "Latest " + slot + ":");
    EXPECT_EQ(slots[i], sampleClearedSlotRecord(int(i + 1)));
  }
}

TEST(SampleDatabase, RefusesValuesOutOfRange) {
  struct Case {
    const char* name;
    void (*change)(SampleOptions&);
  };
  const Case cases[] = {
      {"negative review count", [](SampleOptions& s) { s.reviewCount = -1; }},
      {"review count past five digits",
       [](SampleOptions& s) { s.reviewCount = MaxSampleRecords + 1; }},
      {"blank share over 100", [](SampleOptions& s) { s.blankPercent = 101; }},
      {"negative blank share", [](SampleOptions& s) { s.blankPercent = -1; }},
      {"negative index count", [](SampleOptions& s) { s.indexRecordCount = -1; }},
      {"negative title count", [](SampleOptions& s) { s.titleRecordCount = -1; }},
      {"fragment of a whole record",
       [](SampleOptions& s) { s.fragmentBytes = base::ReviewRecordLength; }},
      {"negative fragment", [](SampleOptions& s) { s.fragmentBytes = -1; }},
      {"negative slot count", [](SampleOptions& s) { s.latestSlotCount = -1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from the defaults each time, so the one value the case sets is the reason for the
    // refusal.
    SampleOptions options;
    c.change(options);
    EXPECT_THROW(makeSampleDatabase(options), std::invalid_argument);
  }
}

TEST(SampleDatabase, TitleOrderNamesReadBack) {
  for (TitleOrder order : AllOrders) EXPECT_EQ(parseTitleOrder(titleOrderName(order)), order);
  // Names are matched with their letter case, and an empty name is refused instead of standing for
  // a default.
  EXPECT_FALSE(parseTitleOrder("Sorted").has_value());
  EXPECT_FALSE(parseTitleOrder("").has_value());
}

TEST(SampleDatabase, WritesTheFilesItMakes) {
  TempDirectory directory;
  directory.write("LATEST.CED", "old latest list");
  directory.write("NOTES", "kept");
  SampleOptions options = optionsOf(9, TitleOrder::Reversed, 5);
  options.latestSlotCount = 0;
  // Neither directory exists yet, so both have to be made on the way; the files beside them are
  // left alone.
  writeSampleDatabase(directory.path() / "made" / "here", options);
  EXPECT_EQ(directory.names(), (std::vector<std::string>{"LATEST.CED", "NOTES", "made"}));

  // These options ask for no latest list, so the old LATEST.CED has to go: left behind, it would
  // point into a database it does not belong to. NOTES is no database file and stays.
  writeSampleDatabase(directory.path(), options);
  const SampleDatabase sample = makeSampleDatabase(options);
  EXPECT_EQ(directory.names(),
            (std::vector<std::string>{"INDEX.CED", "NOTES", "REVIEW.CED", "TITLE.CED", "made"}));
  EXPECT_EQ(directory.read("REVIEW.CED"), sample.review);
  EXPECT_EQ(directory.read("INDEX.CED"), sample.index);
  EXPECT_EQ(directory.read("TITLE.CED"), sample.title);
  EXPECT_EQ(directory.read("NOTES"), "kept");

  options.latestSlotCount = 4;
  writeSampleDatabase(directory.path(), options);
  EXPECT_EQ(directory.read("LATEST.CED"), makeSampleDatabase(options).latest);
}

// What cannot be made is named with the reason, as GNU programs name it.
TEST(SampleDatabase, AFileItCannotMakeIsNamedWithTheReason) {
  TempDirectory directory;
  // A regular file in the middle of the path: the message names "plain", the part that is no
  // directory, and not the whole path asked for.
  directory.write("plain", "a file");
  // A directory already has the name of one of the files to be written, so the failure comes from
  // the file and not from the path to it.
  std::filesystem::create_directories(directory.path() / "taken" / "TITLE.CED");
  const std::string root = directory.path().string();
  const struct {
    std::filesystem::path dir;
    std::string message;
  } cases[] = {
      {directory.path() / "plain" / "db",
       "cannot create directory '" + root + "/plain': Not a directory"},
      {directory.path() / "taken", "cannot write '" + root + "/taken/TITLE.CED': Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir.string());
    try {
      writeSampleDatabase(c.dir, optionsOf(2, TitleOrder::Sorted));
      // Without this a call that succeeds would pass the test unnoticed, as the message is
      // compared only in the handler.
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
  EXPECT_EQ(directory.names(), (std::vector<std::string>{"plain", "taken"}));
}

}  // namespace
}  // namespace cesort::tools

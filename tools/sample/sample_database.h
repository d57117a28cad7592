// Sample databases: the four record files of a review database, made up from
// a seed, for trying ce-sort out, for its tests and for its benchmarks.
//
// Every record says where it came from, so that after a sort a person (or a
// test) can see that each review travelled whole with its index record and
// its title:
//   title       readable words, padded with spaces to 60 bytes; a few first
//               words carry bytes above 0x7F (UTF-8 letters), so that a sort
//               that compares signed bytes puts them in the wrong place;
//   review      field 1 the title, field 2 "RV", fields 3 to 5 the last three
//               digits of the record number, field 6 "Review <n>", field 7
//               the record number as 10 digits, the 15 body fields
//               "Review <n>, part <k> of 15: <title>";
//   index       field 1 "IX", field 2 the first two bytes of the title, field 3
//               the record number as 8 digits;
//   latest slot "Latest <k>: <title>" padded to 72 bytes, then the record
//               number of the review it names, right-justified in 5 bytes.
// Here <n> is always the record number the sample gave the review, which a
// sort changes; the text inside the records does not change.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cesort::tools {

// The order of the titles, over every title the sample makes.
enum class TitleOrder {
  Sorted,    // non-decreasing as unsigned bytes, all distinct
  Reversed,  // non-increasing as unsigned bytes, all distinct
  Random,    // distinct titles in no particular order
  Equal,     // drawn at random from a pool of four titles, so most are equal
};

// "sorted", "reversed", "random", "equal".
std::string_view titleOrderName(TitleOrder order);
std::optional<TitleOrder> parseTitleOrder(std::string_view name);

// The largest record count of any file: entry numbers hold five digits.
inline constexpr int MaxSampleRecords = 99999;

struct SampleOptions {
  // Whole records in REVIEW.CED.
  int reviewCount = 20;
  TitleOrder order = TitleOrder::Random;
  // Share of the reviews whose title is blank (all spaces), 0 to 100; the
  // count is reviewCount * blankPercent / 100 rounded to the nearest whole
  // number, the reviews picked at random.
  int blankPercent = 0;
  // Records in INDEX.CED and TITLE.CED; the review count when not given. A
  // shorter file leaves the later reviews without record there, a longer one
  // holds records of reviews that do not exist.
  std::optional<int> indexRecordCount;
  std::optional<int> titleRecordCount;
  // When not 0, REVIEW.CED ends with the first fragmentBytes bytes (1 to 1198)
  // of one more review record, record reviewCount + 1.
  int fragmentBytes = 0;
  // Slots in LATEST.CED; 0 means there is no LATEST.CED. The slots name
  // reviews with a title that is not blank, all different while there are
  // enough of them; without a review every slot is cleared (its entry number
  // five spaces).
  int latestSlotCount = 10;
  std::uint64_t seed = 1;
};

// The bytes of each file of a sample database.
struct SampleDatabase {
  // The 60-byte title of every record number the sample made, record n at
  // [n - 1]: at least as many as any of the files needs.
  std::vector<std::string> titles;
  std::string review;
  std::string index;
  std::string title;
  // Empty when the sample asks for no latest list.
  std::optional<std::string> latest;
};

// Throws std::invalid_argument naming the first value out of range.
void validateSampleOptions(const SampleOptions& options);

// The same options give the same bytes on every platform and library version.
SampleDatabase makeSampleDatabase(const SampleOptions& options);

// Writes REVIEW.CED, INDEX.CED, TITLE.CED and, when it has slots, LATEST.CED
// into dir, which is made when missing (with every missing directory above
// it), replacing files of those names; an existing LATEST.CED is removed when
// the sample has no slots. Throws std::invalid_argument for bad options and
// std::runtime_error when a directory cannot be made or a file written or
// removed, its text naming the file and the reason as GNU programs do
// ("cannot create directory '/proc/db': No such file or directory").
void writeSampleDatabase(const std::filesystem::path& dir, const SampleOptions& options);

// The records as the sample makes them, for tests that check contents.
std::string sampleReviewRecord(int recordNumber, std::string_view title);
std::string sampleIndexRecord(int recordNumber, std::string_view title);
std::string sampleSlotRecord(int slotNumber, int entryNumber, std::string_view title);
// A slot of a sample without reviews: "Latest <k>:", and an entry number of
// five spaces.
std::string sampleClearedSlotRecord(int slotNumber);

// The title without its trailing spaces.
std::string_view trimmedTitle(std::string_view title);

}  // namespace cesort::tools

// The latest list after a rewrite: slots 1 to 10 re-pointed at the new record
// numbers, everything else in the list as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "e2e/sort_run_fixture.h"
#include "support/run_program.h"

namespace cesort::e2e {
namespace {

using testing::database;
using testing::DirectoryImage;
using testing::slot;

// Runs the program on database images built in memory and compares the LATEST.CED it leaves, byte
// for byte, with lists spelled out by hand. The parameterized cases pass through one test body,
// which also has the oracle check the whole directory, so the oracle and the written answer check
// each other. Two further tests cover a database already in order, where the list is neither
// touched nor made. The last test leaves the image comparison and works on a real sparse file,
// measuring memory and looking at holes directly.
std::string number(int n) { return testing::entryNumber(n); }

// Five spaces, the whole number field. It is also what a slot in the first ten holds after the
// review it named was dropped.
const std::string NoNumber = "     ";
// Built from a count and a character, since a literal of zero bytes would end at its first one.
const std::string ZeroBytes(5, '\0');

// Old record numbers 1 to 5 become 4, dropped, 2, 1, 3: review 2's blank
// title sorts first and is dropped.
const std::vector<std::string> Titles = {"D", "", "B", "A", "C"};

// One run's input and the list it must leave. A title's place in `titles`, counted from 1, is its
// old record number, which the slots in `before` refer to. An empty string in `before` is a list
// of zero bytes, which differs from no list at all.
struct LatestCase : testing::NamedCase {
  std::vector<std::string> titles;
  std::optional<std::string> before;  // none: no latest list
  std::string after;
};

// `count` slots whose entry numbers all are `field`, their texts numbered.
std::string slots(int count, const std::string& field) {
  std::string list;
  // The texts differ from slot to slot, so slots swapped or written to the wrong place show even
  // though their numbers are all the same.
  for (int n = 1; n <= count; ++n) list += slot("Latest " + std::to_string(n), field);
  return list;
}

// 72 bytes of entry text of every kind of byte.
std::string oddText() {
  std::string text;
  // 37 is odd, so the 72 values are all different: 0, 37, 74, 111, 148 and so on, wrapping to 3 at
  // i = 7. They include a zero byte and bytes above 127, which code treating the text as a C
  // string or as ASCII would spoil.
  for (int i = 0; i < 72; ++i) text.push_back(static_cast<char>(i * 37 % 256));
  return text;
}

class LatestListTest : public ::testing::TestWithParam<LatestCase> {};

TEST_P(LatestListTest, RenumbersSlotsOneToTen) {
  const LatestCase& latest = GetParam();
  DirectoryImage before = database(latest.titles);
  // This tests whether there is a value, not whether the string is empty, so the empty list is
  // still written as a file.
  if (latest.before) before["LATEST.CED"] = *latest.before;
  const DirectoryImage after = expectRunAsOracle(before);
  ASSERT_TRUE(after.contains("LATEST.CED"));
  // Stated by the case as well as by the oracle, which is checked this way.
  EXPECT_EQ(after.at("LATEST.CED"), latest.after);
}

// Which parts of a list are rewritten. With `Titles`, a slot naming 5 comes out naming 3, and one
// naming 1 comes out naming 4. The last fragment is 73 bytes, 72 of text and one of the number
// field. Its "3" would become 2 if the fragment were taken for a slot, so it must stay.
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

// How a number field is read and written back. Zeros in front and spaces or zero bytes around the
// digits are accepted, and the new number is written in the form `number` gives. A field naming no
// review, such as 6 among five titles, keeps its bytes, while one naming a dropped review turns to
// spaces. In the case with two blank titles ahead, old 3 and 4 become 1 and 2.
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
  // The first two fields are in forms a rewrite would replace even where the number stays the
  // same, so a needless rewrite shows in the comparison.
  const std::string list = slot("a", "00002") + slot("b", "1    ") + slot("c", number(2));
  DirectoryImage before = database({"A", "B", "C"});
  before["LATEST.CED"] = list;
  EXPECT_EQ(expectRunAsOracle(before).at("LATEST.CED"), list);
}

TEST(LatestListWithoutRewriteTest, IsNotCreated) {
  EXPECT_FALSE(expectRunAsOracle(database({"A", "B", "C"})).contains("LATEST.CED"));
}

// The stretches of data of a file, as SEEK_DATA and SEEK_HOLE find them.
std::vector<std::pair<off_t, off_t>> dataRangesOf(const std::filesystem::path& path) {
  // Half-open ranges, from the first byte of data to the first byte of the hole after it.
  std::vector<std::pair<off_t, off_t>> ranges;
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) throw std::runtime_error("cannot open " + path.string());
  for (off_t at = 0;;) {
    // Fails once no data is left at or after `at`, which is how the loop normally ends.
    const off_t start = ::lseek(file, at, SEEK_DATA);
    if (start < 0) break;
    // The end of a file counts as a hole, so data reaching the last byte still gets an end.
    const off_t end = ::lseek(file, start, SEEK_HOLE);
    if (end < 0) break;
    ranges.emplace_back(start, end);
    at = end;
  }
  ::close(file);
  return ranges;
}

// The word `struct` is needed because `stat` is also the name of a function, which hides the type.
struct stat statusOf(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0)
    throw std::runtime_error("cannot look at " + path.string());
  return status;
}

// Bytes that differ from place to place.
std::string patternOf(std::size_t length) {
  std::string bytes(length, '\0');
  // The pattern repeats after 23 bytes, which does not divide a block: data displaced by 4096
  // bytes is out of step by 2 and compares unequal.
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>('A' + (i * 11) % 23);
  return bytes;
}

void writeAt(const std::filesystem::path& path, off_t offset, const std::string& bytes) {
  // Neither created nor truncated: the file must exist, and its bytes and holes outside the
  // written range stay. A short write counts as a failure.
  const int file = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (file < 0 ||
      ::pwrite(file, bytes.data(), bytes.size(), offset) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("cannot write " + path.string());
  }
  ::close(file);
}

// A latest list of a gigabyte that is mostly hole, its slots at the start,
// costs a run no more memory than a list of ten slots: the run succeeds in
// the address space a run on the small list needs and a few MiB more, its
// peak resident set stays within 4 MiB of the small run's, and the list
// comes out renumbered with its length and its holes.
TEST(SparseLatestListTest, AGigabyteOfHolesCostsNoMoreThanTenSlots) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves terabytes of shadow memory: no address space "
                  "limit holds, and its resident set is its own";
#endif
  constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
  constexpr off_t Gigabyte = off_t{1} << 30;
  const DirectoryImage small = with(database(Titles), "LATEST.CED", slots(10, number(5)));
  // A fresh directory for each run, because a run sorts the files in place and a second one there
  // would find nothing to rewrite.
  const auto runOn = [](const DirectoryImage& image, std::uint64_t limit) {
    const testing::TempDirectory directory;
    testing::writeDirectory(directory.path(), image);
    return testing::runMeasured(CE_SORT_BINARY, {}, directory.path(), limit);
  };

  // The least address space a run on the small database needs, to 256 KiB.
  std::uint64_t fails = MiB;
  std::uint64_t runs = 512 * MiB;
  ASSERT_EQ(runOn(small, runs).exitStatus, 0);
  ASSERT_NE(runOn(small, fails).exitStatus, 0);
  while (runs - fails > MiB / 4) {
    // Halves the gap between a limit known to fail and one known to work, which the two assertions
    // above establish. The first try is 256.5 MiB, and the limits stay multiples of 4096. After 11
    // steps the gap is at most 256 KiB, and `runs` is still a limit that worked.
    const std::uint64_t between = (fails + runs) / 2 / 4096 * 4096;
    (runOn(small, between).exitStatus == 0 ? runs : fails) = between;
  }
  const testing::MeasuredRun smallRun = runOn(small, 0);
  ASSERT_EQ(smallRun.exitStatus, 0);

  const testing::TempDirectory directory;
  testing::writeDirectory(directory.path(), small);
  const std::filesystem::path latest = directory.path() / "LATEST.CED";
  // Lengthening the file adds a hole after the ten slots, which stay at the start.
  std::filesystem::resize_file(latest, static_cast<std::uintmax_t>(Gigabyte));
  const std::string middle = patternOf(2 * MiB + 5);
  // Off any block boundary, and the odd length ends inside a block too, so copying by whole blocks
  // alone would not do.
  const off_t middleAt = Gigabyte / 2 + 12345;
  writeAt(latest, middleAt, middle);
  writeAt(latest, Gigabyte - 3 * off_t{MiB}, "late data");
  const struct stat before = statusOf(latest);
  // `st_blocks` counts units of 512 bytes. Little more than 2 MiB was written, so over 64 MiB in
  // use means the holes were filled with real blocks.
  if (static_cast<std::uint64_t>(before.st_blocks) * 512 > 64 * MiB) {
    GTEST_SKIP() << "the file system here keeps no holes";
  }
  // Taken before the run, which changes the file in place or replaces it.
  const std::vector<std::pair<off_t, off_t>> rangesBefore = dataRangesOf(latest);

  // `runs` is at most 512 MiB, so this limit is at most 516 MiB and can never hold the whole
  // gigabyte, mapped or read.
  const testing::MeasuredRun sparseRun =
      testing::runMeasured(CE_SORT_BINARY, {}, directory.path(), runs + 4 * MiB);
  EXPECT_EQ(sparseRun.exitStatus, 0) << "in " << (runs + 4 * MiB) / 1024 << " KiB of address space";
  EXPECT_LE(sparseRun.peakKilobytes, smallRun.peakKilobytes + 4096)
      << "a small run's peak is " << smallRun.peakKilobytes << " KiB";

  const struct stat after = statusOf(latest);
  EXPECT_EQ(after.st_size, Gigabyte);
  // Allows 8 units of 512 bytes, one block of 4 KiB, beyond what the file used before.
  EXPECT_LE(after.st_blocks, before.st_blocks + 4096 / 512) << "the holes are kept";
  EXPECT_EQ(dataRangesOf(latest), rangesBefore);
  // The oracle is given the small image, so its list is just the ten slots. They are compared with
  // the head of the sparse file, and the other database files must match in full.
  const DirectoryImage expected = testing::expectedAfterRun(small);
  std::ifstream list(latest, std::ios::binary);
  std::string head(expected.at("LATEST.CED").size(), '\0');
  list.read(head.data(), static_cast<std::streamsize>(head.size()));
  EXPECT_EQ(head, expected.at("LATEST.CED")) << "slots 1 to 10 renumbered";
  // Starts as zero bytes, which the pattern never contains, so a short read cannot pass for a
  // match.
  std::string found(middle.size(), '\0');
  list.seekg(middleAt);
  list.read(found.data(), static_cast<std::streamsize>(found.size()));
  EXPECT_EQ(found, middle) << "the data past the slots as it was";
  for (const char* name : {"REVIEW.CED", "INDEX.CED", "TITLE.CED"}) {
    EXPECT_EQ(directory.read(name), expected.at(name)) << name;
  }
  EXPECT_FALSE(directory.read("CE-SORT.ERR")) << "no failure";
}

}  // namespace
}  // namespace cesort::e2e

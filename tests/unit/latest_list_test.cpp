// The latest list renumbered into its work file: slots 1 to 10 re-pointed
// through the new-number table, every other byte the list's own, what the
// renumbering did and the digest of what it wrote; the list is only read.
#include "rewrite/latest_list.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "base/constants.h"
#include "base/record_layouts.h"
#include "base/run_failure.h"
#include "base/step_number.h"
#include "commit/checksum.h"
#include "commit/file_digest.h"
#include "ordering/title_ordering.h"
#include "platform/sparse_bytes.h"
#include "records/directory.h"
#include "records/open_files.h"
#include "records/record_file.h"
#include "rewrite/new_number_table.h"
#include "support/database_builders.h"
#include "support/memory_file_system.h"
#include "support/named_case.h"

namespace cesort::rewrite {
namespace {

using base::FailureCode;
using base::RunFailure;
using base::StepNumber;
using platform::FileOperation;
using testing::MemoryFileSystem;
using testing::slot;

// Runs renumberLatestList on an in-memory file system and compares the files and the returned
// result with expected values. The fixture stores five titles, loads and sorts them, and builds
// the new-number table that the tests share the making of. A table of before and after lists
// covers what the slots may hold, and two single tests cover a missing list and a leftover work
// file. The last test plans one fault per case on a file system of its own, taking only the number
// table from the fixture.
const std::string Latest = "LATEST.CED";
const std::string Work = "CE-SORT.LST";
const std::string NoNumber = "     ";
// Built by count, since a literal of zero bytes would end at its first one and give an empty
// string.
const std::string ZeroBytes(5, '\0');

// Old record numbers 1 to 5 become 4, none (a blank title), 2, 1 and 3.
const std::vector<std::string> Titles = {"D", "", "B", "A", "C"};

std::string number(int n) { return testing::entryNumber(n); }

// `count` slots whose entry numbers all are `field`.
std::string slots(int count, const std::string& field) {
  // The texts differ from slot to slot, so slots written in the wrong order would show even though
  // their numbers are equal.
  std::string list;
  for (int n = 1; n <= count; ++n) list += slot("slot " + std::to_string(n), field);
  return list;
}

// The new-number table of Titles, and a directory to renumber a list in.
class LatestListTest : public ::testing::Test {
 protected:
  LatestListTest() {
    std::string bytes;
    for (const std::string& t : Titles) bytes += testing::title(t);
    fs.setFile("TITLE.CED", bytes);
    // The order matters: the titles are loaded, then sorted, and only then is the table built from
    // the ordering. Sorted, the titles run A, B, C, D, so old record 3, which holds B, becomes 2.
    ordering.loadTitles(records::RecordFile(directory.open("TITLE.CED"), base::TitleRecordLength),
                        static_cast<int>(Titles.size()));
    ordering.sortTitles();
    numbers.emplace(ordering);
    // The title file must not stay open, because a later test counts the open files and expects
    // just the list and its work file.
    openFiles.closeAll();
  }

  RenumberedLatestList renumber() { return renumberLatestList(*numbers, directory, step); }

  // Whether the run wrote to the file.
  bool written(const std::string& name) const {
    // The log also keeps calls that failed, so even a refused write to the file would count as
    // written.
    for (const MemoryFileSystem::Call& call : fs.calls()) {
      if (call.operation == FileOperation::Write && call.name == name) return true;
    }
    return false;
  }

  // Declared before openFiles and directory, which are constructed from it; the reverse order of
  // destruction keeps it alive until both are gone.
  MemoryFileSystem fs;
  records::OpenFiles openFiles{fs};
  records::Directory directory{fs, openFiles};
  base::CurrentStep step;
  ordering::TitleOrdering ordering;
  // Optional because the table can be built only once the constructor's body has sorted the
  // ordering.
  std::optional<NewNumberTable> numbers;
};

struct ListCase : testing::NamedCase {
  std::string before;
  std::string after;
  int repointed;
  int cleared;

  // GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
  // raw list bytes.
  friend void PrintTo(const ListCase& c, std::ostream* out) { *out << c.name; }
};

class RenumberedListTest : public LatestListTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(RenumberedListTest, RepointsSlotsOneToTenIntoTheWorkFile) {
  const ListCase& c = GetParam();
  fs.setFile(Latest, c.before);
  // Taken before the run, so that list.original is compared with the status the list had when the
  // renumbering began.
  const std::optional<platform::FileStatus> before = fs.statusOf(Latest);

  const RenumberedLatestList list = renumber();

  // Fatal, as the next line dereferences the pointer.
  ASSERT_NE(list.work, nullptr);
  EXPECT_EQ(list.work->name(), Work);
  EXPECT_EQ(fs.file(Work), c.after);
  EXPECT_EQ(list.repointed, c.repointed);
  EXPECT_EQ(list.cleared, c.cleared);
  EXPECT_TRUE(list.existed);
  EXPECT_EQ(list.original, before);
  EXPECT_EQ(list.digest, (commit::FileDigest{c.after.size(), commit::checksumOf(c.after)}))
      << "the digest of the renumbered list";
  EXPECT_EQ(openFiles.count(), 2U) << "the list and its work file are left open";
  EXPECT_EQ(step.get(), StepNumber::ReplaceAndRenumber);

  EXPECT_EQ(fs.file(Latest), c.before);
  EXPECT_FALSE(written(Latest)) << "the list is only read";

  // Whatever the case expects: the work file has the list's length, and
  // every byte but the entry numbers of whole slots 1 to 10 is the list's.
  const std::string work = fs.file(Work).value_or("");
  // Also fatal: the loop below indexes both strings with the same position.
  ASSERT_EQ(work.size(), c.before.size());
  constexpr std::size_t SlotBytes = base::SlotRecordLength;
  for (std::size_t at = 0; at < work.size(); ++at) {
    const std::size_t slotIndex = at / SlotBytes;
    // An entry number may change only if its slot is among the first SlotLimit, lies wholly inside
    // the file and the byte comes after the slot's text. With nine whole slots and a cut tenth,
    // slotIndex 9 would need ten full slots of bytes, so the tail must match the original.
    const bool renumberable = slotIndex < static_cast<std::size_t>(base::SlotLimit) &&
                              (slotIndex + 1) * SlotBytes <= work.size() &&
                              at % SlotBytes >= testing::SlotTextBytes;
    if (!renumberable) {
      ASSERT_EQ(work[at], c.before[at]) << "byte " << at;
    }
  }
}

// In the case of ten slots, 1, 3, 4, 5 and 5 become 4, 2, 1, 3 and 3, which makes five repointed,
// and 2 belongs to the blank title, which makes one cleared. Spaces, 0, 6 and zero bytes name no
// title and stay, counting as neither. Field forms matter too: " 1 2 " is read as 1 and becomes 4,
// and a 5 followed by zero bytes becomes 3, while a sign or leading zero bytes leave the field
// untouched.
INSTANTIATE_TEST_SUITE_P(
    Lists, RenumberedListTest,
    ::testing::Values(
        ListCase{"AnEmptyListStaysEmpty", "", "", 0, 0},
        ListCase{"TenSlotsOfEveryKind",
                 slot("one", number(1)) + slot("dropped", number(2)) +
                     slot("left-justified", "3    ") + slot("leading zeros", "00004") +
                     slot("amid spaces", "  5  ") + slot("spaces", NoNumber) +
                     slot("zero", number(0)) + slot("past the count", number(6)) +
                     slot("zero bytes", ZeroBytes) + slot("the tenth", number(5)),
                 slot("one", number(4)) + slot("dropped", NoNumber) +
                     slot("left-justified", number(2)) + slot("leading zeros", number(1)) +
                     slot("amid spaces", number(3)) + slot("spaces", NoNumber) +
                     slot("zero", number(0)) + slot("past the count", number(6)) +
                     slot("zero bytes", ZeroBytes) + slot("the tenth", number(3)),
                 5, 1},
        ListCase{"EntryNumbersReadAsWholeNumbers",
                 slot("largest", "99999") + slot("a sign", "-0003") + slot("two numbers", " 1 2 ") +
                     slot("zero bytes after", std::string("5\0\0\0\0", 5)) +
                     slot("zero bytes before", std::string(4, '\0') + "1"),
                 slot("largest", "99999") + slot("a sign", "-0003") +
                     slot("two numbers", number(4)) + slot("zero bytes after", number(3)) +
                     slot("zero bytes before", std::string(4, '\0') + "1"),
                 2, 0},
        ListCase{"SlotsPastTheTenthAreNeverRenumbered",
                 slots(10, number(4)) + slot("eleventh", number(4)) + slot("twelfth", number(2)),
                 slots(10, number(1)) + slot("eleventh", number(4)) + slot("twelfth", number(2)),
                 10, 0},
        ListCase{"ADroppedReviewPastTheTenthKeepsItsNumber",
                 slots(10, NoNumber) + slot("eleventh", number(2)),
                 slots(10, NoNumber) + slot("eleventh", number(2)), 0, 0},
        // Read past its end, the tenth slot would name review 4.
        ListCase{"ATenthSlotCutShortStays",
                 slots(9, number(5)) + slot("cut", "4    ").substr(0, 76),
                 slots(9, number(3)) + slot("cut", "4    ").substr(0, 76), 9, 0},
        ListCase{"AFirstSlotCutShortStays", slot("cut", "3    ").substr(0, 73),
                 slot("cut", "3    ").substr(0, 73), 0, 0},
        ListCase{"EntryTextsOfAnyBytes",
                 slot(std::string(72, '\xff'), std::string(1, '\0') + "0001") +
                     slot(std::string(72, '\0'), number(3)),
                 slot(std::string(72, '\xff'), std::string(1, '\0') + "0001") +
                     slot(std::string(72, '\0'), number(2)),
                 1, 0}),
    testing::caseName<ListCase>);

TEST_F(LatestListTest, AMissingListIsCreatedEmpty) {
  const RenumberedLatestList list = renumber();
  EXPECT_FALSE(list.existed);
  EXPECT_EQ(fs.file(Latest), "");
  EXPECT_EQ(fs.file(Work), "");
  EXPECT_EQ(list.digest, (commit::FileDigest{0, commit::checksumOf("")}));
  // The status is read after the run here, since the list did not exist before it.
  EXPECT_EQ(list.original, fs.statusOf(Latest)) << "the status of the list made";
  EXPECT_EQ(list.repointed + list.cleared, 0);
}

TEST_F(LatestListTest, AWorkFileLeftBeforeIsMadeNew) {
  fs.setFile(Latest, slot("one", number(3)));
  // Far longer than the one-slot result, so any old bytes not cut off would remain behind the slot
  // and fail the comparison.
  fs.setFile(Work, std::string(1000, 'x'));
  renumber();
  EXPECT_EQ(fs.file(Work), slot("one", number(2)));
}

// Each failure stands under step 881, and one before the work file leaves
// no work file.
TEST_F(LatestListTest, EachFailureIsTheRenumberingsOwn) {
  struct Case {
    const char* name;
    std::function<void(MemoryFileSystem&)> plan;
    FailureCode code;
    bool workFileMade;
  };
  const Case cases[] = {
      {"the list cannot be opened",
       [](MemoryFileSystem& disk) { disk.failOnName(FileOperation::Open, Latest, EACCES); },
       FailureCode::OpenFailed, false},
      {"the list is a FIFO",
       [](MemoryFileSystem& disk) { disk.setEntry(Latest, MemoryFileSystem::Kind::Fifo); },
       FailureCode::OpenFailed, false},
      {"the list cannot be read",
       [](MemoryFileSystem& disk) { disk.failOnName(FileOperation::Read, Latest, EIO); },
       FailureCode::ReadFailed, false},
      {"the work file cannot be made",
       [](MemoryFileSystem& disk) { disk.failOnName(FileOperation::Create, Work, EACCES); },
       FailureCode::OpenFailed, false},
      {"the work file cannot be written",
       [](MemoryFileSystem& disk) { disk.failOnName(FileOperation::Write, Work, ENOSPC); },
       FailureCode::WriteFailed, true},
      {"the list's data cannot be found",
       [](MemoryFileSystem& disk) { disk.failOnName(FileOperation::FindData, Latest, EIO); },
       FailureCode::ReadFailed, true},
      {"the work file cannot be given the length of a list that ends in a hole",
       [](MemoryFileSystem& disk) {
         disk.setSparseFile(Latest, 100'000, {{0, slots(3, number(1))}});
         disk.failOnName(FileOperation::SetLength, Work, EFBIG);
       },
       FailureCode::WriteFailed, true},
  };
  const std::string list = slots(3, number(1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem faulty;
    records::OpenFiles files{faulty};
    records::Directory dir{faulty, files};
    base::CurrentStep current;
    // The run enters the step; the renumbering goes back to it after each
    // slot's advance.
    current.enter(StepNumber::ReplaceAndRenumber);
    faulty.setFile(Latest, list);
    c.plan(faulty);
    const std::optional<std::string> before = faulty.file(Latest);
    try {
      renumberLatestList(*numbers, dir, current);
      ADD_FAILURE() << "the renumbering went through";
    } catch (const RunFailure& failure) {
      EXPECT_EQ(failure.code(), c.code);
    }
    EXPECT_EQ(current.get(), StepNumber::ReplaceAndRenumber);
    EXPECT_EQ(faulty.exists(Work), c.workFileMade);
    EXPECT_EQ(faulty.file(Latest), before);
    files.closeAll();
  }
}

// A list of a gigabyte that is mostly hole: slots 1 to 12 at its start,
// stretches of data in the middle (one longer than a piece of the copy), a
// hole at its end.
constexpr std::uint64_t Gigabyte = std::uint64_t{1} << 30;
const std::uint64_t MiddleData = (Gigabyte / 2) + 3;
const std::uint64_t LateData = Gigabyte - (std::uint64_t{5} << 20);

std::string pattern(std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>('a' + (i * 7) % 26);
  return bytes;
}

std::map<std::uint64_t, std::string> sparseList(const std::string& head) {
  return {
      {0, head}, {MiddleData, pattern(base::StreamPieceBytes * 3 + 5)}, {LateData, pattern(4096)}};
}

// The digest of the bytes of a file kept with its holes, read in pieces.
commit::FileDigest digestOfBytes(const platform::SparseBytes& bytes) {
  commit::Checksum checksum;
  std::string piece(std::size_t{1} << 20, '\0');
  for (std::uint64_t offset = 0; offset < bytes.size(); offset += piece.size()) {
    const std::size_t got = bytes.read(offset, std::as_writable_bytes(std::span(piece)));
    checksum.update(std::string_view(piece).substr(0, got));
  }
  return {checksum.length(), checksum.value()};
}

// Only the first ten slots are read for their meaning; the rest of a list of
// any length is copied through one buffer of a piece, its data only: the
// work file has the same bytes, the same holes and the same length, and no
// read or write asked for more than a piece.
TEST_F(LatestListTest, ASparseListOfAGigabyteIsCopiedThroughWithItsHoles) {
  const std::string tail = slot("eleventh", number(4)) + slot("twelfth", number(2));
  fs.setSparseFile(Latest, Gigabyte, sparseList(slots(10, number(4)) + tail));

  const RenumberedLatestList list = renumber();

  EXPECT_EQ(list.repointed, 10);
  const platform::SparseBytes* work = fs.sparseFile(Work);
  const platform::SparseBytes* latest = fs.sparseFile(Latest);
  ASSERT_NE(work, nullptr);
  platform::SparseBytes expected;
  for (const auto& [offset, bytes] : sparseList(slots(10, number(1)) + tail)) {
    expected.write(offset, bytes);
  }
  expected.resize(Gigabyte);
  EXPECT_EQ(work->size(), Gigabyte) << "a trailing hole is kept by the length";
  EXPECT_TRUE(*work == expected) << "the renumbered slots, every other byte the list's";
  EXPECT_EQ(work->dataRanges(), latest->dataRanges()) << "the holes are kept";
  EXPECT_LE(fs.largestTransfer(), base::StreamPieceBytes);
  EXPECT_EQ(list.digest, commit::digestOf(directory, Work, commit::ChecksumKind::Present));
  EXPECT_EQ(list.digest.length, Gigabyte);
  EXPECT_FALSE(written(Latest)) << "the list is only read";
}

// The digest is of the bytes written, holes as zero bytes, whether the file
// system tells holes or takes the whole list for data.
TEST_F(LatestListTest, TheDigestTakesHolesAsZeroBytes) {
  for (const bool tellsHoles : {true, false}) {
    SCOPED_TRACE(tellsHoles ? "holes told" : "no holes told");
    MemoryFileSystem disk;
    if (!tellsHoles) disk.withoutHoles();
    records::OpenFiles files{disk};
    records::Directory dir{disk, files};
    base::CurrentStep current;
    constexpr std::uint64_t Length = std::uint64_t{9} << 20;
    disk.setSparseFile(Latest, Length,
                       {{0, slots(3, number(5))}, {std::uint64_t{4} << 20, pattern(70'000)}});
    const RenumberedLatestList list = renumberLatestList(*numbers, dir, current);
    const std::string bytes = disk.file(Work).value_or("");
    ASSERT_EQ(bytes.size(), Length);
    EXPECT_EQ(bytes.substr(0, 3 * base::SlotRecordLength), slots(3, number(3)));
    EXPECT_EQ(list.digest, (commit::FileDigest{Length, commit::checksumOf(bytes)}));
    EXPECT_EQ(list.digest, digestOfBytes(*disk.sparseFile(Work)));
    if (tellsHoles) {
      EXPECT_EQ(disk.sparseFile(Work)->dataRanges(), disk.sparseFile(Latest)->dataRanges());
    }
    EXPECT_LE(disk.largestTransfer(), base::StreamPieceBytes);
    files.closeAll();
  }
}

// A file system that tells holes to the byte may find one inside a slot: an
// entry number "5" left-justified before zero bytes, the zero bytes a hole.
// The renumbered slot is written whole all the same, and digested as
// written.
TEST_F(LatestListTest, ARenumberedSlotInAHoleIsWritten) {
  const std::string numbered = slot("one", number(1)) + slot("two", std::string("5\0\0\0\0", 5));
  const std::size_t dataEnd = numbered.size() - 4;
  fs.setSparseFile(Latest, 4 * base::SlotRecordLength, {{0, numbered.substr(0, dataEnd)}});
  ASSERT_EQ(fs.sparseFile(Latest)->dataRanges(), (std::vector<platform::DataRange>{{0, dataEnd}}));

  const RenumberedLatestList list = renumber();

  std::string expected = slot("one", number(4)) + slot("two", number(3));
  expected.resize(4 * base::SlotRecordLength, '\0');
  EXPECT_EQ(fs.file(Work), expected);
  EXPECT_EQ(list.repointed, 2);
  EXPECT_EQ(list.digest, (commit::FileDigest{expected.size(), commit::checksumOf(expected)}));
}

}  // namespace
}  // namespace cesort::rewrite

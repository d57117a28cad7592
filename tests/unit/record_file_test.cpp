// Record addressing: counts, runs of records read and gathered by number.
#include "records/record_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>

#include "base/run_failure.h"
#include "records/directory.h"
#include "records/open_files.h"
#include "support/memory_file_system.h"

namespace cesort::records {
namespace {

using base::FailureCode;
using base::RunFailure;
using testing::MemoryFileSystem;

class RecordFileTest : public ::testing::Test {
 protected:
  // The order of these members matters: the registry refers to the file system and the directory
  // to both, so each is built after, and destroyed before, what it uses.
  MemoryFileSystem fs;
  OpenFiles openFiles{fs};
  Directory directory{fs, openFiles};
};

struct CountCase {
  std::size_t bytes;
  int recordLength;
  int count;
};

TEST_F(RecordFileTest, RecordCountRoundsToTheNearestWholeRecord) {
  // Half a record decides. At length 1199, 2997 bytes are two records and 599 bytes, which gives
  // 2; one byte more gives 3.
  const CountCase cases[] = {
      {0, 1199, 0},    {599, 1199, 0},  {600, 1199, 1},          {1199, 1199, 1},
      {2997, 1199, 2}, {2998, 1199, 3}, {3597, 1199, 3},         {25, 25, 1},
      {12, 25, 0},     {13, 25, 1},     {32767 * 12, 12, 32767},
  };
  for (const CountCase& c : cases) {
    fs.setFile("COUNT.DAT", std::string(c.bytes, 'x'));
    EXPECT_EQ(RecordFile(directory.open("COUNT.DAT"), c.recordLength).recordCount(), c.count)
        << c.bytes << " bytes at record length " << c.recordLength;
    // The next case replaces COUNT.DAT, so the file is closed here and opened afresh at its new
    // size.
    openFiles.closeAll();
  }
}

TEST_F(RecordFileTest, ACountAbove32767DoesNotFit) {
  // One record more than the largest count. Opening the file must still work; only the counting
  // fails.
  fs.setFile("LONG.DAT", std::string(32768 * 12, 'x'));
  const RecordFile file(directory.open("LONG.DAT"), 12);
  try {
    file.recordCount();
    FAIL() << "32768 records were counted";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.code(), FailureCode::TooManyRecords);
  }
}

TEST_F(RecordFileTest, RecordsAreReadWholeByNumberAndZeroBytesPastTheEnd) {
  const std::string bytes = std::string(1199 * 2, 'a') + std::string(600, 'b');
  fs.setFile("REVIEW.CED", bytes);
  const RecordFile review(directory.open("REVIEW.CED"), 1199);
  ASSERT_EQ(review.recordCount(), 3);
  // The filler shows up in the comparison if the read leaves any byte of the room untouched.
  std::string out(1199 * 3, '#');
  review.readRecords(2, std::as_writable_bytes(std::span(out)));
  EXPECT_EQ(out, std::string(1199, 'a') + std::string(600, 'b') + std::string(599 + 1199, '\0'))
      << "a partial last record and the record after it";
  // Reading past the end must not lengthen the file.
  EXPECT_EQ(fs.file("REVIEW.CED"), bytes);
  // Five bytes are no whole number of 1199-byte records, so the read is refused.
  std::string odd(5, '#');
  EXPECT_THROW(review.readRecords(1, std::as_writable_bytes(std::span(odd))),
               std::invalid_argument);
  // Record numbers start at 1.
  EXPECT_THROW(review.offsetOf(0), std::out_of_range);
}

TEST_F(RecordFileTest, GatheredRecordsGoWhereTheirNumbersSay) {
  fs.setFile("SMALL.DAT", "0000011111222223333344444");
  const RecordFile file(directory.open("SMALL.DAT"), 5);
  file.file().gatherWrites(GatherBuffer::make(10));
  // Records 2 and 3 of five bytes each fill offsets 5 to 14, so the room is ten bytes, just what
  // the buffer holds.
  file.gatherRecords(2, 2, [](std::span<std::byte> room) {
    ASSERT_EQ(room.size(), 10u);
    const std::string_view records = "AAAAABBBBB";
    std::memcpy(room.data(), records.data(), records.size());
  });
  // Gathering ends before the comparison, so that the bytes have reached the file by then.
  file.file().stopGathering();
  EXPECT_EQ(fs.file("SMALL.DAT"), "00000AAAAABBBBB3333344444");
}

}  // namespace
}  // namespace cesort::records

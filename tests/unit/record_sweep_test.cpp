// The ascending sweep that reads chosen records straight into their places:
// which records a read takes in, where a read ends, what lies past the end of
// the file, and a read that fails.
#include "records/record_sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/run_failure.h"
#include "records/directory.h"
#include "records/open_files.h"
#include "support/memory_file_system.h"

namespace cesort::records {
namespace {

using platform::FileOperation;
using testing::MemoryFileSystem;

// Record n of a test file: "<n>" and then bytes that differ from record to
// record, recordLength bytes in all.
std::string recordBytes(int n, std::size_t recordLength) {
  std::string record = std::to_string(n) + ':';
  while (record.size() < recordLength) record += static_cast<char>('a' + (n + record.size()) % 26);
  record.resize(recordLength);
  return record;
}

std::string fileOf(int records, std::size_t recordLength, std::size_t fragment = 0) {
  std::string bytes;
  for (int n = 1; n <= records; ++n) bytes += recordBytes(n, recordLength);
  bytes += recordBytes(records + 1, recordLength).substr(0, fragment);
  return bytes;
}

int readsIn(const MemoryFileSystem& fs) {
  return static_cast<int>(std::count_if(fs.calls().begin(), fs.calls().end(), [](const auto& call) {
    return call.operation == FileOperation::Read;
  }));
}

struct SweepCase {
  const char* name;
  std::size_t recordLength;
  int fileRecords;
  std::size_t fragment;  // bytes of one more record at the end of the file
  // Record number -> slot, in the order added; slots are record-long places
  // of one buffer.
  std::vector<std::pair<int, int>> records;
  int reads;
  std::size_t gapLimit = RecordSweep::GapLimit;
};

std::vector<std::pair<int, int>> everyRecord(int from, int to, int step, bool reversedSlots) {
  std::vector<std::pair<int, int>> records;
  const int count = (to - from) / step + 1;
  for (int i = 0; i < count; ++i) {
    records.emplace_back(from + i * step, reversedSlots ? count - 1 - i : i);
  }
  return records;
}

std::vector<SweepCase> sweepCases() {
  // Records so long that a gap of 4 is as long as the limit, one of 5 longer.
  constexpr std::size_t Long = RecordSweep::GapLimit / 4;
  constexpr std::size_t Short = 8;
  constexpr int Pieces = static_cast<int>(platform::MaxReadPieces);
  return {
      {"consecutive records into consecutive places", Long, 10, 0, everyRecord(1, 10, 1, false), 1},
      {"consecutive records into places in reverse", Long, 10, 0, everyRecord(1, 10, 1, true), 1},
      {"gaps up to the limit are read through", Long, 20, 0, everyRecord(1, 16, 5, false), 1},
      {"a gap over the limit starts a new read", Long, 20, 0, {{1, 0}, {2, 1}, {8, 2}, {9, 3}}, 2},
      {"records past the end are zero bytes", Long, 3, 400, {{2, 0}, {4, 1}, {5, 2}}, 1},
      {"records wholly past the end are zero bytes", Long, 3, 0, {{3, 1}, {4, 0}}, 1},
      {"a read takes as many pieces as one call can", Short, 3000, 0,
       everyRecord(1, Pieces, 1, true), 1},
      {"one piece more makes a second read", Short, 3000, 0, everyRecord(1, Pieces + 1, 1, true),
       2},
      {"a gap takes a piece of its own", Short, 3000, 0, everyRecord(1, Pieces + 1, 2, false), 2},
      {"a longer limit of the sweep reads longer gaps through",
       Long,
       40,
       0,
       {{1, 0}, {18, 1}, {35, 2}, {36, 3}},
       1,
       4 * RecordSweep::GapLimit},
      {"and a gap over it starts a new read",
       Long,
       40,
       0,
       {{1, 0}, {19, 1}, {20, 2}},
       2,
       4 * RecordSweep::GapLimit},
  };
}

void PrintTo(const SweepCase& sweep, std::ostream* out) { *out << sweep.name; }

class RecordSweepTest : public ::testing::TestWithParam<SweepCase> {};

TEST_P(RecordSweepTest, ReadsEachRecordIntoItsPlace) {
  const SweepCase& c = GetParam();
  MemoryFileSystem fs;
  const std::string bytes = fileOf(c.fileRecords, c.recordLength, c.fragment);
  fs.setFile("DATA.DAT", bytes);
  OpenFiles openFiles{fs};
  Directory directory{fs, openFiles};
  const RecordFile file(directory.open("DATA.DAT"), static_cast<int>(c.recordLength));

  std::size_t slots = 0;
  for (const auto& [record, slot] : c.records) slots = std::max(slots, std::size_t(slot) + 1);
  std::string places(slots * c.recordLength, '#');
  const auto placeOf = [&](int slot) {
    return std::as_writable_bytes(std::span(places)).subspan(slot * c.recordLength, c.recordLength);
  };
  RecordSweep sweep(file, c.gapLimit);
  const int readsBefore = readsIn(fs);
  for (const auto& [record, slot] : c.records) sweep.add(record, placeOf(slot));
  sweep.finish();

  EXPECT_EQ(readsIn(fs) - readsBefore, c.reads);
  // No case puts two records read together into places next to each other
  // where that would save a read, so the reads are known beforehand.
  std::vector<std::uint16_t> numbers;
  for (const auto& [record, slot] : c.records)
    numbers.push_back(static_cast<std::uint16_t>(record));
  EXPECT_EQ(RecordSweep::readsAtMost(numbers, c.recordLength, c.gapLimit), c.reads);
  for (const auto& [record, slot] : c.records) {
    std::string expected = bytes.size() > (record - 1) * c.recordLength
                               ? bytes.substr((record - 1) * c.recordLength, c.recordLength)
                               : std::string();
    expected.resize(c.recordLength, '\0');
    ASSERT_EQ(places.substr(slot * c.recordLength, c.recordLength), expected)
        << "record " << record << " in place " << slot;
  }
  EXPECT_EQ(fs.file("DATA.DAT"), bytes);
}

std::string caseName(const ::testing::TestParamInfo<SweepCase>& sweep) {
  std::string name = sweep.param.name;
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Sweeps, RecordSweepTest, ::testing::ValuesIn(sweepCases()), caseName);

TEST(RecordSweepOrderTest, RecordsComeInAscendingOrderUntilTheSweepBeginsAgain) {
  MemoryFileSystem fs;
  fs.setFile("DATA.DAT", fileOf(4, 10));
  OpenFiles openFiles{fs};
  Directory directory{fs, openFiles};
  const RecordFile file(directory.open("DATA.DAT"), 10);
  std::string places(20, '#');
  const auto place = [&](int slot) {
    return std::as_writable_bytes(std::span(places)).subspan(slot * 10, 10);
  };
  RecordSweep sweep(file);
  sweep.add(3, place(0));
  EXPECT_THROW(sweep.add(3, place(1)), std::logic_error);
  EXPECT_THROW(sweep.add(2, place(1)), std::logic_error);
  EXPECT_THROW(sweep.add(4, std::as_writable_bytes(std::span(places)).first(9)),
               std::invalid_argument);
  sweep.finish();
  sweep.add(1, place(1));
  sweep.finish();
  EXPECT_EQ(places, recordBytes(3, 10) + recordBytes(1, 10));
}

// A failed read is a read failure; the records it was to read are given up,
// not read again when the sweep goes on.
TEST(RecordSweepFailureTest, AFailedReadIsGivenUp) {
  MemoryFileSystem fs;
  fs.setFile("DATA.DAT", fileOf(3, 10));
  OpenFiles openFiles{fs};
  Directory directory{fs, openFiles};
  const RecordFile file(directory.open("DATA.DAT"), 10);
  std::string places(30, '#');
  const auto place = [&](int slot) {
    return std::as_writable_bytes(std::span(places)).subspan(slot * 10, 10);
  };
  RecordSweep sweep(file);
  sweep.add(1, place(0));
  sweep.add(2, place(1));
  fs.failOperation(FileOperation::Read, 1, EIO);
  try {
    sweep.finish();
    FAIL() << "the read did not fail";
  } catch (const base::RunFailure& failure) {
    EXPECT_EQ(failure.code(), base::FailureCode::ReadFailed);
  }
  sweep.finish();
  EXPECT_EQ(readsIn(fs), 1);
  sweep.add(3, place(2));
  sweep.finish();
  EXPECT_EQ(readsIn(fs), 2);
  EXPECT_EQ(places, std::string(20, '#') + recordBytes(3, 10));
}

}  // namespace
}  // namespace cesort::records

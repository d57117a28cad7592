// The record file layer: counts, reads and writes by record number, field
// assignment and number text, and the open-file list.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <string>

#include "base/run_failure.h"
#include "records/number_text.h"
#include "records/open_file_list.h"
#include "support/memory_file_system.h"

namespace cesort::records {
namespace {

using base::FailureCode;
using base::RunFailure;
using platform::FileOperation;
using testing::MemoryFileSystem;

constexpr std::array<int, 3> SmallWidths = {2, 5, 3};  // a 10-byte record

class RecordFileTest : public ::testing::Test {
 protected:
  RecordFile& openSmall(const std::string& name = "SMALL.DAT") {
    RecordFile& file = files.open(name, 10);
    file.setLayout(layout);
    return file;
  }

  MemoryFileSystem fs;
  OpenFileList files{fs};
  FieldLayout layout{SmallWidths};
};

FailureCode failureOf(auto&& operation) {
  try {
    operation();
  } catch (const RunFailure& failure) {
    return failure.code();
  }
  ADD_FAILURE() << "no RunFailure was raised";
  return FailureCode::Unexpected;
}

struct CountCase {
  std::size_t bytes;
  int recordLength;
  int count;
};

TEST_F(RecordFileTest, RecordCountRoundsToTheNearestWholeRecord) {
  const CountCase cases[] = {
      {0, 1199, 0},    {599, 1199, 0},  {600, 1199, 1},          {1199, 1199, 1},
      {2997, 1199, 2}, {2998, 1199, 3}, {3597, 1199, 3},         {25, 25, 1},
      {12, 25, 0},     {13, 25, 1},     {32767 * 12, 12, 32767},
  };
  for (const CountCase& c : cases) {
    fs.setFile("COUNT.DAT", std::string(c.bytes, 'x'));
    EXPECT_EQ(files.open("COUNT.DAT", c.recordLength).recordCount(), c.count)
        << c.bytes << " bytes at record length " << c.recordLength;
    files.closeAllFiles();
  }
}

TEST_F(RecordFileTest, ACountAbove32767DoesNotFit) {
  fs.setFile("LONG.DAT", std::string(32768 * 12, 'x'));
  RecordFile& file = files.open("LONG.DAT", 12);
  EXPECT_EQ(failureOf([&] { file.recordCount(); }), FailureCode::TooManyRecords);
}

TEST_F(RecordFileTest, APartialLastRecordReadsItsMissingBytesAsZeroBytes) {
  const std::string bytes = std::string(1199 * 2, 'a') + std::string(600, 'b');
  fs.setFile("REVIEW.CED", bytes);
  RecordFile& review = files.open("REVIEW.CED", 1199);
  ASSERT_EQ(review.recordCount(), 3);
  review.read(3);
  EXPECT_EQ(review.recordBytes(), std::string(600, 'b') + std::string(599, '\0'));
  EXPECT_EQ(fs.file("REVIEW.CED"), bytes);
}

TEST_F(RecordFileTest, AReadBeyondTheEndGivesZeroBytesAndLeavesTheFile) {
  fs.setFile("SMALL.DAT", std::string(30, 'r'));
  RecordFile& file = openSmall();
  file.read(1);
  file.read(5);
  EXPECT_EQ(file.recordBytes(), std::string(10, '\0'));
  EXPECT_EQ(fs.file("SMALL.DAT")->size(), 30u);
}

TEST_F(RecordFileTest, WritesGoInPlaceOrOneRecordPastTheEnd) {
  fs.setFile("SMALL.DAT", "0000000000111111111122222222");
  RecordFile& file = openSmall();
  file.setFieldLeft(1, "AB");
  file.setFieldLeft(2, "CDEFG");
  file.setFieldLeft(3, "HIJ");
  file.write(2);
  EXPECT_EQ(fs.file("SMALL.DAT"), "0000000000ABCDEFGHIJ22222222");

  file.write(3);
  EXPECT_EQ(fs.file("SMALL.DAT"), "0000000000ABCDEFGHIJABCDEFGHIJ")
      << "a partial last record is written whole";
  file.write(4);
  EXPECT_EQ(fs.file("SMALL.DAT"), "0000000000ABCDEFGHIJABCDEFGHIJABCDEFGHIJ");
  EXPECT_EQ(file.recordBytes(), "ABCDEFGHIJ") << "a write leaves the buffer as it was";
}

TEST_F(RecordFileTest, FieldAssignmentJustifiesAndPadsWithSpaces) {
  struct Case {
    const char* name;
    bool right;
    std::string text;
    std::string field;  // the 5 bytes of field 2 afterwards
  };
  const Case cases[] = {
      {"left, shorter", false, "ab", "ab   "},
      {"left, exact with zero bytes", false, std::string("a\0b\0c", 5), std::string("a\0b\0c", 5)},
      {"left, longer keeps the first bytes", false, "abcdefg", "abcde"},
      {"left, empty", false, "", "     "},
      {"right, 12", true, formatNumber(12), "   12"},
      {"right, 5000", true, formatNumber(5000), " 5000"},
      {"right, empty", true, "", "     "},
  };
  RecordFile& file = openSmall();
  file.setFieldLeft(1, "<<");
  file.setFieldLeft(3, ">>>");
  for (const Case& c : cases) {
    if (c.right) {
      file.setFieldRight(2, c.text);
    } else {
      file.setFieldLeft(2, c.text);
    }
    EXPECT_EQ(file.fieldText(2), c.field) << c.name;
    EXPECT_EQ(file.recordBytes(), "<<" + c.field + ">>>") << c.name << ": neighbours unchanged";
  }
}

TEST_F(RecordFileTest, FieldsAreViewsOfTheBufferAndFieldTextIsACopy) {
  fs.setFile("SMALL.DAT",
             "aaBBBBBccc"
             "ddEEEEEfff");
  RecordFile& file = openSmall();
  file.read(1);
  const std::string first = file.fieldText(2);
  file.read(2);
  EXPECT_EQ(file.fieldText(2), "EEEEE");
  EXPECT_EQ(first, "BBBBB");
}

TEST(NumberTextTest, FieldNumbersReadRightJustifiedDecimalText) {
  struct Case {
    std::string text;
    double value;
  };
  const Case cases[] = {
      {"   12", 12}, {"     ", 0}, {std::string(5, '\0'), 0},
      {"00003", 3},  {"3    ", 3}, {" 5000", 5000},
      {"  1x2", 1},  {"abc", 0},   {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(parseNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(NumberTextTest, NumbersHaveASignPositionAndNoLeadingZeros) {
  EXPECT_EQ(formatNumber(0), " 0");
  EXPECT_EQ(formatNumber(7), " 7");
  EXPECT_EQ(formatNumber(5000), " 5000");
  EXPECT_EQ(formatNumber(-42), "-42");
}

TEST_F(RecordFileTest, OpenCreatesAnEmptyFileThatStaysAndCreateEmptiesOne) {
  files.open("NEW.DAT", 10);
  files.closeAllFiles();
  EXPECT_EQ(fs.file("NEW.DAT"), "");

  fs.setFile("OLD.DAT", std::string(40, 'o'));
  files.open("OLD.DAT", 10);
  files.closeAllFiles();
  EXPECT_EQ(fs.file("OLD.DAT")->size(), 40u) << "open keeps what a file holds";

  files.create("OLD.DAT", 10);
  files.closeAllFiles();
  EXPECT_EQ(fs.file("OLD.DAT"), "");
}

TEST_F(RecordFileTest, CloseAllFilesFlushesWrittenFilesToTheDisk) {
  fs.setFile("READ.DAT", std::string(10, 'r'));
  files.open("READ.DAT", 10).read(1);
  fs.setFile("SMALL.DAT", "");  // a file that is already on the disk
  RecordFile& written = openSmall();
  written.setFieldLeft(1, "ok");
  written.write(1);
  files.closeAllFiles();
  EXPECT_EQ(files.openCount(), 0u);
  EXPECT_EQ(fs.openHandleCount(), 0);
  fs.crash();
  ASSERT_TRUE(fs.exists("SMALL.DAT"));
  EXPECT_EQ(fs.file("SMALL.DAT")->substr(0, 2), "ok") << "the written record survives a crash";
  int syncs = 0;
  for (const auto& call : fs.calls()) syncs += call.operation == FileOperation::Sync ? 1 : 0;
  EXPECT_EQ(syncs, 1) << "only the written file is flushed";
  files.closeAllFiles();  // with nothing open: nothing happens
}

TEST_F(RecordFileTest, ACloseThatFailsStillClosesEveryFile) {
  RecordFile& first = openSmall("FIRST.DAT");
  first.write(1);
  openSmall("SECOND.DAT").write(1);
  fs.failOperation(FileOperation::Sync, 1, EIO);
  EXPECT_EQ(failureOf([&] { files.closeAllFiles(); }), FailureCode::CloseFailed);
  EXPECT_EQ(files.openCount(), 0u);
  EXPECT_EQ(fs.openHandleCount(), 0);
}

TEST_F(RecordFileTest, FileSystemErrorsBecomeRunFailuresOfTheirKind) {
  struct Case {
    FileOperation operation;
    FailureCode code;
  };
  const Case cases[] = {
      {FileOperation::Open, FailureCode::OpenFailed},
      {FileOperation::Create, FailureCode::OpenFailed},
      {FileOperation::Read, FailureCode::ReadFailed},
      {FileOperation::Write, FailureCode::WriteFailed},
      {FileOperation::Size, FailureCode::ReadFailed},
      {FileOperation::Remove, FailureCode::DeleteFailed},
      {FileOperation::Replace, FailureCode::ReplaceFailed},
      {FileOperation::SyncDirectory, FailureCode::CloseFailed},
  };
  for (const Case& c : cases) {
    MemoryFileSystem faulty;
    faulty.setFile("A.DAT", std::string(10, 'a'));
    faulty.failOperation(c.operation, 1, EIO);
    OpenFileList list(faulty);
    const FailureCode code = failureOf([&] {
      RecordFile& file =
          c.operation == FileOperation::Create ? list.create("A.DAT", 10) : list.open("A.DAT", 10);
      file.read(1);
      file.write(1);
      file.recordCount();
      list.closeAllFiles();
      list.replaceFile("A.DAT", "B.DAT");
      list.syncDirectory();
      faulty.setFile("C.DAT", "");
      list.deleteFile("C.DAT");
    });
    EXPECT_EQ(code, c.code) << platform::operationName(c.operation);
  }
}

TEST_F(RecordFileTest, DeletingAMissingFileIsNoFailure) {
  files.deleteFile("NOTHERE.DAT");
  fs.setFile("HERE.DAT", "x");
  files.deleteFile("HERE.DAT");
  EXPECT_FALSE(fs.exists("HERE.DAT"));
}

TEST_F(RecordFileTest, GatheredWritesGoOutTogetherAndAreNotRetriedAfterAFailure) {
  RecordFile& file = openSmall();
  file.gatherWrites();
  for (int record = 1; record <= 3; ++record) {
    file.setFieldLeft(1, std::to_string(record));
    file.write(record);
  }
  EXPECT_EQ(fs.file("SMALL.DAT"), "") << "nothing is written before the flush";
  file.flush();
  EXPECT_EQ(fs.file("SMALL.DAT")->size(), 30u);

  file.write(4);
  fs.failOperation(FileOperation::Write, 2, ENOSPC);
  EXPECT_EQ(failureOf([&] { file.flush(); }), FailureCode::WriteFailed);
  files.closeAllFiles();
  int writes = 0;
  for (const auto& call : fs.calls()) writes += call.operation == FileOperation::Write ? 1 : 0;
  EXPECT_EQ(writes, 2) << "one write per run, and the failed one is given up";
}

}  // namespace
}  // namespace cesort::records

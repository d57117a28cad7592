// The buffering layer on its own: reads that fill their buffer whole, writes
// gathered into stretches and written once, and what reaches the disk.
#include "records/buffered_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "base/run_failure.h"
#include "records/directory.h"
#include "records/open_files.h"
#include "support/failure_of.h"
#include "support/memory_file_system.h"

namespace cesort::records {
namespace {

using base::FailureCode;
using platform::FileOperation;
using testing::failureOf;
using testing::MemoryFileSystem;

int callsOf(const MemoryFileSystem& fs, FileOperation operation) {
  return static_cast<int>(
      std::count_if(fs.calls().begin(), fs.calls().end(),
                    [&](const auto& call) { return call.operation == operation; }));
}

std::string text(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Gathers bytes at offset.
void gather(BufferedFile& file, std::uint64_t offset, std::string_view bytes) {
  file.gather(offset, bytes.size(), [&](std::span<std::byte> room) {
    ASSERT_EQ(room.size(), bytes.size());
    std::memcpy(room.data(), bytes.data(), bytes.size());
  });
}

class BufferedFileTest : public ::testing::Test {
 protected:
  MemoryFileSystem fs;
  OpenFiles openFiles{fs};
  Directory directory{fs, openFiles};
};

TEST_F(BufferedFileTest, AReadPastTheEndGivesZeroBytesAndLeavesTheFile) {
  struct Case {
    std::uint64_t offset;
    std::size_t length;
    std::size_t fromFile;
    std::string bytes;
  };
  const Case cases[] = {
      {0, 6, 6, "abcdef"},
      {4, 5, 2, std::string("ef\0\0\0", 5)},
      {6, 3, 0, std::string(3, '\0')},
      {100, 2, 0, std::string(2, '\0')},
  };
  fs.setFile("DATA.DAT", "abcdef");
  BufferedFile& file = directory.open("DATA.DAT");
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "offset " << c.offset << ", length " << c.length);
    std::vector<std::byte> out(c.length, std::byte{'#'});
    EXPECT_EQ(file.read(c.offset, out), c.fromFile);
    EXPECT_EQ(text(out), c.bytes);
  }
  EXPECT_EQ(fs.file("DATA.DAT"), "abcdef");
}

TEST_F(BufferedFileTest, AScatteredReadFillsItsPiecesInOrderAndZeroBytesPastTheEnd) {
  fs.setFile("DATA.DAT", "abcdefgh");
  BufferedFile& file = directory.open("DATA.DAT");
  std::string first(3, '#');
  std::string second(2, '#');
  std::string third(4, '#');
  const std::vector<std::span<std::byte>> pieces = {std::as_writable_bytes(std::span(first)),
                                                    std::as_writable_bytes(std::span(second)),
                                                    std::as_writable_bytes(std::span(third))};
  const int readsBefore = callsOf(fs, FileOperation::Read);
  EXPECT_EQ(file.readScattered(2, pieces), 6u);
  EXPECT_EQ(callsOf(fs, FileOperation::Read), readsBefore + 1) << "one read for all pieces";
  EXPECT_EQ(first, "cde");
  EXPECT_EQ(second, "fg");
  EXPECT_EQ(third, std::string("h\0\0\0", 4));
}

// A read sees what was written before it: the gathered run goes to the
// file first, in one write.
TEST_F(BufferedFileTest, AReadAfterAWriteSeesTheGatheredRun) {
  fs.setFile("DATA.DAT", "0123456789");
  BufferedFile& file = directory.open("DATA.DAT");
  file.gatherWrites(GatherBuffer::make(8));
  gather(file, 2, "abc");
  gather(file, 5, "de");
  EXPECT_EQ(fs.file("DATA.DAT"), "0123456789") << "nothing is written while it is gathered";

  std::string out(10, '#');
  file.read(0, std::as_writable_bytes(std::span(out)));
  EXPECT_EQ(out, "01abcde789");
  EXPECT_EQ(callsOf(fs, FileOperation::Write), 1);
  EXPECT_EQ(file.length(), 10u);
  file.writeGathered();
  EXPECT_EQ(callsOf(fs, FileOperation::Write), 1) << "a run is written once";
}

// Room that does not continue the run, or that would grow it past its limit,
// starts a new run; each run is written in one call, in its own place.
TEST_F(BufferedFileTest, RunsEndWhereTheyStopBeingConsecutiveOrReachTheirLimit) {
  BufferedFile& file = directory.create("DATA.DAT");
  file.gatherWrites(GatherBuffer::make(6));
  gather(file, 0, "AAAA");
  gather(file, 4, "BB");  // fills the run to its limit
  gather(file, 6, "C");   // over the limit: a new run
  gather(file, 9, "DD");  // not consecutive: a new run
  EXPECT_EQ(file.stopGathering().size, 6u) << "the buffer comes back";
  EXPECT_EQ(fs.file("DATA.DAT"), std::string("AAAABBC\0\0DD", 11));
  EXPECT_EQ(callsOf(fs, FileOperation::Write), 3);

  file.write(0, std::string_view("z"));  // writes go out at once again
  EXPECT_EQ(fs.file("DATA.DAT")->front(), 'z');
  EXPECT_THROW(gather(file, 0, "y"), std::logic_error);
}

// A run whose write fails is given up: neither a flush nor the close tries it
// again, and the failure is a write failure.
TEST_F(BufferedFileTest, AGatheredRunCutByAFailureIsGivenUp) {
  BufferedFile& file = directory.create("DATA.DAT");
  file.gatherWrites(GatherBuffer::make(4));
  gather(file, 0, "good");
  gather(file, 4, "lost");  // writes "good"
  fs.failOperation(FileOperation::Write, 2, ENOSPC);
  EXPECT_EQ(failureOf([&] { file.writeGathered(); }), FailureCode::WriteFailed);
  file.writeGathered();
  openFiles.closeAll();
  EXPECT_EQ(fs.file("DATA.DAT"), "good");
  EXPECT_EQ(callsOf(fs, FileOperation::Write), 2);
}

// Room whose filling fails is not part of the run: what was gathered before
// it is written, and it never is.
TEST_F(BufferedFileTest, RoomLeftByAFailedFillIsNeverWritten) {
  BufferedFile& file = directory.create("DATA.DAT");
  file.gatherWrites(GatherBuffer::make(8));
  gather(file, 0, "kept");
  EXPECT_THROW(file.gather(4, 4,
                           [](std::span<std::byte> room) {
                             room[0] = std::byte{'x'};
                             throw std::runtime_error("the fill failed");
                           }),
               std::runtime_error);
  openFiles.closeAll();
  EXPECT_EQ(fs.file("DATA.DAT"), "kept");
}

}  // namespace
}  // namespace cesort::records

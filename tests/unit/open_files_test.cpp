// The registry of open files: one file closed, or all of them, each writing
// what it gathered and none flushing what the code did not flush.
#include "records/open_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/run_failure.h"
#include "records/directory.h"
#include "support/memory_file_system.h"

namespace cesort::records {
namespace {

using base::FailureCode;
using base::RunFailure;
using platform::FileOperation;
using testing::MemoryFileSystem;

class OpenFilesTest : public ::testing::Test {
 protected:
  MemoryFileSystem fs;
  OpenFiles openFiles{fs};
  Directory directory{fs, openFiles};
};

void gather(BufferedFile& file, std::string_view bytes) {
  file.gather(0, bytes.size(), [&](std::span<std::byte> room) {
    std::memcpy(room.data(), bytes.data(), room.size());
  });
}

TEST_F(OpenFilesTest, ClosingOneFileWritesWhatItGatheredAndLeavesTheOthersOpen) {
  BufferedFile& first = directory.create("FIRST.DAT");
  BufferedFile& second = directory.create("SECOND.DAT");
  first.gatherWrites(GatherBuffer::make(16));
  gather(first, "one");
  openFiles.close(first);
  EXPECT_EQ(fs.file("FIRST.DAT"), "one");
  EXPECT_EQ(openFiles.count(), 1u);
  EXPECT_EQ(fs.openHandleCount(), 1);
  second.write(0, std::string_view("two"));  // still open
  openFiles.closeAll();
  EXPECT_EQ(openFiles.count(), 0u);
  EXPECT_EQ(fs.openHandleCount(), 0);
  openFiles.closeAll();  // with nothing open: nothing happens
}

// Only a sync stores a file's bytes: closing does not, so a power loss
// after the close loses what was never synced.
TEST_F(OpenFilesTest, OnlyWhatWasSyncedSurvivesAPowerLoss) {
  fs.setFile("SYNCED.DAT", "");
  fs.setFile("CLOSED.DAT", "");
  BufferedFile& synced = directory.open("SYNCED.DAT");
  synced.write(0, std::string_view("kept"));
  synced.sync();
  directory.open("CLOSED.DAT").write(0, std::string_view("lost"));
  openFiles.closeAll();
  EXPECT_EQ(fs.calls().back().operation, FileOperation::Close);
  fs.crash();
  EXPECT_EQ(fs.file("SYNCED.DAT"), "kept");
  EXPECT_EQ(fs.file("CLOSED.DAT"), "");
}

TEST_F(OpenFilesTest, ACloseThatFailsStillClosesEveryFile) {
  directory.create("FIRST.DAT");
  directory.create("SECOND.DAT");
  fs.failOperation(FileOperation::Close, 1, EIO);
  try {
    openFiles.closeAll();
    ADD_FAILURE() << "the close did not fail";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.code(), FailureCode::CloseFailed);
  }
  EXPECT_EQ(openFiles.count(), 0u);
  EXPECT_EQ(fs.openHandleCount(), 0);
}

TEST_F(OpenFilesTest, AFileClosedByAFailedWriteOfWhatItGatheredIsGoneAllTheSame) {
  BufferedFile& file = directory.create("DATA.DAT");
  file.gatherWrites(GatherBuffer::make(16));
  gather(file, "bytes");
  fs.failOperation(FileOperation::Write, 1, ENOSPC);
  try {
    openFiles.close(file);
    ADD_FAILURE() << "the close did not fail";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.code(), FailureCode::WriteFailed);
  }
  EXPECT_EQ(openFiles.count(), 0u);
  EXPECT_EQ(fs.openHandleCount(), 0);
}

}  // namespace
}  // namespace cesort::records

// The writer of the review copy's windows, made at once and in the
// background: the windows land in order with their checksum, a failed write
// stops all writing and is what the copy reports, and a failure of the
// filling gives way to a write that failed before it.
//
// In the background the in-memory file system is called only by the writer's
// thread: the test fills its windows from memory and looks at the file system
// once the writer is done.
#include "rewrite/window_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/run_failure.h"
#include "records/open_file_list.h"
#include "rewrite/checksum.h"
#include "support/memory_file_system.h"

namespace cesort::rewrite {
namespace {

using base::FailureCode;
using base::RunFailure;
using platform::FileOperation;
using testing::MemoryFileSystem;

constexpr std::size_t WindowBytes = 64;

// Window w of a test: 64 bytes that name it, the last one shorter.
std::string windowBytes(int window, int windows) {
  std::string bytes = "window " + std::to_string(window) + " ";
  bytes.resize(window == windows - 1 ? WindowBytes / 2 : WindowBytes,
               static_cast<char>('a' + window));
  return bytes;
}

// Fills and hands over windows 0 to windows - 1 in turn.
void fillAndWrite(WindowWriter& writer, int windows) {
  for (int window = 0; window < windows; ++window) {
    const std::string bytes = windowBytes(window, windows);
    const std::span<std::byte> buffer = writer.buffer();
    ASSERT_EQ(buffer.size(), WindowBytes);
    std::memcpy(buffer.data(), bytes.data(), bytes.size());
    writer.write(static_cast<std::uint64_t>(window) * WindowBytes, bytes.size());
  }
}

class WindowWriterTest : public ::testing::TestWithParam<bool> {
 protected:
  MemoryFileSystem fs;
  records::OpenFileList files{fs};
  records::BufferedFile& work = files.create("WORK.TMP");
};

TEST_P(WindowWriterTest, WritesTheWindowsInOrderWithTheirChecksum) {
  constexpr int Windows = 7;
  WindowWriter writer(work, WindowBytes, GetParam());
  EXPECT_EQ(writer.inBackground(), GetParam());
  fillAndWrite(writer, Windows);
  const FileDigest digest = writer.finish();

  std::string expected;
  for (int window = 0; window < Windows; ++window) expected += windowBytes(window, Windows);
  EXPECT_EQ(fs.file("WORK.TMP"), expected);
  EXPECT_EQ(digest, (FileDigest{expected.size(), checksumOf(expected)}));
}

TEST_P(WindowWriterTest, NothingAfterAFailedWriteIsWrittenAndTheCopyReportsIt) {
  constexpr int Windows = 5;
  fs.failOperation(FileOperation::Write, 2, ENOSPC);
  WindowWriter writer(work, WindowBytes, GetParam());
  try {
    fillAndWrite(writer, Windows);
    writer.finish();
    FAIL() << "the failed write was not reported";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.code(), FailureCode::WriteFailed);
  }
  // Only the first window landed: the second failed, and none was tried
  // after it.
  EXPECT_EQ(fs.file("WORK.TMP"), windowBytes(0, Windows));
}

TEST_P(WindowWriterTest, AFailureOfTheFillingGivesWayToAnEarlierFailedWrite) {
  fs.failOperation(FileOperation::Write, 1, EIO);
  WindowWriter writer(work, WindowBytes, GetParam());
  try {
    std::memcpy(writer.buffer().data(), "first", 5);
    writer.write(0, 5);
    // The filling of the next window fails too, after the write did.
    (void)writer.buffer();
    writer.yieldToEarlierFailure();
    FAIL() << "the failed write did not come first";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.code(), FailureCode::WriteFailed);
  }
}

TEST_P(WindowWriterTest, AFailureOfTheFillingStandsWhenNoWriteFailed) {
  WindowWriter writer(work, WindowBytes, GetParam());
  std::memcpy(writer.buffer().data(), "first", 5);
  writer.write(0, 5);
  EXPECT_NO_THROW(writer.yieldToEarlierFailure());
  EXPECT_EQ(fs.file("WORK.TMP"), "first");
}

TEST_P(WindowWriterTest, AWriterGivenUpWithWindowsHandedOverEnds) {
  {
    WindowWriter writer(work, WindowBytes, GetParam());
    fillAndWrite(writer, 2);
  }
  // Whatever was written is whole windows, in order.
  const std::string written = fs.file("WORK.TMP").value_or("");
  const std::string both = windowBytes(0, 2) + windowBytes(1, 2);
  EXPECT_EQ(written, both.substr(0, written.size()));
  EXPECT_TRUE(written.empty() || written.size() == WindowBytes || written == both);
}

INSTANTIATE_TEST_SUITE_P(Modes, WindowWriterTest, ::testing::Bool(), [](const auto& mode) {
  return std::string(mode.param ? "InTheBackground" : "AtOnce");
});

}  // namespace
}  // namespace cesort::rewrite

// Which failure code each failed file operation carries: the program's table
// against the tests' own, and the codes as the record layer raises them.
#include "records/failure_codes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <span>
#include <string>

#include "base/run_failure.h"
#include "records/directory.h"
#include "records/open_files.h"
#include "support/expected_failure_codes.h"
#include "support/memory_file_system.h"

namespace cesort::records {
namespace {

using base::FailureCode;
using base::RunFailure;
using platform::FileOperation;
using testing::MemoryFileSystem;

TEST(FailureCodesTest, EveryOperationCarriesTheCodeTheTestsExpect) {
  for (int value = 0; value < platform::FileOperationCount; ++value) {
    const auto operation = static_cast<FileOperation>(value);
    EXPECT_EQ(static_cast<int>(failureCodeFor(operation)), testing::expectedFailureCode(operation))
        << platform::operationName(operation);
  }
}

// Each operation failing in turn on a small sequence of record-layer calls
// that makes every one of them: the first to fail raises its code.
TEST(FailureCodesTest, TheRecordLayerRaisesTheCodeOfTheOperationThatFailed) {
  const FileOperation operations[] = {
      FileOperation::Open,   FileOperation::Create,        FileOperation::Read,
      FileOperation::Write,  FileOperation::Size,          FileOperation::Status,
      FileOperation::Sync,   FileOperation::Close,         FileOperation::Replace,
      FileOperation::Remove, FileOperation::SyncDirectory,
  };
  for (const FileOperation operation : operations) {
    MemoryFileSystem fs;
    fs.setFile("A.DAT", std::string(10, 'a'));
    fs.failOperation(operation, 1, EIO);
    OpenFiles openFiles(fs);
    Directory directory(fs, openFiles);
    try {
      BufferedFile& file =
          operation == FileOperation::Create ? directory.create("A.DAT") : directory.open("A.DAT");
      std::string bytes(10, '\0');
      file.read(0, std::as_writable_bytes(std::span(bytes)));
      file.write(0, std::string_view("b"));
      file.length();
      file.status();
      file.sync();
      openFiles.close(file);
      directory.replace("A.DAT", "B.DAT");
      directory.sync();
      fs.setFile("C.DAT", "");
      directory.remove("C.DAT");
      ADD_FAILURE() << platform::operationName(operation) << " did not fail";
    } catch (const RunFailure& failure) {
      EXPECT_EQ(static_cast<int>(failure.code()), testing::expectedFailureCode(operation))
          << platform::operationName(operation);
      EXPECT_NE(std::string(failure.what()).find("failed to "), std::string::npos)
          << failure.what();
    }
  }
}

}  // namespace
}  // namespace cesort::records

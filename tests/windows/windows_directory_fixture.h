// A fresh directory of the Windows test run and the Windows file system made
// for it, for the tests of the Windows layer's own cases.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "contract_backend.h"
#include "platform/windows/windows_file_system.h"
#include "platform/windows/windows_text.h"

namespace cesort::platform {

class WindowsDirectoryFixture : public ::testing::Test {
 protected:
  // The file's full path, as the Windows API takes it.
  std::wstring pathOf(const std::string& name) const {
    return (directory_.path() / wideText(name)).wstring();
  }

  // A file of these bytes, made through the file system under test.
  void write(const std::string& name, const std::string& bytes) {
    const FileHandle file = fs_.createEmpty(name);
    fs_.writeAt(file, 0, std::as_bytes(std::span(bytes)));
    fs_.close(file);
  }

  RealTempDirectory directory_;
  WindowsFileSystem fs_{utf8Text(directory_.path().wstring())};
};

}  // namespace cesort::platform

// OpenFiles: the registry of every file a run has open.
//
// The Directory opens files and hands each to the registry, which owns it
// until it is closed: one file with close, or every open file with closeAll,
// which the run does at the steps that close all files (the empty-database
// exit, the end step, the failure trap). Closing writes what a file has
// gathered but does not flush it to the disk: a file whose bytes must be
// stored is synced by whoever wrote it, where the code says so. A
// BufferedFile reference stays valid until its file is closed.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "records/buffered_file.h"

namespace cesort::records {

class OpenFiles {
 public:
  explicit OpenFiles(platform::FileSystem& fileSystem) : fileSystem_(fileSystem) {}
  OpenFiles(const OpenFiles&) = delete;
  OpenFiles& operator=(const OpenFiles&) = delete;

  // Gives up any file still open without writing what it gathered; a run
  // always closes its files itself.
  ~OpenFiles();

  // Takes the handle, opened under name, into the registry.
  BufferedFile& adopt(platform::FileHandle handle, std::string_view name);

  // Writes what the file gathered and closes it; the reference is then
  // invalid. The handle is given up even when the write or the close fails.
  // Failure: WriteFailed, CloseFailed.
  void close(BufferedFile& file);

  // Closes every open file as close does, all of them even when one fails;
  // the first failure is then raised. With nothing open it does nothing.
  void closeAll();

  std::size_t count() const noexcept { return files_.size(); }

 private:
  platform::FileSystem& fileSystem_;
  std::vector<std::unique_ptr<BufferedFile>> files_;
};

}  // namespace cesort::records

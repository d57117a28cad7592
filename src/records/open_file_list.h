// OpenFileList: every record file a run has open, and the operations on files
// as a whole.
//
// Files are opened one by one but never closed one by one: closeAllFiles
// closes them all together, first flushing to the disk every file that was
// written, so that when it returns each record written is stored and a file
// may be replaced or deleted next. A BufferedFile reference, and a RecordFile
// over it, stays valid until the next closeAllFiles.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "records/buffered_file.h"

namespace cesort::records {

class OpenFileList {
 public:
  explicit OpenFileList(platform::FileSystem& fileSystem) : fileSystem_(fileSystem) {}
  OpenFileList(const OpenFileList&) = delete;
  OpenFileList& operator=(const OpenFileList&) = delete;

  // Gives up any file still open without flushing it; a run always closes
  // its files itself.
  ~OpenFileList();

  // Opens the named regular file for reading and writing. A missing file is
  // created with length 0 and stays on disk, empty, even if nothing is
  // written to it; an existing one keeps its content. Failure: OpenFailed,
  // also when the name stands for a link, a FIFO, a device, a socket or a
  // directory.
  BufferedFile& open(std::string_view name);

  // As open, but the file is made new and empty: whatever stood under the
  // name is removed first, a link itself; a directory there is OpenFailed.
  BufferedFile& create(std::string_view name);

  // Opens an existing file for reading only; null when there is none.
  // Failure: OpenFailed.
  BufferedFile* openExisting(std::string_view name);

  // The status of whatever the name names now, none when nothing. Failure:
  // ReadFailed.
  std::optional<platform::FileStatus> statusOf(std::string_view name);

  // Takes the directory's lock, waiting up to wait while another process
  // holds it; it is held to the end of the process. Failure, and a wait run
  // out: LockFailed.
  void lockDirectory(std::chrono::milliseconds wait);

  // Writes any gathered records, flushes every written file to the disk and
  // closes every open file, then empties the list. Every file is closed even when one fails; the
  // first failure is then raised: CloseFailed. With nothing open it does nothing.
  void closeAllFiles();

  // Removes the named file, which is not open. A name that names no file is
  // passed over. Failure: DeleteFailed.
  void deleteFile(std::string_view name);

  // Puts the closed file `from` in place of the closed file `to` in one atomic
  // step, keeping `to`'s permission bits. Failure: ReplaceFailed.
  void replaceFile(std::string_view from, std::string_view to);

  // Gives the closed file `from` the second name `to`, a hard link. Returns
  // false, doing nothing, where the file system has no hard links. Failure:
  // OpenFailed.
  bool linkFile(std::string_view from, std::string_view to);

  // Flushes the directory to the disk, so that files replaced and deleted
  // stay so. Failure: CloseFailed.
  void syncDirectory();

  std::size_t openCount() const noexcept { return files_.size(); }

 private:
  BufferedFile& adopt(platform::FileHandle handle, std::string_view name);

  platform::FileSystem& fileSystem_;
  std::vector<std::unique_ptr<BufferedFile>> files_;
};

}  // namespace cesort::records

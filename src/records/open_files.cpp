/*
 * Keeps every adopted file in files_ and takes each out again through close, which writes its
 * gathered bytes and then gives up its handle. closeAll is a loop over close, and both go on after
 * a failure and raise the first one at the end. The destructor only closes what is left.
 */
#include "records/open_files.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>

#include "records/failure_codes.h"

namespace cesort::records {

using platform::FileOperation;

OpenFiles::~OpenFiles() {
  for (const auto& file : files_) {
    try {
      fileSystem_.close(file->handle());
    } catch (const std::system_error&) {
      // Nothing can be done about it here.
    }
  }
}

BufferedFile& OpenFiles::adopt(platform::FileHandle handle, std::string_view name) {
  files_.push_back(std::make_unique<BufferedFile>(fileSystem_, handle, std::string(name)));
  return *files_.back();
}

void OpenFiles::close(BufferedFile& file) {
  const auto found = std::find_if(files_.begin(), files_.end(),
                                  [&](const auto& open) { return open.get() == &file; });
  if (found == files_.end()) throw std::logic_error(file.name() + " is not open");
  // The file leaves the registry before anything can fail, yet lives until this method returns.
  // closeAll depends on this: each call shortens the list even when it throws, so its loop ends.
  const std::unique_ptr<BufferedFile> closing = std::move(*found);
  files_.erase(found);
  std::exception_ptr first;
  try {
    closing->writeGathered();
  } catch (...) {
    first = std::current_exception();
  }
  try {
    systemCall(FileOperation::Close, [&] { fileSystem_.close(closing->handle()); });
  } catch (...) {
    if (!first) first = std::current_exception();
  }
  if (first) std::rethrow_exception(first);
}

void OpenFiles::closeAll() {
  std::exception_ptr first;
  while (!files_.empty()) {
    try {
      close(*files_.front());
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace cesort::records

/*
 * Owns the open files of a run and carries out operations on whole files, turning platform errors
 * into a RunFailure with a code for each kind of operation. The opening methods get a handle from
 * the file system and pass it to adopt, which wraps it in a BufferedFile kept in files_. Those
 * files leave the list together in closeAllFiles, which writes, syncs and closes them. Replacing,
 * deleting and linking work on names alone and do not look at the list, so the caller must close
 * the files first.
 */
#include "records/open_file_list.h"

#include <cerrno>
#include <exception>
#include <string>

#include "base/run_failure.h"
#include "records/system_call.h"

namespace cesort::records {

using base::FailureCode;

OpenFileList::~OpenFileList() {
  for (const auto& file : files_) {
    try {
      // Called without systemCall, so that a failure arrives as the std::system_error caught
      // below; an exception leaving the destructor would end the process.
      fileSystem_.close(file->handle());
    } catch (const std::system_error&) {
      // Nothing can be done about it here.
    }
  }
}

BufferedFile& OpenFileList::open(std::string_view name) {
  const std::string fileName(name);
  const platform::FileHandle handle =
      systemCall(FailureCode::OpenFailed, [&] { return fileSystem_.openOrCreate(fileName); });
  return adopt(handle, name);
}

BufferedFile& OpenFileList::create(std::string_view name) {
  const std::string fileName(name);
  const platform::FileHandle handle =
      systemCall(FailureCode::OpenFailed, [&] { return fileSystem_.createEmpty(fileName); });
  return adopt(handle, name);
}

BufferedFile* OpenFileList::openExisting(std::string_view name) {
  const std::string fileName(name);
  const std::optional<platform::FileHandle> handle =
      systemCall(FailureCode::OpenFailed, [&] { return fileSystem_.openExisting(fileName); });
  // A missing file is an answer, not a failure: nothing joins the list.
  if (!handle) return nullptr;
  return &adopt(*handle, name);
}

std::optional<platform::FileStatus> OpenFileList::statusOf(std::string_view name) {
  const std::string fileName(name);
  return systemCall(FailureCode::ReadFailed, [&] { return fileSystem_.statusOf(fileName); });
}

void OpenFileList::lockDirectory(std::chrono::milliseconds wait) {
  const bool taken =
      systemCall(FailureCode::LockFailed, [&] { return fileSystem_.lockDirectory(wait); });
  // A wait that ran out comes back as false rather than as an error, and is raised here under the
  // same code as a platform failure.
  if (!taken) {
    throw base::RunFailure(FailureCode::LockFailed, "another run held the directory lock for " +
                                                        std::to_string(wait.count()) + " ms");
  }
}

BufferedFile& OpenFileList::adopt(platform::FileHandle handle, std::string_view name) {
  // Each file is allocated on its own, so references handed out earlier stay valid when the vector
  // grows and moves its pointers.
  files_.push_back(std::make_unique<BufferedFile>(fileSystem_, handle, std::string(name)));
  return *files_.back();
}

void OpenFileList::closeAllFiles() {
  std::exception_ptr first;
  for (const auto& file : files_) {
    try {
      // The flush comes before the sync, which can store only what has already been handed to the
      // system. If either throws, the close below still runs, as it has its own try block.
      file->flush();
      if (file->written()) {
        systemCall(FailureCode::CloseFailed, [&] { fileSystem_.sync(file->handle()); });
      }
    } catch (...) {
      if (!first) first = std::current_exception();
    }
    try {
      systemCall(FailureCode::CloseFailed, [&] { fileSystem_.close(file->handle()); });
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  // The list is emptied before the failure is raised, so the destructor cannot close the same
  // handles a second time.
  files_.clear();
  if (first) std::rethrow_exception(first);
}

void OpenFileList::deleteFile(std::string_view name) {
  const std::string fileName(name);
  systemCall(FailureCode::DeleteFailed, [&] { fileSystem_.remove(fileName); });
}

void OpenFileList::replaceFile(std::string_view from, std::string_view to) {
  const std::string source(from);
  const std::string target(to);
  systemCall(FailureCode::ReplaceFailed, [&] { fileSystem_.replace(source, target); });
}

bool OpenFileList::linkFile(std::string_view from, std::string_view to) {
  const std::string source(from);
  const std::string target(to);
  try {
    // Called directly because the error number decides the outcome, and systemCall would keep only
    // the text.
    fileSystem_.link(source, target);
    return true;
  } catch (const std::system_error& error) {
    switch (platform::errnoOf(error)) {
      // These errors mean that no link can be made here, also because the names lie on different
      // file systems (EXDEV) or the file has its full number of links (EMLINK). Another error,
      // such as EEXIST for a name already taken, is raised.
      case EPERM:
      case EOPNOTSUPP:
      case EXDEV:
      case EMLINK:
      case ENOSYS:
        return false;
      default:
        throw base::RunFailure(FailureCode::OpenFailed, error.what());
    }
  }
}

void OpenFileList::syncDirectory() {
  systemCall(FailureCode::CloseFailed, [&] { fileSystem_.syncDirectory(); });
}

}  // namespace cesort::records

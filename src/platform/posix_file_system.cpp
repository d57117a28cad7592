/*
 * Works on names inside one directory and on the handles opened there. The constructor opens the
 * directory; an operation on a name first passes checkDirectory and then makes an *at() call on
 * that descriptor, while an operation on a handle first looks it up with nameOf. The map names_
 * ties the two together: open adds an entry, close removes it, and the error texts of handle
 * operations take their names from it. Failed system calls end in fail, which throws, except where
 * a loop retries EINTR or a missing name is an ordinary answer.
 */
#include "platform/posix_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>

namespace cesort::platform {

namespace {

constexpr std::uint64_t LargestOffset = std::numeric_limits<off_t>::max();

// Takes the errno value as an argument, so it is read before building the text can change it.
// Being noreturn, it can stand as the last statement of a function that returns a value, as in
// remove.
[[noreturn]] void fail(FileOperation operation, const std::string& name, int error) {
  throw SystemError(operationName(operation), name, error);
}

// The offset as an off_t, after checking that the whole range [offset,
// offset + count) is one the kernel can address.
off_t checkedOffset(FileOperation operation, const std::string& name, std::uint64_t offset,
                    std::size_t count) {
  if (offset > LargestOffset) fail(operation, name, EINVAL);
  // Subtracting keeps the test free of the overflow that offset + count could have; the line
  // before ensures the difference is not negative. With offset 10 below the limit, a count of 10
  // passes and 11 fails with EFBIG.
  if (count > LargestOffset - offset) fail(operation, name, EFBIG);
  return static_cast<off_t>(offset);
}

}  // namespace

// The initializers run in the order the members are declared: the name must exist before open uses
// it, and errno is read straight after open. A failure is kept for checkDirectory to throw later.
PosixFileSystem::PosixFileSystem(std::string directory)
    : directoryName_(std::move(directory)),
      directory_(::open(directoryName_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      directoryError_(directory_ < 0 ? errno : 0) {}

void PosixFileSystem::checkDirectory(FileOperation operation, const std::string& name) const {
  if (directory_ < 0) fail(operation, name, directoryError_);
}

PosixFileSystem::~PosixFileSystem() {
  // Results are dropped here because a destructor must not throw; a caller that needs to know of a
  // failed close calls close itself.
  for (const auto& [file, name] : names_) ::close(file);
  if (directory_ >= 0) ::close(directory_);
}

FileHandle PosixFileSystem::open(FileOperation operation, const std::string& name, int flags) {
  checkDirectory(operation, name);
  // The umask takes its bits out of 0666 for a new file. An existing file keeps its content unless
  // flags brings O_TRUNC.
  const int file = ::openat(directory_, name.c_str(), flags | O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (file < 0) fail(operation, name, errno);
  names_[file] = name;
  return file;
}

FileHandle PosixFileSystem::openOrCreate(const std::string& name) {
  return open(FileOperation::Open, name, 0);
}

FileHandle PosixFileSystem::createEmpty(const std::string& name) {
  return open(FileOperation::Create, name, O_TRUNC);
}

const std::string& PosixFileSystem::nameOf(FileOperation operation, FileHandle file) const {
  const auto found = names_.find(file);
  if (found == names_.end()) fail(operation, "handle " + std::to_string(file), EBADF);
  // The reference stays valid while the handle is open, even when other handles are added; close
  // ends it by erasing the entry.
  return found->second;
}

std::size_t PosixFileSystem::readAt(FileHandle file, std::uint64_t offset,
                                    std::span<std::byte> out) {
  const std::string& name = nameOf(FileOperation::Read, file);
  off_t position = checkedOffset(FileOperation::Read, name, offset, out.size());
  std::size_t done = 0;
  // pread may give less than was asked, so the loop goes on behind what has arrived: if 60 of 100
  // bytes come first, the next call asks for 40 at offset + 60. A result shorter than out
  // therefore means the end of the file was reached.
  while (done < out.size()) {
    const ssize_t got = ::pread(file, out.data() + done, out.size() - done, position);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail(FileOperation::Read, name, errno);
    }
    if (got == 0) break;  // the end of the file
    done += static_cast<std::size_t>(got);
    position += got;
  }
  return done;
}

void PosixFileSystem::writeAt(FileHandle file, std::uint64_t offset,
                              std::span<const std::byte> data) {
  const std::string& name = nameOf(FileOperation::Write, file);
  off_t position = checkedOffset(FileOperation::Write, name, offset, data.size());
  std::size_t done = 0;
  // Returns only once all of data has been taken. When it throws midway, the first done bytes may
  // already be in the file.
  while (done < data.size()) {
    const ssize_t put = ::pwrite(file, data.data() + done, data.size() - done, position);
    if (put < 0) {
      if (errno == EINTR) continue;
      fail(FileOperation::Write, name, errno);
    }
    // A write that stores nothing and reports no error has run out of room.
    if (put == 0) fail(FileOperation::Write, name, ENOSPC);
    done += static_cast<std::size_t>(put);
    position += put;
  }
}

std::uint64_t PosixFileSystem::size(FileHandle file) {
  const std::string& name = nameOf(FileOperation::Size, file);
  struct stat status {};
  if (::fstat(file, &status) != 0) fail(FileOperation::Size, name, errno);
  return static_cast<std::uint64_t>(status.st_size);
}

void PosixFileSystem::sync(FileHandle file) {
  const std::string& name = nameOf(FileOperation::Sync, file);
  if (::fsync(file) != 0) fail(FileOperation::Sync, name, errno);
}

void PosixFileSystem::close(FileHandle file) {
  // A copy, because erasing the entry destroys the string nameOf refers to. The entry goes before
  // the close, so even after a failure the destructor does not close a number the system may have
  // given out again.
  const std::string name = nameOf(FileOperation::Close, file);
  names_.erase(file);
  // On Linux the descriptor is released even when close fails, and EINTR
  // means only that the final flush was interrupted: neither may be retried.
  if (::close(file) != 0 && errno != EINTR) fail(FileOperation::Close, name, errno);
}

bool PosixFileSystem::remove(const std::string& name) {
  checkDirectory(FileOperation::Remove, name);
  if (::unlinkat(directory_, name.c_str(), 0) == 0) return true;
  if (errno == ENOENT) return false;
  fail(FileOperation::Remove, name, errno);
}

void PosixFileSystem::replace(const std::string& from, const std::string& to) {
  checkDirectory(FileOperation::Replace, from);
  struct stat target {};
  // The file at to, if there is one, hands its permission bits on to from before the rename, so
  // the name to does not appear with other bits in between. The mask drops the file type: 0100644
  // becomes 0644. With no such file, from keeps its own mode.
  if (::fstatat(directory_, to.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0) {
    if (::fchmodat(directory_, from.c_str(), target.st_mode & 07777, 0) != 0) {
      fail(FileOperation::Replace, from, errno);
    }
  } else if (errno != ENOENT) {
    fail(FileOperation::Replace, to, errno);
  }
  if (::renameat(directory_, from.c_str(), directory_, to.c_str()) != 0) {
    fail(FileOperation::Replace, from, errno);
  }
}

void PosixFileSystem::syncDirectory() {
  checkDirectory(FileOperation::SyncDirectory, directoryName_);
  // Syncing a file does not cover its directory entry; this makes creations, renames and removals
  // in the directory durable.
  if (::fsync(directory_) != 0) fail(FileOperation::SyncDirectory, directoryName_, errno);
}

}  // namespace cesort::platform

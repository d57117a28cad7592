#include "platform/posix/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "base/name_rules.h"
#include "platform/directory_file_system.h"
#include "platform/permission_bits.h"
#include "platform/posix/posix_access.h"

namespace cesort::platform {

namespace {

constexpr std::uint64_t LargestOffset = std::numeric_limits<off_t>::max();

// Every file is opened for reading and writing, never through a link, never
// waiting for a FIFO's other end or a device, never as a controlling
// terminal.
constexpr int OpenFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

[[noreturn]] void fail(FileOperation operation, const std::string& name, int error) {
  throw systemError(operationName(operation), name, error);
}

// The offset as an off_t, after checking that the whole range [offset,
// offset + count) is one the kernel can address.
off_t checkedOffset(FileOperation operation, const std::string& name, std::uint64_t offset,
                    std::size_t count) {
  if (offset > LargestOffset) fail(operation, name, EINVAL);
  if (count > LargestOffset - offset) fail(operation, name, EFBIG);
  return static_cast<off_t>(offset);
}

// What stands under a name, by its mode.
EntryKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::Regular;
  if (S_ISLNK(mode)) return EntryKind::Link;
  if (S_ISDIR(mode)) return EntryKind::Directory;
  return EntryKind::Other;
}

constexpr std::int64_t NanosecondsPerSecond = 1'000'000'000;

std::int64_t nanosecondsOf(const struct statx_timestamp& time) {
  return static_cast<std::int64_t>(time.tv_sec) * NanosecondsPerSecond + time.tv_nsec;
}

// What statx says is given: the basic status, and the birth time where the
// file system keeps one (ext4, XFS, Btrfs, tmpfs; not FAT through FUSE).
FileStatus statusFrom(const struct statx& status) {
  FileStatus result;
  result.device = ::makedev(status.stx_dev_major, status.stx_dev_minor);
  result.inode = status.stx_ino;
  result.size = status.stx_size;
  result.modifiedNanoseconds = nanosecondsOf(status.stx_mtime);
  result.changedNanoseconds = nanosecondsOf(status.stx_ctime);
  if ((status.stx_mask & STATX_BTIME) != 0)
    result.bornNanoseconds = nanosecondsOf(status.stx_btime);
  result.mode = static_cast<unsigned>(status.stx_mode) & 07777U;
  result.owner = status.stx_uid;
  result.group = status.stx_gid;
  result.kind = kindOf(status.stx_mode);
  result.links = status.stx_nlink;
  return result;
}

// The status of the name in the directory, or with AT_EMPTY_PATH of the
// open file itself; never through a link. 0, or the errno value.
int statusAt(int directory, const char* name, int flags, FileStatus& status) {
  struct statx found {};
  if (::statx(directory, name, flags | AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
              STATX_BASIC_STATS | STATX_BTIME, &found) != 0) {
    return errno;
  }
  status = statusFrom(found);
  return 0;
}

// The errno value that refuses an entry of that mode: 0 for a regular file.
int refusalOf(mode_t mode) {
  if (S_ISREG(mode)) return 0;
  if (S_ISLNK(mode)) return ELOOP;
  if (S_ISDIR(mode)) return EISDIR;
  return EINVAL;
}

}  // namespace

std::unique_ptr<FileSystem> makeDirectoryFileSystem(const std::string& directory) {
  return std::make_unique<PosixFileSystem>(directory);
}

PosixFileSystem::PosixFileSystem(std::string directory) : directoryName_(std::move(directory)) {
  directoryDescriptor_.reset(::open(directoryName_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directoryDescriptor_.valid()) {
    readError_ = errno;
    directoryDescriptor_.reset(::open(directoryName_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!directoryDescriptor_.valid()) directoryError_ = errno;
  }
  directory_ = directoryDescriptor_.get();
}

FileHandle PosixFileSystem::enroll(UniqueDescriptor descriptor, const std::string& name) {
  const int file = descriptor.get();
  names_[file] = OpenFile{std::move(descriptor), name};
  return file;
}

void PosixFileSystem::checkDirectory(FileOperation operation, const std::string& name) const {
  if (directory_ < 0) fail(operation, name, directoryError_);
}

void PosixFileSystem::checkRegularOrMissing(FileOperation operation,
                                            const std::string& name) const {
  struct stat status {};
  if (::fstatat(directory_, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return;
    fail(operation, name, errno);
  }
  if (const int refusal = refusalOf(status.st_mode); refusal != 0) fail(operation, name, refusal);
}

// The open files and the directory close themselves.
PosixFileSystem::~PosixFileSystem() = default;

FileHandle PosixFileSystem::open(FileOperation operation, const std::string& name, int flags,
                                 mode_t mode) {
  UniqueDescriptor file(::openat(directory_, name.c_str(), OpenFlags | flags, mode));
  if (!file.valid()) fail(operation, name, errno);
  const auto look = [&] {
    struct stat status {};
    const int refusal = ::fstat(file.get(), &status) != 0 ? errno : refusalOf(status.st_mode);
    if (refusal != 0) fail(operation, name, refusal);
    return enroll(std::move(file), name);
  };
  // A name made exclusively is this call's from here on, whatever fails.
  if ((flags & O_EXCL) != 0) return afterCreation(look);
  return look();
}

FileHandle PosixFileSystem::openOrCreate(const std::string& name) {
  checkDirectory(FileOperation::Open, name);
  checkRegularOrMissing(FileOperation::Open, name);
  return open(FileOperation::Open, name, O_CREAT, 0666);
}

FileHandle PosixFileSystem::createEmpty(const std::string& name) {
  checkDirectory(FileOperation::Create, name);
  // A directory the user may change but not read cannot be flushed: no file
  // is made in it to stand for another. Where it may not be changed either,
  // the creation itself is what the system refuses.
  if (readError_ != 0 && writeRefusal(".") == 0) {
    fail(FileOperation::Open, std::string(DirectoryItself), readError_);
  }
  // unlinkat without AT_REMOVEDIR removes a link itself and refuses a
  // directory with EISDIR.
  if (::unlinkat(directory_, name.c_str(), 0) != 0 && errno != ENOENT) {
    fail(FileOperation::Create, name, errno);
  }
  // Private until the run gives it the bits of the file it replaces: a work
  // file holds what that file holds.
  return open(FileOperation::Create, name, O_CREAT | O_EXCL, 0600);
}

std::optional<FileHandle> PosixFileSystem::openExisting(const std::string& name) {
  checkDirectory(FileOperation::OpenExisting, name);
  checkRegularOrMissing(FileOperation::OpenExisting, name);
  UniqueDescriptor file(::openat(directory_, name.c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) {
    if (errno == ENOENT) return std::nullopt;
    fail(FileOperation::OpenExisting, name, errno);
  }
  struct stat status {};
  const int refusal = ::fstat(file.get(), &status) != 0 ? errno : refusalOf(status.st_mode);
  if (refusal != 0) fail(FileOperation::OpenExisting, name, refusal);
  return enroll(std::move(file), name);
}

const std::string& PosixFileSystem::nameOf(FileOperation operation, FileHandle file) const {
  const auto found = names_.find(file);
  if (found == names_.end()) fail(operation, "handle " + std::to_string(file), EBADF);
  return found->second.name;
}

std::size_t PosixFileSystem::readAt(FileHandle file, std::uint64_t offset,
                                    std::span<std::byte> out) {
  return readScattered(file, offset, std::span(&out, 1));
}

void PosixFileSystem::writeAt(FileHandle file, std::uint64_t offset,
                              std::span<const std::byte> data) {
  const std::string& name = nameOf(FileOperation::Write, file);
  off_t position = checkedOffset(FileOperation::Write, name, offset, data.size());
  std::size_t done = 0;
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

void PosixFileSystem::appendTo(FileHandle file, std::span<const std::byte> data) {
  const std::string& name = nameOf(FileOperation::Write, file);
  std::size_t done = 0;
  while (done < data.size()) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): iovec is not const
    iovec piece{const_cast<std::byte*>(data.data() + done), data.size() - done};
    const ssize_t put = ::pwritev2(file, &piece, 1, 0, RWF_APPEND);
    if (put < 0) {
      if (errno == EINTR) continue;
      if (errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS) {
        // A kernel without per-write appends: at the end as it stands.
        writeAt(file, size(file), data.subspan(done));
        return;
      }
      fail(FileOperation::Write, name, errno);
    }
    if (put == 0) fail(FileOperation::Write, name, ENOSPC);
    done += static_cast<std::size_t>(put);
  }
}

std::uint64_t PosixFileSystem::size(FileHandle file) {
  const std::string& name = nameOf(FileOperation::Size, file);
  struct stat status {};
  if (::fstat(file, &status) != 0) fail(FileOperation::Size, name, errno);
  return static_cast<std::uint64_t>(status.st_size);
}

std::optional<DataRange> PosixFileSystem::nextData(FileHandle file, std::uint64_t offset) {
  const std::string& name = nameOf(FileOperation::FindData, file);
  const off_t from = checkedOffset(FileOperation::FindData, name, offset, 0);
  // The descriptor's position moves; every read and write here names its
  // offset, and appends go to the end, so nothing depends on it.
  const off_t start = ::lseek(file, from, SEEK_DATA);
  if (start < 0) {
    // ENXIO: no data from offset on (or offset at or past the end).
    if (errno == ENXIO) return std::nullopt;
    if (errno != EINVAL && errno != EOPNOTSUPP) fail(FileOperation::FindData, name, errno);
    // A file system that tells no holes: all of it is data.
    struct stat status {};
    if (::fstat(file, &status) != 0) fail(FileOperation::FindData, name, errno);
    if (status.st_size <= from) return std::nullopt;
    return DataRange{offset, static_cast<std::uint64_t>(status.st_size)};
  }
  const off_t end = ::lseek(file, start, SEEK_HOLE);
  if (end < 0) fail(FileOperation::FindData, name, errno);
  return DataRange{static_cast<std::uint64_t>(start), static_cast<std::uint64_t>(end)};
}

void PosixFileSystem::setLength(FileHandle file, std::uint64_t length) {
  const std::string& name = nameOf(FileOperation::SetLength, file);
  const off_t to = checkedOffset(FileOperation::SetLength, name, length, 0);
  while (::ftruncate(file, to) != 0) {
    if (errno != EINTR) fail(FileOperation::SetLength, name, errno);
  }
}

FileStatus PosixFileSystem::status(FileHandle file) {
  const std::string& name = nameOf(FileOperation::Status, file);
  FileStatus status;
  if (const int error = statusAt(file, "", AT_EMPTY_PATH, status); error != 0) {
    fail(FileOperation::Status, name, error);
  }
  return status;
}

std::optional<FileStatus> PosixFileSystem::statusOf(const std::string& name) {
  checkDirectory(FileOperation::Status, name);
  FileStatus status;
  if (const int error = statusAt(directory_, name.c_str(), 0, status); error != 0) {
    if (error == ENOENT) return std::nullopt;
    fail(FileOperation::Status, name, error);
  }
  return status;
}

void PosixFileSystem::sync(FileHandle file) {
  const std::string& name = nameOf(FileOperation::Sync, file);
  if (::fsync(file) != 0) fail(FileOperation::Sync, name, errno);
}

void PosixFileSystem::close(FileHandle file) {
  const std::string name = nameOf(FileOperation::Close, file);
  // Closed here, where its failure is told, not by its owner.
  names_.at(file).descriptor.release();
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
  struct stat source {};
  if (::fstatat(directory_, from.c_str(), &source, AT_SYMLINK_NOFOLLOW) != 0) {
    fail(FileOperation::Replace, from, errno);
  }
  if (const int refusal = refusalOf(source.st_mode); refusal != 0) {
    fail(FileOperation::Replace, from, refusal);
  }
  struct stat target {};
  if (::fstatat(directory_, to.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0) {
    if (const int refusal = refusalOf(target.st_mode); refusal != 0) {
      fail(FileOperation::Replace, to, refusal);
    }
  } else if (errno != ENOENT) {
    fail(FileOperation::Replace, to, errno);
  }
  if (::renameat(directory_, from.c_str(), directory_, to.c_str()) != 0) {
    fail(FileOperation::Replace, from, errno);
  }
}

int PosixFileSystem::replaceRefusal(const std::string& /*name*/) noexcept { return 0; }

void PosixFileSystem::link(const std::string& from, const std::string& to) {
  checkDirectory(FileOperation::Link, from);
  if (::linkat(directory_, from.c_str(), directory_, to.c_str(), 0) != 0) {
    fail(FileOperation::Link, from, errno);
  }
}

void PosixFileSystem::syncDirectory() {
  checkDirectory(FileOperation::SyncDirectory, directoryName_);
  if (readError_ != 0) fail(FileOperation::Open, std::string(DirectoryItself), readError_);
  if (::fsync(directory_) != 0) fail(FileOperation::SyncDirectory, directoryName_, errno);
}

std::size_t PosixFileSystem::readScattered(FileHandle file, std::uint64_t offset,
                                           std::span<const std::span<std::byte>> pieces) {
  const std::string& name = nameOf(FileOperation::Read, file);
  std::size_t total = 0;
  for (const std::span<std::byte> piece : pieces) total += piece.size();
  off_t position = checkedOffset(FileOperation::Read, name, offset, total);

  // Each call fills the entries it passes; zeroing all 16 KiB first would
  // cost every read.
  std::array<iovec, MaxReadPieces> vector;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  std::size_t done = 0;
  std::size_t next = 0;    // the first piece not yet wholly read
  std::size_t within = 0;  // bytes of it already read
  for (;;) {
    while (next < pieces.size() && pieces[next].empty()) ++next;
    if (next == pieces.size()) break;
    std::size_t count = 0;
    for (std::size_t piece = next; piece < pieces.size() && count < vector.size(); ++piece) {
      const std::size_t skip = piece == next ? within : 0;
      vector[count++] = iovec{pieces[piece].data() + skip, pieces[piece].size() - skip};
    }
    // One piece is a plain read, which spares the kernel the piece list.
    const ssize_t got = count == 1
                            ? ::pread(file, vector[0].iov_base, vector[0].iov_len, position)
                            : ::preadv(file, vector.data(), static_cast<int>(count), position);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail(FileOperation::Read, name, errno);
    }
    if (got == 0) break;  // the end of the file
    done += static_cast<std::size_t>(got);
    position += got;
    // Step over the pieces the read filled; a read cut short goes on from
    // where it stopped.
    for (auto left = static_cast<std::size_t>(got); left > 0 && next < pieces.size();) {
      const std::size_t rest = pieces[next].size() - within;
      if (left < rest) {
        within += left;
        left = 0;
      } else {
        left -= rest;
        within = 0;
        ++next;
      }
    }
  }
  return done;
}

bool PosixFileSystem::keepsFileIdentities() noexcept {
  // The file systems whose inode numbers are made up when a file is first
  // looked at, and so may differ after a remount.
  constexpr std::array<decltype(statfs::f_type), 3> MadeUp = {
      0x4d44,      // FAT (msdos, vfat)
      0x2011BAB0,  // exFAT
      0x65735546,  // FUSE
  };
  struct statfs about {};
  if (directory_ < 0 || ::fstatfs(directory_, &about) != 0) return false;
  return std::find(MadeUp.begin(), MadeUp.end(), about.f_type) == MadeUp.end();
}

void PosixFileSystem::willReadWhole(FileHandle file) {
  // A handle not handed out here names no file of this directory.
  if (!names_.contains(file)) return;
  struct stat status {};
  if (::fstat(file, &status) != 0) return;
  const auto length = static_cast<std::uint64_t>(status.st_size);
  for (std::uint64_t offset = 0; offset < length; offset += ReadAheadPieceBytes) {
    // A refusal means only that the system does not read this file ahead:
    // the reads work as they would without the advice, and the rest of it
    // is not asked for.
    if (::posix_fadvise(file, static_cast<off_t>(offset), static_cast<off_t>(ReadAheadPieceBytes),
                        POSIX_FADV_WILLNEED) != 0) {
      return;
    }
  }
}

std::optional<std::string> PosixFileSystem::nameInOtherCase(const std::string& name) noexcept {
  if (directory_ < 0 || readError_ != 0) return std::nullopt;
  UniqueDescriptor listing(::openat(directory_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing.valid()) return std::nullopt;
  const std::unique_ptr<DIR, int (*)(DIR*)> entries(::fdopendir(listing.get()), &::closedir);
  if (!entries) return std::nullopt;
  // The listing owns the descriptor from here on.
  listing.release();
  try {
    std::optional<std::string> found;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(entries.get());
      if (entry == nullptr) break;
      const std::string_view other(entry->d_name);
      if (base::differsOnlyInCase(other, name) && (!found || other < *found))
        found = std::string(other);
    }
    // A listing cut short by an error says nothing of the names it missed.
    if (errno != 0) return std::nullopt;
    return found;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace cesort::platform

// The file system of one real directory, on POSIX calls.
//
// The directory is opened once, when the object is made, and every name is
// resolved against that descriptor with the *at() calls, so a later change of
// the working directory does not move the files. No name is ever followed:
// an entry is looked at (lstat) before it is opened, so that a device is
// never opened at all, and opened with O_NOFOLLOW and O_NONBLOCK and looked
// at again (fstat) after, so that an entry changed in between is refused too
// and a FIFO cannot block.
//
// A directory the process may search and write but not read (mode 0300) is
// opened for looking names up only (O_PATH). Its files can be opened and
// written, the error log and the lock file among them, but the directory
// itself cannot be flushed to the disk; createEmpty and syncDirectory then
// fail as the directory's open, with the reason it could not be opened for
// reading ("failed to open the directory: Permission denied"), so a run
// there fails before it makes its first work file, not after its renames.
// Where the directory may not be written either (0100), a creation is
// refused by the system itself, as in any directory the user may not write.
//
// The database lock is an flock of its lock file: a lock held by the open
// file and so given up by its close, which needs no right to write the file
// and waits for nothing. (Open-file-description locks would do as well, but
// the two kinds do not exclude each other.) Whether the user may write the
// directory and the guard is asked of the kernel (access, as the effective
// user), which knows every rule that decides it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "platform/file_system.h"
#include "platform/permission_bits.h"
#include "platform/posix/unique_descriptor.h"

namespace cesort::platform {

class PosixFileSystem final : public FileSystem {
 public:
  // Opens directory, for reading or else for looking names up. When it cannot
  // be opened at all, every operation on a name fails with the reason, so a
  // run on it fails at its first open and ends the way every failed run
  // ends.
  explicit PosixFileSystem(std::string directory = ".");

  // Closes the directory and any handle still open.
  ~PosixFileSystem() override;

  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;

  FileHandle openOrCreate(const std::string& name) override;
  FileHandle createEmpty(const std::string& name) override;
  std::optional<FileHandle> openExisting(const std::string& name) override;
  std::size_t readAt(FileHandle file, std::uint64_t offset, std::span<std::byte> out) override;
  void writeAt(FileHandle file, std::uint64_t offset, std::span<const std::byte> data) override;
  // pwritev2 with RWF_APPEND; where the kernel has none, a write at the
  // length a look gives.
  void appendTo(FileHandle file, std::span<const std::byte> data) override;
  std::uint64_t size(FileHandle file) override;
  // lseek SEEK_DATA and SEEK_HOLE; where the file system answers EINVAL or
  // EOPNOTSUPP (it keeps no holes it tells of), the rest of the file.
  std::optional<DataRange> nextData(FileHandle file, std::uint64_t offset) override;
  // ftruncate.
  void setLength(FileHandle file, std::uint64_t length) override;
  FileStatus status(FileHandle file) override;
  std::optional<FileStatus> statusOf(const std::string& name) override;
  // The lock file (posix_lock_file.cpp): flock, on a file made nameless
  // (O_TMPFILE) and linked in once it is whole.
  std::optional<FileHandle> openLockFile(const std::string& name) override;
  LockTry tryLock(FileHandle file) override;
  FileHandle publishLockFile(const std::string& name, const std::string& draftName,
                             const std::string& guardName, bool replace) override;
  // The questions of owners and access, answered by permission_bits.h;
  // giveAttributesOf by carried_attributes.h, the old file's attributes read
  // through a descriptor opened for reading, the new file's given with
  // fsetxattr and fremovexattr.
  void giveAttributesOf(FileHandle file, const std::string& fromName,
                        const FileStatus& from) override;
  LockFileJudgement judgeLockFile(const std::string& lockName, const FileStatus& lock,
                                  const std::string& guardName) noexcept override;
  bool belongsWith(const std::string& name, const FileStatus& file, const std::string& databaseName,
                   const FileStatus& database) noexcept override;
  void sync(FileHandle file) override;
  void close(FileHandle file) override;
  bool remove(const std::string& name) override;
  void replace(const std::string& from, const std::string& to) override;
  int replaceRefusal(const std::string& name) noexcept override;
  void link(const std::string& from, const std::string& to) override;
  void syncDirectory() override;
  std::size_t readScattered(FileHandle file, std::uint64_t offset,
                            std::span<const std::span<std::byte>> pieces) override;
  bool keepsFileIdentities() noexcept override;
  int writeRefusal(const std::string& name) noexcept override;
  DirectoryRights directoryRights() noexcept override;
  unsigned modeOfNewFile(unsigned requested) noexcept override;
  int removalRefusal(const std::string& name) noexcept override;
  OwnerRights ownerRights() noexcept override;
  // posix_fadvise(POSIX_FADV_WILLNEED) over the file, in pieces of
  // ReadAheadPieceBytes, up to the first the system refuses.
  void willReadWhole(FileHandle file) override;
  // Reads the directory anew through a descriptor of its own, so that the
  // listing starts at its first entry and moves nothing of the directory's
  // descriptor; none in a directory opened for looking names up only.
  std::optional<std::string> nameInOtherCase(const std::string& name) noexcept override;

  // Linux reads ahead at most the device's readahead window or its largest
  // request, whichever is larger, for one piece of advice: pieces of this
  // size are read whole on most disks.
  static constexpr std::uint64_t ReadAheadPieceBytes = std::uint64_t{1} << 20;

  // Gives the open file the permission bits mode (07777), or the owner and
  // group: the calls giveAttributesOf makes (permission_bits.h), failing as
  // ChangeMode and ChangeOwner.
  void setMode(FileHandle file, unsigned mode);
  void setOwner(FileHandle file, std::uint32_t owner, std::uint32_t group);

 private:
  // The calls that change the open file, for permission_bits.h.
  OwnerAndBitsCalls ownerAndBitsOf(FileHandle file);
  void checkDirectory(FileOperation operation, const std::string& name) const;
  // Fails when something other than a regular file stands under name.
  void checkRegularOrMissing(FileOperation operation, const std::string& name) const;
  // Opens name with flags added to the ones every open has, and takes the
  // descriptor on when it is a regular file.
  FileHandle open(FileOperation operation, const std::string& name, int flags, mode_t mode);
  // A new lock file, open and locked, not yet under any name but the draft's
  // (named true) or none; -1 with draftBusy where another run's draft
  // stands.
  int makeLockFile(const std::string& draftName, bool& named, bool& draftBusy);
  // Gives the new lock file the access of those who may write guardName.
  void giveLockAccess(int file, const std::string& name, const std::string& guardName);
  // Puts the locked new file under name; false where the file system has no
  // hard links (the draft is then still there).
  bool putInPlace(int file, bool named, const std::string& name, const std::string& draftName,
                  bool replace);

  // The name the handle was opened under; throws std::system_error (EBADF) for a
  // handle this file system did not hand out or has closed.
  const std::string& nameOf(FileOperation operation, FileHandle file) const;

  std::string directoryName_;
  UniqueDescriptor directoryDescriptor_;
  // The directory's descriptor, -1 where it could not be opened.
  int directory_ = -1;
  // Why the directory could not be opened; 0 when it was.
  int directoryError_ = 0;
  // Why the directory could not be opened for reading; 0 when it was.
  int readError_ = 0;
  // The open files: each descriptor, owned, with the name it was opened
  // under.
  struct OpenFile {
    UniqueDescriptor descriptor;
    std::string name;
  };
  std::unordered_map<FileHandle, OpenFile> names_;
  // Takes the descriptor on as an open file of this file system.
  FileHandle enroll(UniqueDescriptor descriptor, const std::string& name);
};

}  // namespace cesort::platform

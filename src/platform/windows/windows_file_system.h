// The file system of one real directory, on the Windows wide-character API.
//
// Names arrive as UTF-8 and are converted to UTF-16 at this edge; each is
// resolved against the directory's full path, taken once when the object is
// made, so a later change of the current directory does not move the files.
// No name is ever followed: an entry's attributes are looked at before it is
// opened, and every open is made with FILE_FLAG_OPEN_REPARSE_POINT and looked
// at again after, so that a reparse point (a symbolic link, a junction) is
// refused with ELOOP, a directory with EISDIR and a device (NUL, CON, COM1,
// ... or any handle that is no disk file) with EINVAL, as on POSIX. Windows
// errors become errno values (windows_errors), so that the core's failure
// codes come out the same.
//
// Every file is opened sharing reading, writing and deletion with other
// handles, as POSIX opens do; another process that holds a database file
// open without sharing its deletion makes the rename onto it fail (EACCES),
// which replace tries again for a moment before it reports.
//
// Windows keeps no POSIX owners or permission bits: a status has owner and
// group 0, and mode 0444 for a file with the read-only attribute, 0666 for
// any other; setMode sets or clears that attribute from the owner's write
// bit. What a file carries is its attributes and its security descriptor
// (owner SID and DACL): the questions of owners and access are answered
// from those (windows_security). The database lock is a LockFileEx lock of
// the whole lock file, which is created with a DACL made from the guard's,
// so that only those who may write the guard can open it for reading and
// writing as every lock needs: there is no lock file "without bits" that
// another run is still setting up.
//
// The directory itself is flushed, where Windows lets a directory be opened
// for writing, by FlushFileBuffers on a handle of it; where it does not (and
// under Wine), nothing is done: every rename is made with
// MOVEFILE_WRITE_THROUGH, which returns once the rename is on the disk.
//
// The class keeps the open handles and hands the work to the layer's parts:
// the directory and what stands under its names (windows_directory), reads,
// writes and statuses through a handle (windows_open_file), the operations
// on names (windows_names), the lock (windows_lock_file), owners and access
// (windows_security).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>

#include "platform/file_system.h"
#include "platform/windows/windows_directory.h"
#include "platform/windows/windows_handle.h"
#include "platform/windows/windows_lock_file.h"

namespace cesort::platform {

class WindowsFileSystem final : public FileSystem {
 public:
  // Takes the full path of directory (UTF-8). When it is no directory, every
  // operation on a name fails with the reason.
  explicit WindowsFileSystem(const std::string& directory = ".");

  // Closes any handle still open.
  ~WindowsFileSystem() override = default;

  WindowsFileSystem(const WindowsFileSystem&) = delete;
  WindowsFileSystem& operator=(const WindowsFileSystem&) = delete;

  FileHandle openOrCreate(const std::string& name) override;
  FileHandle createEmpty(const std::string& name) override;
  std::optional<FileHandle> openExisting(const std::string& name) override;
  std::size_t readAt(FileHandle file, std::uint64_t offset, std::span<std::byte> out) override;
  void writeAt(FileHandle file, std::uint64_t offset, std::span<const std::byte> data) override;
  // WriteFile at the offset that means the end (0xFFFFFFFF:0xFFFFFFFF).
  void appendTo(FileHandle file, std::span<const std::byte> data) override;
  std::uint64_t size(FileHandle file) override;
  // The rest of the file, all of it data: the holes of a sparse file
  // (FSCTL_QUERY_ALLOCATED_RANGES) are not asked for, so a copy of one is
  // written whole.
  std::optional<DataRange> nextData(FileHandle file, std::uint64_t offset) override;
  // SetFileInformationByHandle with FileEndOfFileInfo.
  void setLength(FileHandle file, std::uint64_t length) override;
  FileStatus status(FileHandle file) override;
  std::optional<FileStatus> statusOf(const std::string& name) override;
  // Owners and access in the files' security descriptors (windows_security).
  void giveAttributesOf(FileHandle file, const std::string& fromName,
                        const FileStatus& from) override;
  bool belongsWith(const std::string& name, const FileStatus& file, const std::string& databaseName,
                   const FileStatus& database) noexcept override;
  void sync(FileHandle file) override;
  void close(FileHandle file) override;
  bool remove(const std::string& name) override;
  void replace(const std::string& from, const std::string& to) override;
  int replaceRefusal(const std::string& name) noexcept override;
  void link(const std::string& from, const std::string& to) override;
  void syncDirectory() override;
  // The pieces read one after another.
  std::size_t readScattered(FileHandle file, std::uint64_t offset,
                            std::span<const std::span<std::byte>> pieces) override;
  // Yes on NTFS and ReFS, whose file indexes last; no elsewhere (FAT,
  // exFAT, network shares).
  bool keepsFileIdentities() noexcept override;
  // No hint is given: Windows reads ahead a file read in order by itself.
  void willReadWhole(FileHandle file) override;
  // Found out by opening name for reading and writing (for ".", the
  // directory for adding and removing names) and closing it at once.
  // Another process holding it open without sharing is no refusal.
  int writeRefusal(const std::string& name) noexcept override;
  // Each right found out by opening the directory for it (listing,
  // traversing, adding and removing names); it can always be flushed
  // (directoryRightsOf).
  DirectoryRights directoryRights() noexcept override;
  // 0666: a new file has no read-only attribute.
  unsigned modeOfNewFile(unsigned requested) noexcept override;
  // Found out by opening name for deletion, as replaceRefusal does before it
  // looks at the read-only attribute (removalRefusalOf).
  int removalRefusal(const std::string& name) noexcept override;
  // User 0, as every status has it; no other owner can be given; any
  // file's read-only attribute may be set.
  OwnerRights ownerRights() noexcept override;
  std::optional<std::string> nameInOtherCase(const std::string& name) noexcept override;

  // The lock as the core takes it, by tries it makes itself, on a lock
  // file that is made once, whole, and stays (windows_lock_file).
  //
  // Opens the existing lock file name for reading and writing, to lock it;
  // none when nothing has the name. Anything but a regular file is refused
  // as by every open; one the user may not open is EACCES. Operation: Open.
  std::optional<FileHandle> openLockFile(const std::string& name) override;
  // Takes the exclusive lock of the open file without waiting (LockFileEx,
  // LOCKFILE_FAIL_IMMEDIATELY): Held while another handle holds it. Any
  // other answer throws; operation Lock. The lock goes with the close.
  LockTry tryLock(FileHandle file) override;
  // Makes a new lock file with the DACL a lock file for guardName gets,
  // locks it, and only then puts it under name: created there exclusively
  // (EEXIST when anything has the name), or, replace true, made under
  // draftName and renamed over the lock file the caller holds. Returns it
  // locked; operation Lock (publishNewLockFile).
  FileHandle publishLockFile(const std::string& name, const std::string& draftName,
                             const std::string& guardName, bool replace) override;
  // How the lock file found under lockName, of status lock, stands to the
  // guard, by owner SIDs and DACLs (judgeFoundLockFile); never throws.
  LockFileJudgement judgeLockFile(const std::string& lockName, const FileStatus& lock,
                                  const std::string& guardName) noexcept override;

  // The read-only attribute set or cleared from the owner's write bit of
  // mode (ChangeMode); owner and group 0, the only ones a status gives, need
  // nothing, anything else is refused (EOPNOTSUPP, ChangeOwner). The core
  // never calls them: what a file carries is given by giveAttributesOf.
  void setMode(FileHandle file, unsigned mode);
  void setOwner(FileHandle file, std::uint32_t owner, std::uint32_t group);

 private:
  // Opens name with the access and creation disposition, refuses anything
  // but a regular file, and hands out a handle for it.
  FileHandle open(FileOperation operation, const std::string& name, unsigned long access,
                  unsigned long disposition);
  FileHandle enroll(UniqueHandle handle, const std::string& name);
  HANDLE handleOf(FileOperation operation, FileHandle file) const;
  const std::string& nameOf(FileOperation operation, FileHandle file) const;

  struct Open {
    UniqueHandle handle;
    std::string name;
  };

  WindowsDirectory directory_;
  std::unordered_map<FileHandle, Open> open_;
  FileHandle next_ = 3;
};

}  // namespace cesort::platform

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
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>

#include "platform/file_system.h"

namespace cesort::platform {

class WindowsFileSystem final : public FileSystem {
 public:
  // Takes the full path of directory (UTF-8). When it is no directory, every
  // operation on a name fails with the reason.
  explicit WindowsFileSystem(const std::string& directory = ".");

  // Closes any handle still open.
  ~WindowsFileSystem() override;

  WindowsFileSystem(const WindowsFileSystem&) = delete;
  WindowsFileSystem& operator=(const WindowsFileSystem&) = delete;

  FileHandle openOrCreate(const std::string& name) override;
  FileHandle createEmpty(const std::string& name) override;
  std::optional<FileHandle> openExisting(const std::string& name) override;
  std::size_t readAt(FileHandle file, std::uint64_t offset, std::span<std::byte> out) override;
  void writeAt(FileHandle file, std::uint64_t offset, std::span<const std::byte> data) override;
  std::uint64_t size(FileHandle file) override;
  FileStatus status(FileHandle file) override;
  std::optional<FileStatus> statusOf(const std::string& name) override;
  void setMode(FileHandle file, unsigned mode) override;
  // Nothing to do for owner and group 0, the only ones a status gives;
  // anything else is refused (EOPNOTSUPP).
  void setOwner(FileHandle file, std::uint32_t owner, std::uint32_t group) override;
  LockAttempt lockDatabase(const std::string& lockName, const std::string& guardName,
                           std::chrono::milliseconds wait) override;
  // 0: files carry no POSIX owner.
  std::uint32_t userId() override;
  // Owners and access in the files' security descriptors (windows_security).
  void giveAttributesOf(FileHandle file, const std::string& fromName,
                        const FileStatus& from) override;
  // Nothing: lockDatabase makes the lock file with its DACL.
  void setUpLockFile(const LockAttempt& made, const std::string& guardName,
                     const std::optional<FileStatus>& guard) override;
  bool mayUseLockFile(const LockAttempt& found, const std::string& guardName,
                      const std::optional<FileStatus>& guard) noexcept override;
  // Never: a lock file is made with its DACL.
  bool lockFileUnfinished(const FileStatus& lock) noexcept override;
  bool belongsWith(const std::string& name, const FileStatus& file, const std::string& databaseName,
                   const FileStatus& database) noexcept override;
  bool lockFile(FileHandle file, std::chrono::milliseconds wait) override;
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
  int writeRefusal(const std::string& name) noexcept override;
  // Each right found out by opening the directory for it (listing,
  // traversing, adding and removing names); it can always be flushed.
  DirectoryRights directoryRights() noexcept override;
  // 0666: a new file has no read-only attribute.
  unsigned modeOfNewFile(unsigned requested) noexcept override;
  // Found out by opening name for deletion, as replaceRefusal.
  int removalRefusal(const std::string& name) noexcept override;
  // User 0, as every status has it; no other owner can be given; any
  // file's read-only attribute may be set.
  OwnerRights ownerRights() noexcept override;
  std::optional<std::string> nameInOtherCase(const std::string& name) noexcept override;

 private:
  void checkDirectory(FileOperation operation, const std::string& name) const;
  std::wstring pathOf(const std::string& name) const;
  // Fails when something other than a regular file stands under name.
  void checkRegularOrMissing(FileOperation operation, const std::string& name) const;
  // Opens name with the access and creation disposition, refuses anything
  // but a regular file, and hands out a handle for it.
  FileHandle open(FileOperation operation, const std::string& name, unsigned long access,
                  unsigned long disposition);
  FileHandle enroll(void* handle, const std::string& name);
  void* handleOf(FileOperation operation, FileHandle file) const;
  const std::string& nameOf(FileOperation operation, FileHandle file) const;
  // One try at the lock file, made where missing with the security
  // attributes made (none: the folder's): true when locked, with attempt
  // filled in.
  bool tryLock(const std::string& lockName, void* made, LockAttempt& attempt);
  // Whether the directory's volume keeps a security descriptor for each
  // file (FILE_PERSISTENT_ACLS: NTFS, ReFS; not the FAT family).
  bool keepsSecurity() const noexcept;
  // A handle of the named entry itself for reading its security descriptor;
  // INVALID_HANDLE_VALUE, with the Windows error, when it cannot be opened.
  void* securityHandle(const std::string& name, unsigned long& error) const;

  struct Open {
    void* handle;
    std::string name;
  };

  std::string directoryName_;
  std::wstring prefix_;  // the directory's full path and a backslash
  int directoryError_ = 0;
  std::unordered_map<FileHandle, Open> open_;
  FileHandle next_ = 3;
};

}  // namespace cesort::platform

// The file system of the current directory, as the record file layer needs it.
//
// Every name is a plain file name without a directory; it is resolved in the
// directory the file system was made for. Every operation either completes or
// throws std::system_error naming the operation, the file and the errno value; no
// operation retries. The interface is narrow on purpose: the real one rests on
// POSIX calls, the one in the tests keeps the files in memory and can be told
// to fail any chosen call.
//
// Only regular files are used, and never through a symbolic link: whatever
// else stands under a name (a link, dangling or not, a FIFO, a device, a
// socket, a directory) is refused by every operation that would open, empty
// or replace it, and left as it is, so that nothing outside the directory is
// ever created, written, re-moded or removed. The refusal's errno value says
// what stands there: ELOOP a symbolic link, EISDIR a directory, EINVAL a FIFO,
// a device or a socket. No operation blocks on a FIFO or a device.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_access.h"
#include "platform/file_status.h"
#include "platform/system_error.h"

namespace cesort::platform {

// What one try of an exclusive lock came to.
enum class LockTry {
  Taken,  // the lock is held through the handle, until its close
  Held,   // another open file holds it (another process, or another handle)
};

// A stretch of a file that holds data: the bytes from start up to end,
// exclusive. What lies between two stretches is a hole, which reads as zero
// bytes and takes no room on the disk.
struct DataRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const DataRange&) const = default;
};

// The most pieces one scattered read fills (IOV_MAX on Linux).
inline constexpr std::size_t MaxReadPieces = 1024;

// The directory itself, as error texts name it: "failed to open the
// directory: Permission denied".
inline constexpr std::string_view DirectoryItself = "the directory";

// The file system: the operations on names and open files; the questions of
// rights, owners and access are FileAccess's (file_access.h), which every file
// system answers too.
class FileSystem : public FileAccess {
 public:
  virtual ~FileSystem() = default;

  // Opens the regular file name for reading and writing. A missing file is
  // created with length 0 and the permission bits modeOfNewFile(0666)
  // gives (0666 less the umask, or what the directory's default ACL gives); an
  // existing one keeps its content. Anything else under the name is refused.
  virtual FileHandle openOrCreate(const std::string& name) = 0;

  // Makes name a new, empty regular file and opens it for reading and
  // writing: whatever stands under the name (a regular file, a symbolic link,
  // a FIFO, a device, a socket) is removed first, itself and not what a link
  // points at; a directory there is refused (EISDIR) and kept, since it may
  // hold files. The file is then created exclusively: when something appeared
  // under the name meanwhile, the creation fails (EEXIST). It gets the bits
  // modeOfNewFile(0600) gives. A file made to stand in for another must be
  // able to last: where the user may create names in the directory but the
  // directory cannot be flushed (directoryRights().flushRefusal), nothing is
  // removed or created, and the call fails with that refusal as the
  // directory's open ("failed to open the directory: ..."). A failure once
  // the new name stands (the look at the new file) is an
  // AfterCreationFailure: the file is closed, and its name is the caller's
  // to remove.
  virtual FileHandle createEmpty(const std::string& name) = 0;

  // Opens an existing file for reading only; none when no file of that name
  // exists. Nothing is created.
  virtual std::optional<FileHandle> openExisting(const std::string& name) = 0;

  // Reads up to out.size() bytes from offset into out and returns how many
  // were read: fewer only where the file ends, 0 at or beyond its end.
  virtual std::size_t readAt(FileHandle file, std::uint64_t offset, std::span<std::byte> out) = 0;

  // Writes all of data at offset, extending the file where needed. A short
  // write that cannot be completed (a full disk) is an error.
  virtual void writeAt(FileHandle file, std::uint64_t offset, std::span<const std::byte> data) = 0;

  // Writes all of data at the file's end as it stands at that moment, in
  // one step no other append to the file comes between (as with O_APPEND),
  // so that two processes appending at once each keep their bytes. In
  // error texts and fault plans it is a write.
  virtual void appendTo(FileHandle file, std::span<const std::byte> data) = 0;

  // The file's present length in bytes.
  virtual std::uint64_t size(FileHandle file) = 0;

  // The first stretch of data at or after offset (SEEK_DATA, then
  // SEEK_HOLE): it starts at offset or at the end of the hole offset lies
  // in, and ends at the next hole or at the file's end. None when only a
  // hole lies from offset to the end, or offset is at or past the end.
  // Where the file system does not tell holes from data, the whole rest of
  // the file is data: [offset, size). So a copy that writes only the
  // stretches, then gives the copy the file's length, keeps the holes. In
  // error texts and fault plans it is FileOperation::FindData.
  virtual std::optional<DataRange> nextData(FileHandle file, std::uint64_t offset) = 0;

  // Makes the file length bytes long (ftruncate): bytes past length go, and
  // a file made longer ends in a hole, which reads as zero bytes. In error
  // texts and fault plans it is FileOperation::SetLength.
  virtual void setLength(FileHandle file, std::uint64_t length) = 0;

  // The open file's status, and the status of whatever file the name names
  // now (none when the name names nothing), without following a link.
  virtual FileStatus status(FileHandle file) = 0;
  virtual std::optional<FileStatus> statusOf(const std::string& name) = 0;

  // The database lock's primitives; when to try, how long to wait, and what a
  // lock file found in place means are the run's to decide.

  // Opens the existing lock file name for reading and writing, to lock it;
  // none when nothing has the name. Anything but a regular file is refused
  // as by every open (ELOOP, EISDIR, EINVAL); one the user may not open is
  // EACCES. In error texts and fault plans it is an open.
  virtual std::optional<FileHandle> openLockFile(const std::string& name) = 0;

  // Takes the exclusive lock of the open file without waiting: Taken, or
  // Held while another open file holds it. The lock goes with the handle's
  // close. Any other answer of the system (no locks on this file system,
  // ENOLCK; an I/O error) is an error of Lock.
  virtual LockTry tryLock(FileHandle file) = 0;

  // Makes a new lock file whole, takes its lock, and only then puts it under
  // name, so that nobody ever sees a lock file without its access: it is
  // made with the owner, group and access of a lock file for guardName
  // (those who may write guardName may open it, nobody else). replace false:
  // the publication fails with EEXIST when anything has the name, which is
  // left as it is. replace true: it takes the place of the regular file
  // under name in one step, whose lock the caller holds. draftName is a name
  // of the program's own that a file system without nameless files uses on
  // the way (made exclusively, locked at once, put in place, gone); a draft
  // a killed run left is the caller's to remove once it holds the lock.
  // Returns the handle, locked. When it fails nothing new is left under
  // name. In error texts and fault plans it is a Lock.
  virtual FileHandle publishLockFile(const std::string& name, const std::string& draftName,
                                     const std::string& guardName, bool replace) = 0;

  // Flushes the file's data to the disk: when it returns, what was written is
  // stored.
  virtual void sync(FileHandle file) = 0;

  // Closes the handle. The handle is given up even when close reports an
  // error.
  virtual void close(FileHandle file) = 0;

  // Removes the named entry itself: a symbolic link goes, not what it points
  // at. A directory is refused (EISDIR) and kept. Returns false, without
  // error, when nothing of that name exists.
  virtual bool remove(const std::string& name) = 0;

  // Puts the regular file from in place of the regular file to in one atomic
  // step (a rename): afterwards to holds what from held and from no longer
  // exists. Either name standing for anything but a regular file (to may be
  // missing) is refused before anything changes. Neither file is open. The
  // new file keeps its own permission bits and owner: a caller that wants
  // the old ones gives them to it first.
  virtual void replace(const std::string& from, const std::string& to) = 0;

  // Whether the file name could be put out of place by a replace now: 0 when
  // so (or when nothing has the name), otherwise the errno value the
  // replace would fail with. On POSIX an open file never keeps its name from
  // being replaced: always 0. On Windows a file another process holds open
  // without sharing its deletion cannot be renamed over: EACCES. It asks;
  // it changes nothing, and it never throws.
  virtual int replaceRefusal(const std::string& name) noexcept = 0;

  // Gives the file from a second name, to, which must not exist: a hard
  // link, never following a symbolic link. Fails with the system's reason,
  // EPERM or EOPNOTSUPP among them where the file system has no hard links.
  virtual void link(const std::string& from, const std::string& to) = 0;

  // Flushes the directory itself (which names exist and what they refer to)
  // to the disk, so that files created, replaced and removed stay so. Where
  // it cannot be flushed (directoryRights().flushRefusal), it fails with
  // that refusal as the directory's open.
  virtual void syncDirectory() = 0;

  // Reads from offset on into the pieces, one after another, as one read of
  // their total length into one buffer would: fewer bytes only where the file
  // ends, 0 at or beyond its end. Returns how many bytes were read; the bytes
  // of the pieces beyond them are left alone. At most MaxReadPieces pieces
  // make one call of the system; more are read in several. In error texts
  // and fault plans it is a read (FileOperation::Read).
  virtual std::size_t readScattered(FileHandle file, std::uint64_t offset,
                                    std::span<const std::span<std::byte>> pieces) = 0;

  // Whether the directory's files keep their inode numbers across a
  // remount. File systems that make them up as they go (FAT, exFAT, FUSE)
  // do not: there a file is told by its content. Asks nothing that can fail;
  // when it cannot tell, it says no.
  virtual bool keepsFileIdentities() noexcept = 0;

  // A hint that the whole open file will be read soon, in any order: the
  // system may start reading it from the disk now, so that the reads find
  // it in memory. It changes nothing that a read returns, and it never
  // fails: where the system does not take it (or has no such thing), the
  // hint is simply not given.
  virtual void willReadWhole(FileHandle file) = 0;

  // A name in the directory that differs from name only in the case of ASCII
  // letters (base::differsOnlyInCase), of an entry of any kind: the first in
  // sorted order (by bytes) when there are several. None when there is
  // none, or when the directory cannot be listed; it never fails. Where the
  // file system does not tell letter cases apart, a look at name finds that
  // file too: the question is one for a name a look found missing. In fault
  // plans it is a listing (FileOperation::List).
  virtual std::optional<std::string> nameInOtherCase(const std::string& name) noexcept = 0;
};

}  // namespace cesort::platform

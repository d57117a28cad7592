/*
 * Implements the file system interface by a table of open handles over one directory. Operations
 * on names go to directory_ or to helpers that take it. Opens pass their UniqueHandle to enroll,
 * which stores it with its name under a new number. Operations on an open file look that number up
 * through handleOf and nameOf, which throw EBADF for an unknown one, and pass handle and name on,
 * the name serving error texts. close takes the entry out of the table, after which its number is
 * unknown.
 */
#include "platform/windows/windows_file_system.h"

#include <windows.h>

#include <cerrno>
#include <memory>

#include "platform/directory_file_system.h"
#include "platform/windows/windows_errors.h"
#include "platform/windows/windows_lock_file.h"
#include "platform/windows/windows_names.h"
#include "platform/windows/windows_open_file.h"
#include "platform/windows/windows_security.h"

namespace cesort::platform {

std::unique_ptr<FileSystem> makeDirectoryFileSystem(const std::string& directory) {
  return std::make_unique<WindowsFileSystem>(directory);
}

// A bad directory does not throw here: directory_ keeps the reason, and the operations that call
// check report it.
WindowsFileSystem::WindowsFileSystem(const std::string& directory) : directory_(directory) {}

// The open handles.

FileHandle WindowsFileSystem::enroll(UniqueHandle handle, const std::string& name) {
  // Numbers start at 3 and only count up, so the number of a closed file is not handed out again
  // and stale use of it ends in EBADF rather than reaching another file.
  const FileHandle file = next_++;
  open_.emplace(file, Open{std::move(handle), name});
  return file;
}

// The table keeps ownership: the returned handle is valid only until close of the same file, and
// the caller must not close it.
HANDLE WindowsFileSystem::handleOf(FileOperation operation, FileHandle file) const {
  const auto found = open_.find(file);
  if (found == open_.end()) fail(operation, "handle " + std::to_string(file), EBADF);
  return found->second.handle.get();
}

// The reference points into the table entry and ends with it, so it must not be kept across close.
const std::string& WindowsFileSystem::nameOf(FileOperation operation, FileHandle file) const {
  const auto found = open_.find(file);
  if (found == open_.end()) fail(operation, "handle " + std::to_string(file), EBADF);
  return found->second.name;
}

FileHandle WindowsFileSystem::open(FileOperation operation, const std::string& name,
                                   unsigned long access, unsigned long disposition) {
  return enroll(directory_.openRegular(operation, name, access, disposition), name);
}

FileHandle WindowsFileSystem::openOrCreate(const std::string& name) {
  directory_.check(FileOperation::Open, name);
  // This look also gives a directory its EISDIR, because CreateFileW without backup semantics
  // would refuse it as access denied, which maps to EACCES.
  directory_.checkRegularOrMissing(FileOperation::Open, name);
  return open(FileOperation::Open, name, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
}

// An existing entry is removed and a new one made in its place, rather than the old one being
// truncated. Directories are refused, but a junction, which has the directory bit and the reparse
// bit, is removed like a link.
FileHandle WindowsFileSystem::createEmpty(const std::string& name) {
  directory_.check(FileOperation::Create, name);
  if (namesADevice(name)) fail(FileOperation::Create, name, EINVAL);
  if (const std::optional<DWORD> attributes =
          directory_.attributesOf(FileOperation::Create, name)) {
    if ((*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (*attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      fail(FileOperation::Create, name, EISDIR);
    }
    // The entry itself goes: a link or a junction, never what it names.
    try {
      removeEntry(directory_, name);
    } catch (const std::system_error& error) {
      // The errno value is kept, but the failure is reported as one of Create, the operation the
      // caller asked for, instead of one of removal.
      fail(FileOperation::Create, name, errnoOf(error));
    }
  }
  // CREATE_NEW fails with EEXIST when another process has put something under the name since the
  // removal, so a foreign file is not taken for the new one.
  return open(FileOperation::Create, name, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
}

std::optional<FileHandle> WindowsFileSystem::openExisting(const std::string& name) {
  directory_.check(FileOperation::OpenExisting, name);
  directory_.checkRegularOrMissing(FileOperation::OpenExisting, name);
  try {
    return open(FileOperation::OpenExisting, name, GENERIC_READ, OPEN_EXISTING);
  } catch (const std::system_error& error) {
    // A missing name passes the check above and shows here, and so does a file deleted between the
    // check and the open. Other failures go on to the caller.
    if (errnoOf(error) == ENOENT) return std::nullopt;
    throw;
  }
}

void WindowsFileSystem::close(FileHandle file) {
  // Called only for its EBADF on an unknown number: extract would return an empty node, and
  // mapped() must not be used on one.
  handleOf(FileOperation::Close, file);
  // The entry leaves the table before the handle is closed, so the number is gone even when the
  // close fails, and the node still holds the name for the error text.
  auto closing = open_.extract(file);
  if (!closing.mapped().handle.close()) {
    fail(FileOperation::Close, closing.mapped().name, lastErrno());
  }
}

// Reads, writes and statuses.

std::size_t WindowsFileSystem::readAt(FileHandle file, std::uint64_t offset,
                                      std::span<std::byte> out) {
  // A plain read is a scattered read with one piece; the span over the parameter lasts as long as
  // the call.
  return readScattered(file, offset, std::span(&out, 1));
}

std::size_t WindowsFileSystem::readScattered(FileHandle file, std::uint64_t offset,
                                             std::span<const std::span<std::byte>> pieces) {
  return readPieces(handleOf(FileOperation::Read, file), nameOf(FileOperation::Read, file), offset,
                    pieces);
}

void WindowsFileSystem::writeAt(FileHandle file, std::uint64_t offset,
                                std::span<const std::byte> data) {
  writeWhole(handleOf(FileOperation::Write, file), nameOf(FileOperation::Write, file), offset,
             data);
}

void WindowsFileSystem::appendTo(FileHandle file, std::span<const std::byte> data) {
  appendWhole(handleOf(FileOperation::Write, file), nameOf(FileOperation::Write, file), data);
}

std::uint64_t WindowsFileSystem::size(FileHandle file) {
  return lengthOf(handleOf(FileOperation::Size, file), nameOf(FileOperation::Size, file));
}

std::optional<DataRange> WindowsFileSystem::nextData(FileHandle file, std::uint64_t offset) {
  const std::uint64_t length =
      lengthOf(handleOf(FileOperation::FindData, file), nameOf(FileOperation::FindData, file),
               FileOperation::FindData);
  // With a length of 100, offset 40 gives DataRange{40, 100}, and offset 100 or beyond gives none,
  // as an empty file does at offset 0.
  if (offset >= length) return std::nullopt;
  return DataRange{offset, length};
}

void WindowsFileSystem::setLength(FileHandle file, std::uint64_t length) {
  setLengthOf(handleOf(FileOperation::SetLength, file), nameOf(FileOperation::SetLength, file),
              length);
}

FileStatus WindowsFileSystem::status(FileHandle file) {
  const HANDLE handle = handleOf(FileOperation::Status, file);
  FileStatus result;
  if (const int error = statusOfHandle(handle, result); error != 0) {
    fail(FileOperation::Status, nameOf(FileOperation::Status, file), error);
  }
  return result;
}

std::optional<FileStatus> WindowsFileSystem::statusOf(const std::string& name) {
  directory_.check(FileOperation::Status, name);
  // Answered without opening anything, since a device name is taken for a device whatever the
  // directory holds. Only the kind is set; the other fields keep their defaults.
  if (namesADevice(name)) {
    FileStatus device;
    device.kind = EntryKind::Other;
    return device;
  }
  // Opened for its attributes only, a directory and a reparse point too.
  const UniqueHandle handle = directory_.openEntry(name, FILE_READ_ATTRIBUTES);
  if (!handle) {
    // The error is read at once, before another call can replace it. ENOENT is an answer here, not
    // a failure.
    const int error = lastErrno();
    if (error == ENOENT) return std::nullopt;
    fail(FileOperation::Status, name, error);
  }
  FileStatus result;
  if (const int error = statusOfHandle(handle.get(), result); error != 0) {
    fail(FileOperation::Status, name, error);
  }
  return result;
}

void WindowsFileSystem::setMode(FileHandle file, unsigned mode) {
  // Only the owner's write bit 0200 counts: 0444 makes the file read-only, while 0644 and 0600
  // both clear the attribute.
  setReadOnly(handleOf(FileOperation::ChangeMode, file), nameOf(FileOperation::ChangeMode, file),
              (mode & 0200U) == 0);
}

void WindowsFileSystem::setOwner(FileHandle file, std::uint32_t owner, std::uint32_t group) {
  // Looking up the name first makes an unknown handle fail with EBADF even when owner and group
  // are 0 and nothing is left to do.
  const std::string& name = nameOf(FileOperation::ChangeOwner, file);
  if (owner != 0 || group != 0) fail(FileOperation::ChangeOwner, name, EOPNOTSUPP);
}

void WindowsFileSystem::sync(FileHandle file) {
  flushFile(handleOf(FileOperation::Sync, file), nameOf(FileOperation::Sync, file));
}

void WindowsFileSystem::willReadWhole(FileHandle /*file*/) {}

bool WindowsFileSystem::keepsFileIdentities() noexcept { return directory_.keepsFileIdentities(); }

// Names.

bool WindowsFileSystem::remove(const std::string& name) { return removeEntry(directory_, name); }

void WindowsFileSystem::replace(const std::string& from, const std::string& to) {
  replaceEntry(directory_, from, to);
}

int WindowsFileSystem::replaceRefusal(const std::string& name) noexcept {
  return replaceRefusalOf(directory_, name);
}

void WindowsFileSystem::link(const std::string& from, const std::string& to) {
  linkEntry(directory_, from, to);
}

void WindowsFileSystem::syncDirectory() { flushDirectory(directory_); }

int WindowsFileSystem::writeRefusal(const std::string& name) noexcept {
  return writeRefusalOf(directory_, name);
}

DirectoryRights WindowsFileSystem::directoryRights() noexcept {
  return directoryRightsOf(directory_);
}

unsigned WindowsFileSystem::modeOfNewFile(unsigned /*requested*/) noexcept {
  // A new file has no read-only attribute: 0666, as every status of one.
  return 0666;
}

int WindowsFileSystem::removalRefusal(const std::string& name) noexcept {
  return removalRefusalOf(directory_, name);
}

OwnerRights WindowsFileSystem::ownerRights() noexcept {
  // Every status carries owner 0, the user's as the run sees it; no other
  // owner can be given (EOPNOTSUPP), and the read-only attribute of any file
  // the user may open can be set.
  return OwnerRights{0, false, true};
}

std::optional<std::string> WindowsFileSystem::nameInOtherCase(const std::string& name) noexcept {
  return nameInOtherCaseOf(directory_, name);
}

// The lock.

std::optional<FileHandle> WindowsFileSystem::openLockFile(const std::string& name) {
  // None means that the lock file does not exist. The handle is enrolled like any other, so
  // tryLock and close work on it by number.
  std::optional<UniqueHandle> opened = openExistingLockFile(directory_, name);
  if (!opened) return std::nullopt;
  return enroll(std::move(*opened), name);
}

LockTry WindowsFileSystem::tryLock(FileHandle file) {
  return lockedAtOnce(handleOf(FileOperation::Lock, file), nameOf(FileOperation::Lock, file))
             ? LockTry::Taken
             : LockTry::Held;
}

FileHandle WindowsFileSystem::publishLockFile(const std::string& name, const std::string& draftName,
                                              const std::string& guardName, bool replace) {
  // The helper returns the file already locked, and enrolling moves the handle without closing it,
  // so the lock is kept until close or the end of this object.
  return enroll(publishNewLockFile(directory_, name, draftName, guardName, replace), name);
}

LockFileJudgement WindowsFileSystem::judgeLockFile(const std::string& lockName,
                                                   const FileStatus& lock,
                                                   const std::string& guardName) noexcept {
  return judgeFoundLockFile(directory_, lockName, lock, guardName);
}

// Owners and access.

void WindowsFileSystem::giveAttributesOf(FileHandle file, const std::string& fromName,
                                         const FileStatus& from) {
  // Read-only as the status says: the bits 0444, which a caller may have
  // given write bits the file under fromName lacks (the error log).
  giveCarriedOf(directory_, handleOf(FileOperation::Status, file),
                nameOf(FileOperation::Status, file), fromName, (from.mode & 0222U) == 0);
}

bool WindowsFileSystem::belongsWith(const std::string& name, const FileStatus& /*file*/,
                                    const std::string& databaseName,
                                    const FileStatus& /*database*/) noexcept {
  // The statuses are ignored because each carries owner 0 on Windows and could not tell two users
  // apart; the comparison works from the names instead.
  return belongsByOwnerAndDacl(directory_, name, databaseName);
}

}  // namespace cesort::platform

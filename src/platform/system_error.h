// The one error type of the platform layers: std::system_error with the errno
// value in the generic category, and a text of the form
// "failed to <verb> <name>: <reason>"; and the operation of the file system
// (FileOperation) an error is of, whose failure code the records layer gives.
// An operation made of several parts fails as the part that failed
// (PartFailure); one that fails after it made its name says so
// (AfterCreationFailure).
#pragma once

#include <string_view>
#include <system_error>
#include <utility>

namespace cesort::platform {

// What an operation of the file system is, for error texts and fault plans.
enum class FileOperation {
  Open,           // openOrCreate
  Create,         // createEmpty
  Read,           // readAt
  Write,          // writeAt
  Size,           // size
  Sync,           // sync
  Close,          // close
  Remove,         // remove
  Replace,        // replace
  SyncDirectory,  // syncDirectory
  OpenExisting,   // openExisting
  Status,         // status, statusOf
  ChangeMode,     // giveAttributesOf, publishLockFile: the bits given
  ChangeOwner,    // giveAttributesOf, publishLockFile: the owner given
  ChangeAccess,   // giveAttributesOf: the access ACL and extended attributes
  Lock,           // tryLock, publishLockFile
  Link,           // link
  ReadAhead,      // willReadWhole
  FindData,       // nextData
  SetLength,      // setLength
  List,           // nameInOtherCase; the last, as FileOperationCount counts on
};

// How many operations there are: FileOperation values run from 0 to this,
// exclusive.
inline constexpr int FileOperationCount = static_cast<int>(FileOperation::List) + 1;

// The verb used in error texts: "open", "read", ...
const char* operationName(FileOperation operation);

// The failure of one part of an operation made of several (giveAttributesOf,
// publishLockFile): the platform error, and which part failed, so that the
// failure carries that part's code (ChangeOwner, ChangeMode, ChangeAccess,
// Status).
class PartFailure : public std::system_error {
 public:
  PartFailure(FileOperation part, const std::system_error& error)
      : std::system_error(error), part_(part) {}
  FileOperation part() const noexcept { return part_; }

 private:
  FileOperation part_;
};

// Makes the call as the part of an operation: a platform error it throws
// becomes a PartFailure of that part.
template <typename Call>
decltype(auto) asPart(FileOperation part, Call&& call) {
  try {
    return std::forward<Call>(call)();
  } catch (const PartFailure&) {
    throw;
  } catch (const std::system_error& error) {
    throw PartFailure(part, error);
  }
}

// The failure of an operation that made a new name before a later part of
// it failed (the look at the file just created): the name stands, this
// call's own, its file closed, and is the caller's to remove.
class AfterCreationFailure : public std::system_error {
 public:
  explicit AfterCreationFailure(const std::system_error& error) : std::system_error(error) {}
};

// Makes the rest of an operation whose new name stands: a platform error it
// throws becomes an AfterCreationFailure.
template <typename Call>
decltype(auto) afterCreation(Call&& call) {
  try {
    return std::forward<Call>(call)();
  } catch (const AfterCreationFailure&) {
    throw;
  } catch (const std::system_error& error) {
    throw AfterCreationFailure(error);
  }
}

// The error of the operation verb on name that failed with errno value error.
std::system_error systemError(std::string_view verb, std::string_view name, int error);

// The errno value a platform error carries.
inline int errnoOf(const std::system_error& error) noexcept { return error.code().value(); }

}  // namespace cesort::platform

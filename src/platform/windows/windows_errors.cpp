/*
 * Translates Windows error codes into errno values and throws failures that carry them. Code that
 * has just seen a Windows call fail takes the value from lastErrno and either keeps it or hands it
 * to fail, which adds the operation and the name.
 */
#include "platform/windows/windows_errors.h"

#include <windows.h>

#include <cerrno>

namespace cesort::platform {

int errnoOfWindowsError(std::uint32_t error) noexcept {
  switch (error) {
    case ERROR_SUCCESS:
      return 0;
    // Callers read ENOENT as "nothing has the name": attributesOf, openExisting and statusOf
    // return none for it instead of throwing. A code added to this group is therefore no longer
    // reported as a failure there.
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
    case ERROR_DELETE_PENDING:
      return EACCES;
    case ERROR_PRIVILEGE_NOT_HELD:
      return EPERM;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK:
      return EINVAL;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_TOO_MANY_LINKS:
      return EMLINK;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return EOPNOTSUPP;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    default:
      return EIO;
  }
}

// Call this straight after the failed call, since a later Windows call may overwrite the thread's
// last error.
int lastErrno() noexcept { return errnoOfWindowsError(::GetLastError()); }

void fail(FileOperation operation, const std::string& name, int error) {
  throw systemError(operationName(operation), name, error);
}

}  // namespace cesort::platform

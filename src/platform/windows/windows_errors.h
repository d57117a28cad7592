// The errno value of a Windows error code, so that the core, which reasons
// in errno values, gives a failure on Windows the code it gives the same
// failure on POSIX.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_system.h"

namespace cesort::platform {

// ERROR_FILE_NOT_FOUND -> ENOENT, ERROR_ACCESS_DENIED and
// ERROR_SHARING_VIOLATION -> EACCES, ERROR_DISK_FULL -> ENOSPC,
// ERROR_WRITE_PROTECT -> EROFS, ...; EIO for a code without a counterpart.
int errnoOfWindowsError(std::uint32_t error) noexcept;

// The errno value of GetLastError().
int lastErrno() noexcept;

// Throws the failure of the operation on name with the errno value error
// (systemError, the text "failed to <verb> <name>: <reason>").
[[noreturn]] void fail(FileOperation operation, const std::string& name, int error);

}  // namespace cesort::platform

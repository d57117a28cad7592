// The file system of one real directory, as the build has it: POSIX calls
// (posix_file_system) or the Windows wide-character API
// (windows_file_system).
#pragma once

#include <memory>
#include <string>

#include "platform/file_system.h"

namespace cesort::platform {

// The file system of directory, a UTF-8 name. One that cannot be opened
// gives a file system whose every operation on a name fails with the
// reason.
std::unique_ptr<FileSystem> makeDirectoryFileSystem(const std::string& directory);

}  // namespace cesort::platform

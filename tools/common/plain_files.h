// The few plain file calls the companion programs make with descriptors, the
// same on POSIX and on Windows (the C runtime's io.h): files opened in binary
// mode, never as a controlling terminal, not inherited by children.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>

namespace cesort::tools {

#ifdef _WIN32
inline constexpr int ReadFlags = O_RDONLY | O_BINARY | O_NOINHERIT;
inline constexpr int WriteFlags = O_WRONLY | O_CREAT | O_TRUNC | O_BINARY | O_NOINHERIT;
// The C runtime sees no links, and opens nothing it would wait for.
inline constexpr int ReadNoFollowFlags = ReadFlags;
inline int makeDirectory(const char* path) { return ::mkdir(path); }
inline int lookAt(const char* path, struct stat& status) { return ::stat(path, &status); }
inline bool isSymbolicLink(const struct stat& /*status*/) { return false; }
inline ssize_t readSomeAt(int file, char* bytes, std::size_t count, std::uint64_t offset) {
  if (::_lseeki64(file, static_cast<__int64>(offset), SEEK_SET) < 0) return -1;
  return ::read(file, bytes, static_cast<unsigned>(std::min<std::size_t>(count, INT_MAX)));
}
#else
inline constexpr int ReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY;
inline constexpr int WriteFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY;
// Never through a link, and without waiting for a FIFO or a device put
// under the name since it was looked at.
inline constexpr int ReadNoFollowFlags = ReadFlags | O_NOFOLLOW | O_NONBLOCK;
inline int makeDirectory(const char* path) { return ::mkdir(path, 0777); }
// The status of the name itself, a link not followed.
inline int lookAt(const char* path, struct stat& status) { return ::lstat(path, &status); }
inline bool isSymbolicLink(const struct stat& status) { return S_ISLNK(status.st_mode); }
// One read of at most count bytes from offset.
inline ssize_t readSomeAt(int file, char* bytes, std::size_t count, std::uint64_t offset) {
  return ::pread(file, bytes, count, static_cast<off_t>(offset));
}
#endif

// One read or write of at most count bytes, as the system call returns it.
inline ssize_t readSome(int file, char* bytes, std::size_t count) {
  return ::read(file, bytes, static_cast<unsigned>(std::min<std::size_t>(count, INT_MAX)));
}
inline ssize_t writeSome(int file, const char* bytes, std::size_t count) {
  return ::write(file, bytes, static_cast<unsigned>(std::min<std::size_t>(count, INT_MAX)));
}

}  // namespace cesort::tools

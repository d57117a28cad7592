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

namespace cesort::tools {

#ifdef _WIN32
inline constexpr int ReadFlags = O_RDONLY | O_BINARY | O_NOINHERIT;
inline constexpr int WriteFlags = O_WRONLY | O_CREAT | O_TRUNC | O_BINARY | O_NOINHERIT;
inline int makeDirectory(const char* path) { return ::mkdir(path); }
#else
inline constexpr int ReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY;
inline constexpr int WriteFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY;
inline int makeDirectory(const char* path) { return ::mkdir(path, 0777); }
#endif

// One read or write of at most count bytes, as the system call returns it.
inline ssize_t readSome(int file, char* bytes, std::size_t count) {
  return ::read(file, bytes, static_cast<unsigned>(std::min<std::size_t>(count, INT_MAX)));
}
inline ssize_t writeSome(int file, const char* bytes, std::size_t count) {
  return ::write(file, bytes, static_cast<unsigned>(std::min<std::size_t>(count, INT_MAX)));
}

}  // namespace cesort::tools

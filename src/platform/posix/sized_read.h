// The bytes of a call that is first asked their size and then given room for
// them (fgetxattr, lgetxattr, flistxattr).
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>

namespace cesort::platform {

// Fills bytes (a std::string or a vector of bytes) with what get(into, size)
// gives: asked with no room for the size, then with room for it, and again
// from the start where the bytes grew between the two calls (ERANGE).
// Returns false where a call fails otherwise, errno saying why.
template <typename Bytes, typename Get>
bool readSized(Get get, Bytes& bytes) {
  for (;;) {
    const ssize_t size = get(nullptr, 0);
    if (size >= 0) {
      bytes.resize(static_cast<std::size_t>(size));
      const ssize_t got = size == 0 ? 0 : get(bytes.data(), bytes.size());
      if (got >= 0) {
        bytes.resize(static_cast<std::size_t>(got));
        return true;
      }
    }
    if (errno != ERANGE) return false;
  }
}

}  // namespace cesort::platform

// A Windows handle with one owner, which closes it when it goes, so that no
// road through the code (a throw among them) leaves a handle open and none
// is closed by hand. UniqueHandle holds what CloseHandle closes (files,
// directories, tokens); UniqueFindHandle a directory listing of
// FindFirstFileW, which FindClose closes. A close in the destructor that
// fails is not seen: close() says it where it matters.
#pragma once

#include <windows.h>

#include <utility>

namespace cesort::platform {

// The sharing every open of the layer grants other handles: reading,
// writing and deletion, as POSIX opens keep nothing from one another.
inline constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

template <BOOL(WINAPI* Close)(HANDLE)>
class OwnedHandle {
 public:
  OwnedHandle() noexcept = default;
  // Takes the handle over; INVALID_HANDLE_VALUE (a failed open) and null
  // are none.
  explicit OwnedHandle(HANDLE handle) noexcept : handle_(handle) {}
  ~OwnedHandle() { close(); }

  OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.release()) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = other.release();
    }
    return *this;
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;

  // Whether it holds a handle.
  explicit operator bool() const noexcept {
    return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE;
  }
  HANDLE get() const noexcept { return handle_; }

  // Closes it now and holds none afterwards, even when the close fails:
  // true when it closed (or held none), false with GetLastError() telling
  // why.
  bool close() noexcept {
    if (!*this) return true;
    return Close(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0;
  }

 private:
  HANDLE release() noexcept { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

using UniqueHandle = OwnedHandle<&::CloseHandle>;
using UniqueFindHandle = OwnedHandle<&::FindClose>;

}  // namespace cesort::platform

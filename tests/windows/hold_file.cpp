// Holds a file the way another process would, until told to let it go:
//   ce_sort_hold_file lock PATH READY   the whole file locked (LockFileEx)
//   ce_sort_hold_file open PATH READY   open, sharing reading and writing
//                                       but not its deletion or renaming
//   ce_sort_hold_file exclusive PATH READY  open, sharing nothing
// Once it holds the file it makes the file READY, then waits until READY is
// removed, and ends.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fputs("usage: ce_sort_hold_file lock|open|exclusive PATH READY\n", stderr);
    return 2;
  }
  const bool lock = std::wcscmp(argv[1], L"lock") == 0;
  const bool exclusive = std::wcscmp(argv[1], L"exclusive") == 0;
  const DWORD share = lock        ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
                      : exclusive ? 0
                                  : FILE_SHARE_READ | FILE_SHARE_WRITE;
  const HANDLE file =
      ::CreateFileW(argv[2], GENERIC_READ | GENERIC_WRITE, share, nullptr,
                    lock ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "cannot open the file: error %lu\n", ::GetLastError());
    return 1;
  }
  OVERLAPPED whole{};
  if (lock && ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) == 0) {
    std::fprintf(stderr, "cannot lock the file: error %lu\n", ::GetLastError());
    return 1;
  }
  const HANDLE ready = ::CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return 1;
  ::CloseHandle(ready);
  while (::GetFileAttributesW(argv[3]) != INVALID_FILE_ATTRIBUTES) ::Sleep(20);
  ::CloseHandle(file);
  return 0;
}

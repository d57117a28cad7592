// The real file system of the Windows build, as the file system contract
// test runs its cases on it: WindowsFileSystem on a fresh directory under
// the temporary directory, removed afterwards unless the test failed.
//
// Windows keeps a read-only attribute where POSIX keeps permission bits, so
// a mode seeded is kept as 0444 or 0666. Of the entries that are no regular
// file, a directory can always be made; a symbolic link only where the
// system makes one (not under Wine, whose CreateSymbolicLinkW answers TRUE
// and makes nothing); FIFOs, sockets and device nodes have no place in a
// Windows directory.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows/windows_file_system.h"
#include "platform/windows/windows_text.h"
#include "support/directory_entries.h"

namespace cesort::platform {

using RealFileSystem = WindowsFileSystem;

// A fresh directory for one test: made by the constructor, removed with its
// contents by the destructor unless the running test has failed.
class RealTempDirectory {
 public:
  RealTempDirectory() {
    static unsigned made = 0;
    wchar_t base[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH, base);
    for (;;) {
      path_ =
          std::filesystem::path(base) / ("ce-sort-test-" + std::to_string(::GetCurrentProcessId()) +
                                         "-" + std::to_string(++made));
      if (::CreateDirectoryW(path_.c_str(), nullptr) != 0) break;
      if (::GetLastError() != ERROR_ALREADY_EXISTS)
        throw std::runtime_error("cannot make " + path_.string());
    }
  }
  ~RealTempDirectory() {
    if (::testing::Test::HasFailure()) {
      std::cerr << "Kept the test's directory " << path_.string() << '\n';
      return;
    }
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  RealTempDirectory(const RealTempDirectory&) = delete;
  RealTempDirectory& operator=(const RealTempDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class RealBackend {
 public:
  static constexpr const char* Name = "Windows";
  // Names that differ only in letter case name one file.
  static constexpr bool TellsCasesApart = false;
  static constexpr bool KeepsPermissionBits = false;
  // Who may open a file is kept for each file (its security descriptor), on
  // NTFS and on the drive Wine makes of the temporary directory.
  static constexpr bool KeepsAccess = true;
  // A lock (LockFileEx) is held by one handle at a time.
  static constexpr bool LocksExclude = true;
  static unsigned expectedMode(unsigned mode) { return (mode & 0200U) != 0 ? 0666U : 0444U; }
  static std::vector<testing::StandIn> standIns() {
    std::vector<testing::StandIn> made = {testing::StandIn::Directory};
    if (symbolicLinksMade()) made.push_back(testing::StandIn::LinkToOutsideFile);
    return made;
  }

  // Windows has no default ACL of POSIX bits: a folder's inheritable entries
  // are no mask of a mode.
  bool giveDefaultAcl(unsigned /*bits*/) { return false; }

  // Windows keeps no user.* extended attributes (its alternate data streams
  // are no part of what a file carries here).
  bool giveUserAttribute(const std::string& /*name*/, const std::string& /*attribute*/,
                         const std::string& /*value*/) {
    return false;
  }
  std::map<std::string, std::string> userAttributes(const std::string& /*name*/) const {
    return {};
  }

  // Windows has no immutable attribute (a read-only file may be removed).
  std::optional<std::string> makeImmutable(const std::string& /*name*/, bool /*immutable*/) {
    return "Windows keeps no immutable attribute";
  }

  // Whether the system makes a symbolic link that is one (a reparse point).
  static bool symbolicLinksMade() {
    const RealTempDirectory directory;
    const std::wstring link = (directory.path() / "LINK").wstring();
    const std::wstring target = (directory.path() / "TARGET").wstring();
    if (::CreateSymbolicLinkW(link.c_str(), target.c_str(),
                              SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) == 0) {
      return false;
    }
    const DWORD attributes = ::GetFileAttributesW(link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  }

  // Whether a name removed while its file is open elsewhere goes at once
  // (the POSIX semantics of Windows 10), rather than with the file's last
  // handle (Wine).
  static bool removedNamesGoAtOnce() {
    const RealTempDirectory directory;
    WindowsFileSystem fileSystem(utf8Text(directory.path().wstring()));
    const FileHandle file = fileSystem.createEmpty("ONE.DAT");
    fileSystem.link("ONE.DAT", "TWO.DAT");
    fileSystem.remove("TWO.DAT");
    const bool gone = fileSystem.status(file).links == 1;
    fileSystem.close(file);
    return gone;
  }

  static std::vector<std::pair<std::string, int>> unopenableDirectories() {
    wchar_t program[MAX_PATH + 1] = {};
    ::GetModuleFileNameW(nullptr, program, MAX_PATH);
    wchar_t base[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH, base);
    return {{utf8Text(base) + "nonexistent-ce-sort\\ce-sort", ENOENT},
            {utf8Text(program), ENOTDIR}};
  }

  RealBackend() {
    const HANDLE outside =
        ::CreateFileW((outside_.path() / testing::OutsideFileName).c_str(), GENERIC_WRITE, 0,
                      nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (outside != INVALID_HANDLE_VALUE) ::CloseHandle(outside);
  }

  FileSystem& fileSystem() { return fileSystem_; }

  // The backend's own changes of owner and bits, which the core never
  // makes but through giveAttributesOf and publishLockFile.
  void setMode(FileHandle file, unsigned mode) { fileSystem_.setMode(file, mode); }
  void setOwner(FileHandle file, std::uint32_t owner, std::uint32_t group) {
    fileSystem_.setOwner(file, owner, group);
  }

  void seed(const std::string& name, const std::string& bytes, unsigned mode) {
    const std::wstring path = pathOf(name);
    const DWORD old = ::GetFileAttributesW(path.c_str());
    if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY) != 0) {
      ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot seed " + name);
    DWORD put = 0;
    const BOOL written =
        ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
    ::CloseHandle(file);
    if (written == 0 || put != bytes.size()) throw std::runtime_error("cannot write " + name);
    if ((mode & 0200U) == 0) ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
  }

  std::optional<std::string> contents(const std::string& name) const {
    const HANDLE file = ::CreateFileW(
        pathOf(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) != 0 && got > 0)
      bytes.append(buffer, got);
    ::CloseHandle(file);
    return bytes;
  }

  unsigned mode(const std::string& name) const {
    const DWORD attributes = ::GetFileAttributesW(pathOf(name).c_str());
    return attributes == INVALID_FILE_ATTRIBUTES
               ? 0U
               : expectedMode((attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444U : 0666U);
  }

  void seedStandIn(const std::string& name, testing::StandIn standIn) {
    const std::wstring path = pathOf(name);
    switch (standIn) {
      case testing::StandIn::Directory:
        ::CreateDirectoryW(path.c_str(), nullptr);
        {
          const HANDLE kept = ::CreateFileW((path + L"\\KEPT.DAT").c_str(), GENERIC_WRITE, 0,
                                            nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
          if (kept != INVALID_HANDLE_VALUE) ::CloseHandle(kept);
        }
        return;
      case testing::StandIn::LinkToOutsideFile:
        ::CreateSymbolicLinkW(path.c_str(), (outside_.path() / testing::OutsideFileName).c_str(),
                              SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
        return;
      default:
        throw std::runtime_error("no such entry can be made on Windows");
    }
  }

  char kind(const std::string& name) const {
    const DWORD attributes = ::GetFileAttributesW(pathOf(name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return '-';
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return 'l';
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return 'd';
    return 'f';
  }

  // The file the link points at is as it was.
  std::string outsideDifference() const {
    const std::wstring target = (outside_.path() / testing::OutsideFileName).wstring();
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    return attributes == INVALID_FILE_ATTRIBUTES ? "the outside file is gone" : "";
  }

 private:
  std::wstring pathOf(const std::string& name) const {
    return (directory_.path() / wideText(name)).wstring();
  }

  RealTempDirectory directory_;
  WindowsFileSystem fileSystem_{utf8Text(directory_.path().wstring())};
  RealTempDirectory outside_;
};

}  // namespace cesort::platform

// The real file system of the POSIX build, as the file system contract test
// runs its cases on it: PosixFileSystem on a fresh directory, which is
// removed afterwards unless the test failed. The build puts this folder on
// the include path of the POSIX unit tests; tests/support/windows holds the
// Windows one.
#pragma once

#include <sys/xattr.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/posix_file_system.h"
#include "support/directory_entries.h"
#include "support/kept_attributes.h"
#include "support/temp_directory.h"

namespace cesort::platform {

using RealFileSystem = PosixFileSystem;
using RealTempDirectory = testing::TempDirectory;

class RealBackend {
 public:
  static constexpr const char* Name = "Posix";
  // Owners and all twelve permission bits are kept.
  // Names that differ only in letter case are names of different files.
  static constexpr bool TellsCasesApart = true;
  static constexpr bool KeepsPermissionBits = true;
  // Who may open a file is kept for each file (its owner and bits).
  static constexpr bool KeepsAccess = true;
  // A lock (flock) is held by one open file at a time.
  static constexpr bool LocksExclude = true;
  static unsigned expectedMode(unsigned mode) { return mode; }
  static std::vector<testing::StandIn> standIns() { return testing::makeableStandIns(); }
  // An unlinked name is gone at once, while the file is open too.
  static bool removedNamesGoAtOnce() { return true; }

  // Directories no file system can be made for, and the errno value every
  // operation then fails with.
  static std::vector<std::pair<std::string, int>> unopenableDirectories() {
    return {{"/nonexistent/ce-sort", ENOENT}, {"/dev/null", ENOTDIR}};
  }

  FileSystem& fileSystem() { return fileSystem_; }

  // The backend's own changes of owner and bits, which the core never
  // makes but through giveAttributesOf and publishLockFile.
  void setMode(FileHandle file, unsigned mode) { fileSystem_.setMode(file, mode); }
  void setOwner(FileHandle file, std::uint32_t owner, std::uint32_t group) {
    fileSystem_.setOwner(file, owner, group);
  }

  // Gives the directory a default ACL of the owner's, the owning group's
  // and the others' entries of bits (0770: rwx, rwx, none); false where the
  // file system keeps no ACLs.
  bool giveDefaultAcl(unsigned bits) {
    // The kernel's form: version 2, then a 16-bit tag, 16-bit permissions
    // and a 32-bit id (none for these entries) each, little-endian.
    std::vector<unsigned char> acl = {2, 0, 0, 0};
    const auto entry = [&](unsigned tag, unsigned permissions) {
      const std::array<unsigned char, 8> bytes = {static_cast<unsigned char>(tag),
                                                  0,
                                                  static_cast<unsigned char>(permissions),
                                                  0,
                                                  0xff,
                                                  0xff,
                                                  0xff,
                                                  0xff};
      acl.insert(acl.end(), bytes.begin(), bytes.end());
    };
    entry(0x01, bits >> 6 & 07U);
    entry(0x04, bits >> 3 & 07U);
    entry(0x20, bits & 07U);
    return ::setxattr(directory_.path().c_str(), "system.posix_acl_default", acl.data(), acl.size(),
                      0) == 0;
  }

  // A file left immutable by a failed case would keep the directory from
  // being removed.
  ~RealBackend() { testing::clearKeptAttributesUnder(directory_.path()); }
  RealBackend() = default;
  RealBackend(const RealBackend&) = delete;
  RealBackend& operator=(const RealBackend&) = delete;

  // Sets or clears the file's immutable attribute (chattr +i); why it
  // cannot be, where it cannot (not root, tmpfs, overlayfs).
  std::optional<std::string> makeImmutable(const std::string& name, bool immutable) {
    if (immutable) {
      if (std::optional<std::string> why = testing::keptAttributesUnavailable(directory_.path())) {
        return why;
      }
    }
    const int error = testing::setKeptAttribute(directory_.path() / name,
                                                testing::KeptAttribute::Immutable, immutable);
    if (error == 0) return std::nullopt;
    return "chattr of " + name + " failed: " + std::to_string(error);
  }

  void seed(const std::string& name, const std::string& bytes, unsigned mode) {
    directory_.write(name, bytes, mode);
  }

  // Gives the file a user.* extended attribute; false where the file
  // system keeps none. And the file's user.* attributes, name -> value.
  bool giveUserAttribute(const std::string& name, const std::string& attribute,
                         const std::string& value) {
    return ::setxattr((directory_.path() / name).c_str(), attribute.c_str(), value.data(),
                      value.size(), 0) == 0;
  }
  std::map<std::string, std::string> userAttributes(const std::string& name) const {
    const std::string path = (directory_.path() / name).string();
    std::map<std::string, std::string> attributes;
    std::string names(4096, '\0');
    const ssize_t length = ::listxattr(path.c_str(), names.data(), names.size());
    for (std::size_t at = 0; length > 0 && at < static_cast<std::size_t>(length);) {
      const std::string attribute(names.data() + at);
      at += attribute.size() + 1;
      if (attribute.rfind("user.", 0) != 0) continue;
      std::string value(4096, '\0');
      const ssize_t got = ::getxattr(path.c_str(), attribute.c_str(), value.data(), value.size());
      value.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
      attributes[attribute] = value;
    }
    return attributes;
  }

  std::optional<std::string> contents(const std::string& name) const {
    return directory_.read(name);
  }

  unsigned mode(const std::string& name) const { return directory_.mode(name); }

  void seedStandIn(const std::string& name, testing::StandIn standIn) {
    testing::makeStandIn(directory_.path() / name, standIn, outside_.path());
  }

  // 'f', 'l', 'd', 'p', 's' or 'c' for what stands under name, '-' for nothing.
  char kind(const std::string& name) const {
    const testing::TreeImage image = testing::readTree(directory_.path());
    const auto found = image.find(name);
    return found == image.end() ? '-' : found->second.kind;
  }

  // Whether everything outside the directory is as it was: the file the
  // links point at, and no file under the name a dangling link names.
  std::string outsideDifference() const {
    return testing::describeTreeDifference(outsideBefore_, testing::readTree(outside_.path()));
  }

 private:
  testing::TempDirectory directory_;
  PosixFileSystem fileSystem_{directory_.path().string()};
  testing::TempDirectory outside_;
  testing::TreeImage outsideBefore_ = [this] {
    outside_.write(testing::OutsideFileName, "outside, never to be touched", 0600);
    return testing::readTree(outside_.path());
  }();
};

}  // namespace cesort::platform

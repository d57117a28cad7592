// The file system of one real directory, on POSIX calls.
//
// The directory is opened once, when the object is made, and every name is
// resolved against that descriptor with the *at() calls, so a later change of
// the working directory does not move the files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>

#include "platform/file_system.h"

namespace cesort::platform {

class PosixFileSystem final : public FileSystem {
 public:
  // Opens directory. When it cannot be opened, every operation on a name
  // fails with the reason, so a run on it fails at its first open and ends
  // the way every failed run ends.
  explicit PosixFileSystem(std::string directory = ".");

  // Closes the directory and any handle still open.
  ~PosixFileSystem() override;

  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;

  FileHandle openOrCreate(const std::string& name) override;
  FileHandle createEmpty(const std::string& name) override;
  std::optional<FileHandle> openExisting(const std::string& name) override;
  std::size_t readAt(FileHandle file, std::uint64_t offset, std::span<std::byte> out) override;
  void writeAt(FileHandle file, std::uint64_t offset, std::span<const std::byte> data) override;
  std::uint64_t size(FileHandle file) override;
  FileStatus status(FileHandle file) override;
  std::optional<FileStatus> statusOf(const std::string& name) override;
  void setMode(FileHandle file, unsigned mode) override;
  void setOwner(FileHandle file, std::uint32_t owner, std::uint32_t group) override;
  bool lockDirectory(std::chrono::milliseconds wait) override;
  bool lockFile(FileHandle file, std::chrono::milliseconds wait) override;
  void sync(FileHandle file) override;
  void close(FileHandle file) override;
  bool remove(const std::string& name) override;
  void replace(const std::string& from, const std::string& to) override;
  void syncDirectory() override;
  std::size_t readScattered(FileHandle file, std::uint64_t offset,
                            std::span<const std::span<std::byte>> pieces) override;

 private:
  FileHandle open(FileOperation operation, const std::string& name, int flags);
  void checkDirectory(FileOperation operation, const std::string& name) const;

  // The name the handle was opened under; throws SystemError (EBADF) for a
  // handle this file system did not hand out or has closed.
  const std::string& nameOf(FileOperation operation, FileHandle file) const;

  std::string directoryName_;
  int directory_;
  int directoryError_;
  std::unordered_map<FileHandle, std::string> names_;
};

}  // namespace cesort::platform

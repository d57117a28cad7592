// What the file system says of a file: its handle while open, and its
// status, with what kind of entry stands under a name.
#pragma once

#include <cstdint>

namespace cesort::platform {

// A handle to an open file, valid from the open until close.
using FileHandle = int;

// What stands under a name: a regular file, the only kind the run uses; a
// symbolic link, dangling or not (on Windows any reparse point); a
// directory; or anything else (a FIFO, a device, a socket). Each is refused
// by the operations that open a file with its own errno value: ELOOP,
// EISDIR, EINVAL.
enum class EntryKind { Regular, Link, Directory, Other };

// What identifies a file and its present state: which file it is (device and
// inode), its length, when its data and its attributes last changed, when it
// was made, its permission bits, its owner, how many names it has and what
// kind of entry it is. Two looks at one name that give equal statuses saw
// the same, unchanged file.
struct FileStatus {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedNanoseconds = 0;
  std::int64_t changedNanoseconds = 0;
  // When the file was made (its birth), which a file keeps for its life and a
  // new file that reuses a freed inode number does not share; 0 where the
  // file system does not say.
  std::int64_t bornNanoseconds = 0;
  unsigned mode = 0;  // permission bits, 07777
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  // What it is (a status of a name may be of a link, a directory or anything
  // else), and how many names it has.
  EntryKind kind = EntryKind::Regular;
  std::uint64_t links = 1;

  bool regular() const noexcept { return kind == EntryKind::Regular; }
  bool operator==(const FileStatus&) const = default;
};

// Whether two statuses are of one file: the same device and inode.
constexpr bool sameFile(const FileStatus& a, const FileStatus& b) noexcept {
  return a.device == b.device && a.inode == b.inode;
}

}  // namespace cesort::platform

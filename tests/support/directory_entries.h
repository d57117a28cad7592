// Entries of every kind on the real file system, and images of whole trees of
// them, for tests of what a program does with names that are no regular file.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace cesort::testing {

// What may stand under a name in place of a regular file.
enum class StandIn {
  LinkToOutsideFile,  // a symbolic link to a file outside the directory
  DanglingLink,       // a symbolic link to a name outside that does not exist
  LinkToDevZero,      // a symbolic link to /dev/zero
  Fifo,
  Socket,           // a bound Unix domain socket
  CharacterDevice,  // a node of /dev/null's device; made by root only
  Directory,        // holding a file of its own, KEPT.DAT
};

// "LinkToOutsideFile", ... for test names; the same on every system.
inline std::string standInName(StandIn standIn) {
  switch (standIn) {
    case StandIn::LinkToOutsideFile:
      return "LinkToOutsideFile";
    case StandIn::DanglingLink:
      return "DanglingLink";
    case StandIn::LinkToDevZero:
      return "LinkToDevZero";
    case StandIn::Fifo:
      return "Fifo";
    case StandIn::Socket:
      return "Socket";
    case StandIn::CharacterDevice:
      return "CharacterDevice";
    case StandIn::Directory:
      return "Directory";
  }
  return "Unknown";
}

// Every stand-in this process can make: all of them as root, all but the
// device otherwise.
std::vector<StandIn> makeableStandIns();

// The names in the outside directory that the links point at: the file
// (made by the caller) and the name that must never come to exist.
inline constexpr const char* OutsideFileName = "TARGET.DAT";
inline constexpr const char* OutsideAbsentName = "ABSENT.DAT";

// Makes the stand-in at path; links point into outside. Throws
// std::runtime_error when it cannot be made.
void makeStandIn(const std::filesystem::path& path, StandIn standIn,
                 const std::filesystem::path& outside);

// One entry of a tree as lstat and a read see it.
struct EntryImage {
  char kind = '?';      // 'f' file, 'l' link, 'd' directory, 'p' FIFO, 's' socket, 'c' device
  unsigned mode = 0;    // permission, set-id and sticky bits
  std::string content;  // a file's bytes, a link's target
  bool operator==(const EntryImage&) const = default;
};

// Path relative to the root -> entry, every entry below the root, links not
// followed.
using TreeImage = std::map<std::string, EntryImage>;

TreeImage readTree(const std::filesystem::path& root);

// Empty when the images are equal; otherwise one line per entry that is
// missing, extra or different. An empty lock file CE-SORT.LCK that the
// expectation does not name, with read and write bits at most, is no
// difference: the first run that takes the lock makes it and every run keeps
// it, and the tests of the lock say where it must and must not be.
std::string describeTreeDifference(const TreeImage& expected, const TreeImage& actual);

}  // namespace cesort::testing

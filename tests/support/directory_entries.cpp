/*
 * Puts things other than a plain file at a path, and records a whole tree so that a test can show
 * what changed in it. readTree takes the kind and permission bits of each entry, with the bytes of
 * files and the targets of links, keyed by relative path; describeTreeDifference compares two such
 * images. A failing system call ends in an exception carrying the errno text.
 */
#include "support/directory_entries.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace cesort::testing {
namespace {

namespace fs = std::filesystem;

// Takes errno first, because building the strings may change it; callers must let no other call
// come between the failure and this one, or restore errno.
[[noreturn]] void fail(const std::string& what, const fs::path& path) {
  const int error = errno;
  throw std::runtime_error(what + " " + path.string() + ": " +
                           std::generic_category().message(error));
}

void makeSocket(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = path.string();
  // The name must fit with its terminating zero, so one exactly as long as sun_path is already too
  // long.
  if (name.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    fail("cannot bind a socket at", path);
  }
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) fail("cannot make a socket for", path);
  const int bound = ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // close may overwrite errno, so the value left by bind is kept across it for fail.
  const int error = errno;
  ::close(socket);
  errno = error;
  if (bound != 0) fail("cannot bind a socket at", path);
}

char kindOf(mode_t mode) {
  if (S_ISREG(mode)) return 'f';
  if (S_ISLNK(mode)) return 'l';
  if (S_ISDIR(mode)) return 'd';
  if (S_ISFIFO(mode)) return 'p';
  if (S_ISSOCK(mode)) return 's';
  if (S_ISCHR(mode)) return 'c';
  if (S_ISBLK(mode)) return 'b';
  return '?';
}

std::string describe(const EntryImage& entry) {
  std::ostringstream text;
  text << entry.kind << " mode " << std::oct << entry.mode << std::dec;
  if (entry.kind == 'l') text << " -> " << entry.content;
  if (entry.kind == 'f') text << ", " << entry.content.size() << " bytes";
  return text.str();
}

}  // namespace

std::vector<StandIn> makeableStandIns() {
  std::vector<StandIn> result = {StandIn::LinkToOutsideFile,
                                 StandIn::DanglingLink,
                                 StandIn::LinkToDevZero,
                                 StandIn::Fifo,
                                 StandIn::Socket,
                                 StandIn::Directory};
  // Making a device node needs privileges on Linux, so other users get the list without it.
  if (::geteuid() == 0) result.push_back(StandIn::CharacterDevice);
  return result;
}

// The links are made without looking at their targets, and a relative outside would be resolved
// from the link's own directory, so pass an absolute path.
void makeStandIn(const fs::path& path, StandIn standIn, const fs::path& outside) {
  switch (standIn) {
    case StandIn::LinkToOutsideFile:
      if (::symlink((outside / OutsideFileName).c_str(), path.c_str()) != 0) {
        fail("cannot link", path);
      }
      return;
    case StandIn::DanglingLink:
      if (::symlink((outside / OutsideAbsentName).c_str(), path.c_str()) != 0) {
        fail("cannot link", path);
      }
      return;
    case StandIn::LinkToDevZero:
      if (::symlink("/dev/zero", path.c_str()) != 0) fail("cannot link", path);
      return;
    case StandIn::Fifo:
      if (::mkfifo(path.c_str(), 0644) != 0) fail("cannot make a FIFO at", path);
      return;
    case StandIn::Socket:
      makeSocket(path);
      return;
    case StandIn::CharacterDevice:
      if (::mknod(path.c_str(), S_IFCHR | 0644, makedev(1, 3)) != 0) {
        fail("cannot make a device at", path);
      }
      return;
    case StandIn::Directory: {
      if (::mkdir(path.c_str(), 0755) != 0) fail("cannot make the directory", path);
      // With a file inside, the directory cannot be removed by rmdir or replaced by a rename.
      std::ofstream kept(path / "KEPT.DAT", std::ios::binary);
      kept << "kept in the directory";
      if (!kept) fail("cannot write into", path);
      return;
    }
  }
}

TreeImage readTree(const fs::path& root) {
  TreeImage image;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    struct stat status {};
    // lstat describes a link itself, so a link to /dev/zero is recorded by its target and never
    // opened.
    if (::lstat(entry.path().c_str(), &status) != 0) fail("cannot stat", entry.path());
    EntryImage item;
    item.kind = kindOf(status.st_mode);
    item.mode = static_cast<unsigned>(status.st_mode) & 07777U;
    if (item.kind == 'l') {
      item.content = fs::read_symlink(entry.path()).string();
    } else if (item.kind == 'f') {
      std::ifstream file(entry.path(), std::ios::binary);
      if (!file) fail("cannot read", entry.path());
      std::ostringstream bytes;
      // Inserting an empty buffer would set the failbit of bytes, so an empty file simply keeps
      // empty content.
      if (status.st_size > 0) bytes << file.rdbuf();
      item.content = std::move(bytes).str();
    }
    image.emplace(entry.path().lexically_relative(root).string(), std::move(item));
  }
  return image;
}

std::string describeTreeDifference(const TreeImage& expected, const TreeImage& actual) {
  std::string text;
  for (const auto& [name, entry] : expected) {
    const auto found = actual.find(name);
    if (found == actual.end()) {
      text += name + ": missing, expected " + describe(entry) + "\n";
    } else if (!(found->second == entry)) {
      text += name + ": " + describe(found->second) + ", expected " + describe(entry);
      // describe gives only the size, so two files of equal length and mode would otherwise look
      // the same in the message.
      if (entry.kind == 'f' && found->second.kind == 'f' &&
          entry.content != found->second.content) {
        text += ", other bytes";
      }
      text += "\n";
    }
  }
  for (const auto& [name, entry] : actual) {
    if (expected.contains(name)) continue;
    // An extra empty lock file is passed over if it has no bits beyond 0666: mode 0644 passes,
    // 0755 is reported. Where expected names it, the loop above compares it in full.
    const bool keptLock = name.ends_with("CE-SORT.LCK") && entry.kind == 'f' &&
                          entry.content.empty() && (entry.mode & ~0666U) == 0;
    if (!keptLock) text += name + ": extra " + describe(entry) + "\n";
  }
  return text;
}

}  // namespace cesort::testing

// The POSIX file system's answers to the questions of rights, owners and
// access (FileAccess): the kernel's own, asked as the effective user
// (faccessat with AT_EACCESS, capget, the umask, the directory's default
// ACL), and what a work file takes of the file it stands for: owner, group,
// bits, access ACL and user.* attributes (carried_attributes.h).
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/carried_attributes.h"
#include "platform/permission_bits.h"
#include "platform/posix/posix_access.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/sized_read.h"
#include "platform/system_error.h"

namespace cesort::platform {

namespace {

[[noreturn]] void fail(FileOperation operation, const std::string& name, int error) {
  throw systemError(operationName(operation), name, error);
}

// Whether the process has capability in its effective set, asked of the
// kernel itself (capget); no when it cannot tell.
bool hasCapability(unsigned capability) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> sets{};
  if (::syscall(SYS_capget, &header, sets.data()) != 0) return false;
  return ((sets[capability / 32].effective >> (capability % 32)) & 1U) != 0;
}

// The process's umask, read by setting it and setting it back: the program
// runs in one thread, so nothing is created between the two.
unsigned currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<unsigned>(mask);
}

// The permission bits the directory's default ACL leaves a new file, as the
// kernel masks the mode a creation asks for by it: the owner's entry, the
// mask's (or else the owning group's) and the others'. None when the
// directory has no default ACL, or it cannot be read or understood. The
// directory is asked through its descriptor, or, for one opened for looking
// names up only, through the descriptor's name in /proc.
std::optional<unsigned> defaultAclBits(int directory) {
  constexpr const char* Attribute = "system.posix_acl_default";
  const std::string byName = "/proc/self/fd/" + std::to_string(directory);
  const auto read = [&](void* into, std::size_t size) {
    ssize_t got = ::fgetxattr(directory, Attribute, into, size);
    if (got < 0 && errno == EBADF) got = ::getxattr(byName.c_str(), Attribute, into, size);
    return got;
  };
  const ssize_t size = read(nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
  const ssize_t got = read(bytes.data(), bytes.size());
  // A header of its version (2), then entries of a 16-bit tag, 16-bit
  // permissions and a 32-bit id, little-endian.
  constexpr std::size_t HeaderBytes = 4;
  constexpr std::size_t EntryBytes = 8;
  if (got < static_cast<ssize_t>(HeaderBytes)) return std::nullopt;
  const auto word = [&](std::size_t at) {
    return static_cast<unsigned>(bytes[at]) | static_cast<unsigned>(bytes[at + 1]) << 8;
  };
  if (word(0) != 2 || word(2) != 0 || (static_cast<std::size_t>(got) - HeaderBytes) % EntryBytes) {
    return std::nullopt;
  }
  constexpr unsigned UserObject = 0x01;
  constexpr unsigned GroupObject = 0x04;
  constexpr unsigned Mask = 0x10;
  constexpr unsigned Other = 0x20;
  std::optional<unsigned> owner, group, mask, others;
  for (std::size_t at = HeaderBytes; at < static_cast<std::size_t>(got); at += EntryBytes) {
    const unsigned bits = word(at + 2) & 07U;
    switch (word(at)) {
      case UserObject:
        owner = bits;
        break;
      case GroupObject:
        group = bits;
        break;
      case Mask:
        mask = bits;
        break;
      case Other:
        others = bits;
        break;
      default:
        break;
    }
  }
  if (!owner || !group || !others) return std::nullopt;
  return *owner << 6 | mask.value_or(*group) << 3 | *others;
}

// The names of the extended attributes of the open file fd, of every
// namespace; a failure is of verb on name.
std::vector<std::string> attributeNames(int fd, const char* verb, const std::string& name) {
  std::vector<char> list;
  const auto get = [fd](char* into, std::size_t size) { return ::flistxattr(fd, into, size); };
  if (!readSized(get, list)) throw systemError(verb, name, errno);
  // Names one after another, each ending in a zero byte.
  std::vector<std::string> names;
  for (std::size_t at = 0; at < list.size();) {
    std::string attribute(list.data() + at);
    at += attribute.size() + 1;
    names.push_back(std::move(attribute));
  }
  return names;
}

// The value of the extended attribute of the open file fd, bytes as they
// are; a failure (ENODATA: none of that name) is of verb on name.
std::string attributeValue(int fd, const std::string& attribute, const char* verb,
                           const std::string& name) {
  std::string value;
  const auto get = [&](char* into, std::size_t size) {
    return ::fgetxattr(fd, attribute.c_str(), into, size);
  };
  if (!readSized(get, value)) throw systemError(verb, name, errno);
  return value;
}

}  // namespace

void PosixFileSystem::setMode(FileHandle file, unsigned mode) {
  const std::string& name = nameOf(FileOperation::ChangeMode, file);
  if (::fchmod(file, static_cast<mode_t>(mode & 07777U)) != 0) {
    fail(FileOperation::ChangeMode, name, errno);
  }
}

void PosixFileSystem::setOwner(FileHandle file, std::uint32_t owner, std::uint32_t group) {
  const std::string& name = nameOf(FileOperation::ChangeOwner, file);
  if (::fchown(file, owner, group) != 0) fail(FileOperation::ChangeOwner, name, errno);
}

OwnerAndBitsCalls PosixFileSystem::ownerAndBitsOf(FileHandle file) {
  return {[this, file] { return status(file); },
          [this, file](std::uint32_t owner, std::uint32_t group) { setOwner(file, owner, group); },
          [this, file](unsigned mode) { setMode(file, mode); }};
}

void PosixFileSystem::giveAttributesOf(FileHandle file, const std::string& fromName,
                                       const FileStatus& from) {
  const std::string& name = nameOf(FileOperation::ChangeAccess, file);
  // The old file is read through a descriptor of its own, opened for
  // reading (user.* attributes are read with read access), its name never
  // followed; opened at the first call that needs it.
  UniqueDescriptor old;
  const auto oldFile = [&] {
    if (!old.valid()) {
      old.reset(::openat(directory_, fromName.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
      if (!old.valid()) throw systemError("read the access of", fromName, errno);
    }
    return old.get();
  };
  const auto descriptorOf = [&](AttributeSide side) {
    return side == AttributeSide::Old ? oldFile() : file;
  };
  const auto nameOfSide = [&](AttributeSide side) -> const std::string& {
    return side == AttributeSide::Old ? fromName : name;
  };
  const auto verbOf = [](AttributeSide side) {
    return side == AttributeSide::Old ? "read the access of"
                                      : operationName(FileOperation::ChangeAccess);
  };
  const AttributeCalls attributes{
      [&](AttributeSide side) {
        return attributeNames(descriptorOf(side), verbOf(side), nameOfSide(side));
      },
      [&](AttributeSide side, const std::string& attribute) {
        return attributeValue(descriptorOf(side), attribute, verbOf(side), nameOfSide(side));
      },
      [&](const std::string& attribute, const std::string& value) {
        if (::fsetxattr(file, attribute.c_str(), value.data(), value.size(), 0) != 0) {
          fail(FileOperation::ChangeAccess, name, errno);
        }
      },
      [&](const std::string& attribute) {
        if (::fremovexattr(file, attribute.c_str()) != 0 && errno != ENODATA) {
          fail(FileOperation::ChangeAccess, name, errno);
        }
      }};
  platform::giveCarriedAttributes(ownerAndBitsOf(file), attributes, from);
}

bool PosixFileSystem::belongsWith(const std::string& /*name*/, const FileStatus& file,
                                  const std::string& /*databaseName*/,
                                  const FileStatus& database) noexcept {
  return platform::belongsByOwnerAndBits(file, database, static_cast<std::uint32_t>(::geteuid()));
}

int PosixFileSystem::writeRefusal(const std::string& name) noexcept {
  if (directory_ < 0) return directoryError_;
  // As the effective user, as the opens are made; a file is asked about
  // itself, never what a link points at.
  const bool directory = name == ".";
  const int access = directory ? W_OK | X_OK : W_OK;
  const int flags = directory ? AT_EACCESS : AT_EACCESS | AT_SYMLINK_NOFOLLOW;
  return ::faccessat(directory_, name.c_str(), access, flags) == 0 ? 0 : errno;
}

DirectoryRights PosixFileSystem::directoryRights() noexcept {
  if (directory_ < 0) return DirectoryRights{false, false, false, directoryError_};
  // The directory itself, not a name in it: no search is needed to ask.
  const auto may = [&](int access) {
    return ::faccessat(directory_, "", access, AT_EACCESS | AT_EMPTY_PATH) == 0;
  };
  return DirectoryRights{may(R_OK), may(X_OK), may(W_OK), readError_};
}

unsigned PosixFileSystem::modeOfNewFile(unsigned requested) noexcept {
  try {
    if (directory_ >= 0) {
      if (const std::optional<unsigned> bits = defaultAclBits(directory_)) {
        return requested & *bits;
      }
    }
  } catch (...) {
    // No memory for the ACL: the umask's answer.
  }
  return requested & ~currentUmask() & 0777U;
}

int PosixFileSystem::removalRefusal(const std::string& name) noexcept {
  if (directory_ < 0) return directoryError_;
  if (::faccessat(directory_, "", W_OK | X_OK, AT_EACCESS | AT_EMPTY_PATH) != 0) return errno;
  struct stat directory {};
  if (::fstat(directory_, &directory) != 0) return errno;
  // The entry itself, never what a link points at: an immutable or
  // append-only file (chattr +i, +a) keeps its name from everyone, root
  // included.
  struct statx entry {};
  if (::statx(directory_, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_UID, &entry) != 0) {
    return errno == ENOENT ? 0 : errno;
  }
  constexpr std::uint64_t Kept = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
  if ((entry.stx_attributes & entry.stx_attributes_mask & Kept) != 0) return EPERM;
  if ((directory.st_mode & S_ISVTX) == 0) return 0;
  // Restricted deletion, as the kernel rules it: the entry's owner, the
  // directory's owner, or a process that may act for any owner.
  const uid_t user = ::geteuid();
  if (entry.stx_uid == user || directory.st_uid == user || hasCapability(CAP_FOWNER)) return 0;
  return EPERM;
}

OwnerRights PosixFileSystem::ownerRights() noexcept {
  // CAP_CHOWN as the lock file's access asks it (posix_access).
  return OwnerRights{static_cast<std::uint32_t>(::geteuid()), mayGiveAnyOwner(),
                     hasCapability(CAP_FOWNER)};
}

}  // namespace cesort::platform

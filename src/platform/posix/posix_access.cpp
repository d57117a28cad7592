#include "platform/posix/posix_access.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "platform/file_system.h"
#include "platform/posix/sized_read.h"

namespace cesort::platform {

namespace {

constexpr const char* AccessAclName = "system.posix_acl_access";
constexpr std::size_t HeaderBytes = 4;
constexpr std::size_t EntryBytes = 8;
constexpr std::uint32_t UndefinedId = 0xFFFFFFFFU;
constexpr unsigned Perms = 07;

bool keepsNoAcls(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// The answers of a file system that keeps no owners or permission bits (FAT
// through FUSE) to the calls that would change them: it is given none.
bool keepsNoOwners(int error) { return error == ENOSYS || error == EOPNOTSUPP; }

std::uint32_t littleEndian(const unsigned char* bytes, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t at = count; at-- > 0;) value = value << 8 | bytes[at];
  return value;
}

void putLittleEndian(std::vector<unsigned char>& bytes, std::uint32_t value, std::size_t count) {
  for (std::size_t at = 0; at < count; ++at) {
    bytes.push_back(static_cast<unsigned char>(value >> (8 * at)));
  }
}

[[noreturn]] void fail(FileOperation operation, std::string_view name, int error) {
  throw systemError(operationName(operation), name, error);
}

[[noreturn]] void failPart(FileOperation part, std::string_view name, int error) {
  throw PartFailure(part, systemError(operationName(part), name, error));
}

// The attribute's bytes; none where the file has no ACL or its file system
// keeps none.
// Get is fgetxattr of a descriptor or lgetxattr of a path, for the access
// ACL.
template <typename Get>
std::optional<std::vector<unsigned char>> aclBytes(Get get, std::string_view name) {
  std::vector<unsigned char> bytes;
  if (readSized(get, bytes)) return bytes;
  // ENOENT: a path through a /proc that is not there.
  if (errno == ENODATA || errno == ENOENT || keepsNoAcls(errno)) return std::nullopt;
  fail(FileOperation::Status, name, errno);
}

std::vector<unsigned char> encodedAcl(const PosixAccess& access) {
  std::vector<AclEntry> named = access.named;
  std::sort(named.begin(), named.end(), [](const AclEntry& a, const AclEntry& b) {
    return a.kind != b.kind ? a.kind == AclEntry::Kind::User : a.id < b.id;
  });
  std::vector<unsigned char> bytes;
  putLittleEndian(bytes, POSIX_ACL_XATTR_VERSION, 4);
  const auto entry = [&](unsigned tag, unsigned perm, std::uint32_t id) {
    putLittleEndian(bytes, tag, 2);
    putLittleEndian(bytes, perm & Perms, 2);
    putLittleEndian(bytes, id, 4);
  };
  entry(ACL_USER_OBJ, access.mode >> 6, UndefinedId);
  for (const AclEntry& user : named) {
    if (user.kind == AclEntry::Kind::User) entry(ACL_USER, user.perm, user.id);
  }
  entry(ACL_GROUP_OBJ, access.groupObject.value_or(0), UndefinedId);
  for (const AclEntry& group : named) {
    if (group.kind == AclEntry::Kind::Group) entry(ACL_GROUP, group.perm, group.id);
  }
  entry(ACL_MASK, access.mode >> 3, UndefinedId);
  entry(ACL_OTHER, access.mode, UndefinedId);
  return bytes;
}

// The user and group databases: the system's files, read directly.
constexpr const char* UserDatabase = "/etc/passwd";
constexpr const char* GroupDatabase = "/etc/group";

// Whether an entry of that name is a line of the old compat syntax
// ("+name", "-name", which bring in entries of other sources), no entry.
bool compatLine(const char* name) { return name[0] == '+' || name[0] == '-'; }

// Reads the entries of the database file in turn, each with fgetpwent_r or
// fgetgrent_r (read), until found says it is the one; false where none is
// or the file cannot be read. An entry longer than the buffer is read again
// into one twice as long (the call leaves the file at its start).
template <typename Entry, typename Read, typename Found>
bool findEntry(const char* database, Read read, Found found) {
  struct Close {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  const std::unique_ptr<std::FILE, Close> file(std::fopen(database, "re"));
  if (!file) return false;
  std::vector<char> buffer(4096);
  constexpr std::size_t LargestBuffer = 1 << 20;
  for (;;) {
    Entry entry{};
    Entry* got = nullptr;
    const int error = read(file.get(), &entry, buffer.data(), buffer.size(), &got);
    if (error == ERANGE && buffer.size() < LargestBuffer) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || got == nullptr) return false;
    if (found(entry)) return true;
  }
}

// The user database's entry of uid: its name and primary group; none where
// it knows no such user or cannot be read.
struct UserEntry {
  std::string name;
  gid_t group;
};

std::optional<UserEntry> userEntry(std::uint32_t uid) {
  std::optional<UserEntry> user;
  findEntry<passwd>(UserDatabase, ::fgetpwent_r, [&](const passwd& entry) {
    if (entry.pw_uid != uid || compatLine(entry.pw_name)) return false;
    user = UserEntry{entry.pw_name, entry.pw_gid};
    return true;
  });
  return user;
}

bool holdsGroup(gid_t group) {
  if (::getegid() == group) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  if (got < 0) return false;
  groups.resize(static_cast<std::size_t>(got));
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

}  // namespace

namespace {

// The access of a file of that status whose ACL's bytes are bytes.
PosixAccess accessFrom(const struct stat& status,
                       const std::optional<std::vector<unsigned char>>& bytes,
                       std::string_view name) {
  PosixAccess access;
  access.owner = status.st_uid;
  access.group = status.st_gid;
  access.mode = static_cast<unsigned>(status.st_mode) & 07777U;
  if (!bytes) return access;
  if (bytes->size() < HeaderBytes || (bytes->size() - HeaderBytes) % EntryBytes != 0 ||
      littleEndian(bytes->data(), 4) != POSIX_ACL_XATTR_VERSION) {
    fail(FileOperation::Status, name, EINVAL);
  }
  std::optional<unsigned> groupObject;
  bool masked = false;
  for (std::size_t at = HeaderBytes; at < bytes->size(); at += EntryBytes) {
    const unsigned char* entry = bytes->data() + at;
    const std::uint32_t tag = littleEndian(entry, 2);
    const unsigned perm = littleEndian(entry + 2, 2) & Perms;
    const std::uint32_t id = littleEndian(entry + 4, 4);
    switch (tag) {
      case ACL_USER:
        access.named.push_back({AclEntry::Kind::User, id, perm});
        break;
      case ACL_GROUP:
        access.named.push_back({AclEntry::Kind::Group, id, perm});
        break;
      case ACL_GROUP_OBJ:
        groupObject = perm;
        break;
      case ACL_MASK:
        masked = true;
        break;
      case ACL_USER_OBJ:
      case ACL_OTHER:
        // The mode's owner and other bits are these.
        break;
      default:
        fail(FileOperation::Status, name, EINVAL);
    }
  }
  // Named entries come with a mask; an ACL without one (the owner's, the
  // group's and the others' entries alone) is the mode's.
  if (!masked && !access.named.empty()) fail(FileOperation::Status, name, EINVAL);
  if (masked) access.groupObject = groupObject.value_or(0);
  return access;
}

}  // namespace

PosixAccess accessOf(int fd, std::string_view name) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) fail(FileOperation::Status, name, errno);
  return accessFrom(
      status,
      aclBytes(
          [fd](void* into, std::size_t size) { return ::fgetxattr(fd, AccessAclName, into, size); },
          name),
      name);
}

PosixAccess withAclAt(int directory, const std::string& name, const PosixAccess& ownerGroupMode) {
  struct stat status {};
  status.st_uid = ownerGroupMode.owner;
  status.st_gid = ownerGroupMode.group;
  status.st_mode = static_cast<mode_t>(ownerGroupMode.mode);
  // The name within the directory's descriptor, the last part never
  // followed; a file needs no right of its own to have its ACL read.
  const std::string path = "/proc/self/fd/" + std::to_string(directory) + "/" + name;
  return accessFrom(status,
                    aclBytes(
                        [&path](void* into, std::size_t size) {
                          return ::lgetxattr(path.c_str(), AccessAclName, into, size);
                        },
                        name),
                    name);
}

std::optional<PosixAccess> regularAccessAt(int directory, const std::string& name) {
  struct stat status {};
  if (::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::nullopt;
    fail(FileOperation::Status, name, errno);
  }
  if (!S_ISREG(status.st_mode)) return std::nullopt;
  PosixAccess looked;
  looked.owner = status.st_uid;
  looked.group = status.st_gid;
  looked.mode = static_cast<unsigned>(status.st_mode) & 07777U;
  return withAclAt(directory, name, looked);
}

void giveAccess(int fd, std::string_view name, const PosixAccess& wanted,
                const PosixAccess& present) {
  if (!wanted.groupObject && !wanted.named.empty()) {
    failPart(FileOperation::ChangeMode, name, EINVAL);
  }
  const bool ownerDiffers = wanted.owner != present.owner || wanted.group != present.group;
  if (ownerDiffers) {
    // An owner or group that stays is left as it is (-1), so that giving
    // only the group asks no more than that.
    const uid_t owner = wanted.owner != present.owner ? wanted.owner : static_cast<uid_t>(-1);
    const gid_t group = wanted.group != present.group ? wanted.group : static_cast<gid_t>(-1);
    if (::fchown(fd, owner, group) != 0 && !keepsNoOwners(errno)) {
      failPart(FileOperation::ChangeOwner, name, errno);
    }
  }
  const auto setMode = [&](unsigned mode) {
    if (::fchmod(fd, static_cast<mode_t>(mode & 07777U)) != 0 && !keepsNoOwners(errno)) {
      failPart(FileOperation::ChangeMode, name, errno);
    }
  };
  if (ownerDiffers || (wanted.mode & 07777U) != (present.mode & 07777U)) setMode(wanted.mode);
  if (!wanted.groupObject) {
    if (::fremovexattr(fd, AccessAclName) != 0 && errno != ENODATA && !keepsNoAcls(errno)) {
      failPart(FileOperation::ChangeMode, name, errno);
    }
    return;
  }
  const std::vector<unsigned char> bytes = encodedAcl(wanted);
  if (::fsetxattr(fd, AccessAclName, bytes.data(), bytes.size(), 0) == 0) return;
  if (!keepsNoAcls(errno)) failPart(FileOperation::ChangeMode, name, errno);
  // No ACLs here: the bits without the named entries.
  setMode((wanted.mode & ~070U) | (*wanted.groupObject & Perms) << 3);
}

bool isMember(std::uint32_t user, std::uint32_t group) {
  if (user == ::geteuid()) return holdsGroup(group);
  const std::optional<UserEntry> entry = userEntry(user);
  if (!entry) return false;
  if (entry->group == group) return true;
  return findEntry<struct group>(GroupDatabase, ::fgetgrent_r, [&](const struct group& listed) {
    if (listed.gr_gid != group || compatLine(listed.gr_name)) return false;
    for (char** member = listed.gr_mem; *member != nullptr; ++member) {
      if (entry->name == *member) return true;
    }
    return false;
  });
}

bool mayGiveAnyOwner() {
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  header.pid = 0;
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  return (data[CAP_TO_INDEX(CAP_CHOWN)].effective & CAP_TO_MASK(CAP_CHOWN)) != 0;
}

std::string userWords(std::uint32_t uid) {
  std::string words = "uid " + std::to_string(uid);
  if (const std::optional<UserEntry> entry = userEntry(uid)) words += " (" + entry->name + ")";
  return words;
}

}  // namespace cesort::platform

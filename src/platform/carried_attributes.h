// What a new file takes on POSIX of the file it stands for (giveAttributesOf):
// its owner and group, its permission bits, its access ACL and its user.*
// extended attributes, exactly, given by the calls each file system that
// keeps them hands in (AttributeCalls with OwnerAndBitsCalls): the POSIX
// file system's on fgetxattr, flistxattr, fsetxattr and fremovexattr, the
// tests' file system in memory on what it keeps per inode. The access ACL
// is the extended attribute system.posix_acl_access, copied as it is, raw,
// never read for its entries; its mask is the file's group bits, as the
// kernel keeps them, so that the bits given and the ACL given agree. A
// failure to read or give any of it is a PartFailure of ChangeAccess (code
// 20), one of the owner of ChangeOwner, of the bits of ChangeMode.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_status.h"
#include "platform/permission_bits.h"

namespace cesort::platform {

// The extended attribute that holds a file's access ACL (acl(5)).
inline constexpr std::string_view AccessAclAttribute = "system.posix_acl_access";

// Whether the extended attribute is one a new file takes of the old: the
// access ACL, or one of the user.* namespace. Others (security.*, trusted.*)
// are the system's, left as the new file has them.
bool carriedAttribute(std::string_view name) noexcept;

// Which file an attribute call is about: the one under fromName, whose
// attributes are given, or the open new file that takes them.
enum class AttributeSide { Old, New };

// The calls on the two files' extended attributes, each throwing the file
// system's std::system_error with the system's errno value: ENODATA where
// the file has no attribute of that name, ENOTSUP or EOPNOTSUPP where its
// file system keeps none.
struct AttributeCalls {
  // The names of the file's extended attributes, of every namespace.
  std::function<std::vector<std::string>(AttributeSide)> names;
  // The value of the file's attribute, bytes as they are.
  std::function<std::string(AttributeSide, const std::string& name)> value;
  // The new file's attribute set to value, or removed.
  std::function<void(const std::string& name, const std::string& value)> set;
  std::function<void(const std::string& name)> remove;
};

// FileSystem::giveAttributesOf on POSIX: the new file's status looked at
// (Status); the carried attributes of both files read (ChangeAccess: a file
// system that keeps none, ENOTSUP or EOPNOTSUPP, has none, and an attribute
// gone between its name and its value, ENODATA, is none); the owner and
// group given where they differ (ChangeOwner); the user.* attributes the
// new file lacks or has otherwise set, and the ones the old file lacks
// removed (ChangeAccess); the bits given where they or the owner differ
// (ChangeMode); then the access ACL: the old file's set where the new
// file's differs, or, where the old file has none, the new file's (one a
// default ACL of the directory gave it) removed, so that the bits alone
// stand (ChangeAccess). The owner comes first, since a new owner may clear
// the set-id bits; the user.* attributes before the bits, since writing
// them takes write access, which bits of a read-only file would refuse.
void giveCarriedAttributes(const OwnerAndBitsCalls& file, const AttributeCalls& attributes,
                           const FileStatus& from);

}  // namespace cesort::platform

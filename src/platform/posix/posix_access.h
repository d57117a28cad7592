// The system side of the access rules (platform/access_rules.h) on Linux:
// the access an open file carries (owner, group, mode and its POSIX access
// ACL) read and given, the membership of users in groups, whether the
// process may give files any owner, and users in words.
//
// The access ACL is the extended attribute system.posix_acl_access in the
// kernel's own format (include/uapi/linux/posix_acl_xattr.h, acl(5)): a
// little-endian u32 version, 2, then one entry of u16 tag, u16 permissions
// and u32 id a line, sorted by tag and, for named entries, by id; the tags
// USER_OBJ 0x01, USER 0x02, GROUP_OBJ 0x04, GROUP 0x08, MASK 0x10 and OTHER
// 0x20. It is read and written raw: libacl's static library is there
// (Debian's libacl1-dev ships libacl.a), but it is a wrapper over this one
// attribute, its API (an opaque list walked entry by entry, qualifiers
// allocated and freed, the mask and the order left to acl_calc_mask and
// acl_valid) takes more code than the format does, and acl_get_fd answers
// a file without an ACL with one made from its mode, so it would still
// have to be asked apart whether there is one; and the library would be a
// dependency of the build and, for the programs that are linked
// dynamically, of the package.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/access_rules.h"

namespace cesort::platform {

// The access of the open file fd, named name in error texts: its status
// (fstat) and its access ACL. No ACL (ENODATA), or a file system that keeps
// none (ENOTSUP, EOPNOTSUPP): no named entries and groupObject none. Any
// other failure, and an attribute not of the format above (EINVAL), throws
// std::system_error, operation Status.
PosixAccess accessOf(int fd, std::string_view name);

// The access of the regular file name in the directory open as directory,
// looked at without opening the file, the name itself never followed: its
// status, and its access ACL read through /proc/self/fd (none where /proc
// is not there). None where nothing, or no regular file, has the name.
// Throws std::system_error of Status.
std::optional<PosixAccess> regularAccessAt(int directory, const std::string& name);

// The access of ownerGroupMode (an owner, group and bits the caller looked
// at) with the access ACL the file name in the directory carries: one look
// fewer where the status is known. Throws std::system_error of Status.
PosixAccess withAclAt(int directory, const std::string& name, const PosixAccess& ownerGroupMode);

// Gives the open file fd, named name in error texts, the access wanted,
// where present is what it has now (accessOf): its owner and group with
// fchown where they differ (failure: a PartFailure of ChangeOwner); then
// its mode with fchmod where it or the owner differs, since a new owner may
// clear the set-id bits; then its ACL exactly: set with fsetxattr where
// wanted has one (named entries only with groupObject, as lockAccessFor
// gives them; the entries sorted as the kernel requires, the mask its group
// bits), else removed with fremovexattr, so that entries a default ACL of
// the directory gave a new file are gone (none there is no failure).
// Failures of the mode or the ACL: a PartFailure of ChangeMode. A file
// system that keeps no ACLs (ENOTSUP, EOPNOTSUPP) is no failure where
// wanted has no named entries; where it has, the file is given the bits
// without them (the owning group's entry as its group bits): the users the
// entries would have let in, such as the guard's owner where a co-writer's
// lock file is of the guard's group and that owner is no member of it, then
// cannot open it, so that a group-writable database works there only for
// the members of its group. Between the calls the file carries a mix of the
// two accesses: give a file its access before anyone else can open it.
void giveAccess(int fd, std::string_view name, const PosixAccess& wanted,
                const PosixAccess& present);

// Whether user is a member of group, as its primary group or a
// supplementary one. The process's own effective user is answered by the
// process's credentials (getegid, getgroups), which are what the kernel
// checks it by and what it may give files; any other user by the user and
// group databases, the system's files /etc/passwd (its name and primary
// group) and /etc/group (the groups that list that name), read directly
// with fgetpwent_r and fgetgrent_r. Not through NSS (getpwuid_r,
// getgrouplist): the program is linked statically, and a static program
// can only load NSS modules as shared libraries of the C library it was
// linked with, which they then load a second copy of; libnss_systemd so
// loaded crashes the process (SIGSEGV in _nss_systemd_is_blocked, asked
// for a user /etc/passwd does not have). So users and groups of other
// sources (LDAP, systemd's) are not known. A user the files do not know,
// or files that cannot be read, is a member of no group: the rules then
// leave that user's groups out, which errs towards giving and finding less
// access.
bool isMember(std::uint32_t user, std::uint32_t group);

// Whether the process may give files any owner and group: CAP_CHOWN among
// its effective capabilities (capget). A capget that fails: no.
bool mayGiveAnyOwner();

// The user in words for failure texts: "uid 1001 (bob)", or "uid 1001"
// where /etc/passwd does not know it or cannot be read (see isMember).
std::string userWords(std::uint32_t uid);

}  // namespace cesort::platform

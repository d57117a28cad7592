// The POSIX rules of access, with access control lists: who may open a file
// of a given owner, group, mode and ACL, and what the database's lock file
// must carry so that those who may write the guard (REVIEW.CED), and nobody
// else, can open it. Pure functions of values, no system calls: the POSIX
// file system answers by them with what posix_access reads off the files,
// and so do the file systems that keep owners and access of their own (the
// tests' file system in memory, the dry run's overlay). Nothing here
// throws but what the membership query given to it throws.
//
// The access check is the kernel's (acl(5)), root no exception: the owner
// is judged by the owner's bits alone; any other user named in a user entry
// by that entry, masked; any other user in the owning group or in a group
// named in a group entry by those entries, masked, granted when one of them
// grants all that is asked and refused otherwise; everyone else by the
// bits for others.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/file_access.h"

namespace cesort::platform {

// One named entry of an access ACL: a user or a group other than the
// file's owner and owning group, with its permissions as rwx bits, 0 to 7.
struct AclEntry {
  enum class Kind : std::uint8_t { User, Group } kind = Kind::User;
  std::uint32_t id = 0;
  unsigned perm = 0;

  bool operator==(const AclEntry&) const = default;
};

// What decides who may open a file: owner, group and mode, and its ACL
// where it has one, kept as Linux keeps them. A file with an ACL beyond its
// mode (named entries, hence a mask) has groupObject set: its mode's group
// bits are then the ACL's mask, and groupObject is the owning group's own
// entry. A file without has no named entries and groupObject none, and its
// group bits are the owning group's. (Named entries without groupObject,
// which Linux never keeps, are taken unmasked.)
struct PosixAccess {
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  unsigned mode = 0;  // 07777
  std::vector<AclEntry> named;
  std::optional<unsigned> groupObject;

  bool operator==(const PosixAccess&) const = default;
};

// Whether user is a member of group, as its primary group or a
// supplementary one.
using MembershipQuery = std::function<bool(std::uint32_t user, std::uint32_t group)>;

// The permission bits of access: read, write and execute.
inline constexpr unsigned ReadPermission = 04;
inline constexpr unsigned WritePermission = 02;
inline constexpr unsigned ReadWritePermission = ReadPermission | WritePermission;

// Whether user is granted all of wanted (rwx bits) by access.
bool mayAccess(const PosixAccess& access, std::uint32_t user, unsigned wanted,
               const MembershipQuery& isMember);

// Whether user may write the file.
bool mayWrite(const PosixAccess& access, std::uint32_t user, const MembershipQuery& isMember);

// Whether user may open the file at all: for reading or for writing.
bool mayOpen(const PosixAccess& access, std::uint32_t user, const MembershipQuery& isMember);

// The access a new lock file of the guard gets, made by a run of runUser
// (primary group runGroup) that may give any owner and group (CAP_CHOWN)
// or not:
// - owner: the guard's owner where the run is that user, or may give any
//   owner and the guard's owner may write the guard (an owner who may not
//   could give the lock file any access: judgeLockFile finds such a one
//   Foreign), else the run's user;
// - group: the guard's group where the run may give it (any owner, or a
//   lock owned by the run's user, which is a member of the guard's group),
//   else runGroup;
// - read and write, never execute, to exactly those who may write the
//   guard, nothing to anyone else: the owner's bits where the lock's owner
//   may write the guard; the owning group's and named group entries for
//   the guard's groups (its owning group, its named groups) that may write
//   it; the others' bits where others may write the guard (with an entry
//   of no permissions for each group of the guard that may not, so that
//   its members stay out of the others' access); and named user entries
//   for the users the guard treats apart (its owner, its named users, the
//   run's user) where the lock's classes would not give them exactly what
//   the guard does. With named entries, a mask of their union; with none,
//   no ACL (groupObject none). Entries sorted, users first, by id.
// Where the guard lets others write but some group of it not, a member of
// a lock group that is none of the guard's (runGroup) is given nothing:
// no ACL can let in such a group's members who may write the guard without
// those who may not. Where nobody may write the guard the lock file gets no
// bits at all, and is judged Stale.
PosixAccess lockAccessFor(const PosixAccess& guard, std::uint32_t runUser, std::uint32_t runGroup,
                          bool mayGiveAnyOwner, const MembershipQuery& isMember);

// How a lock file found in place stands to the database whose guard is
// given: LockFileFit (file_system.h).

// Judges the lock file's access against the guard's, for a run of runUser.
// Foreign: the lock's owner may not write the guard (and is not runUser),
// or it lets open it (read or write) a user it or the guard names (owner,
// named users, runUser) who may not write the guard, or a group of it that
// grants read or write is not one whose every member may write the guard
// (the guard grants that group write, or grants others write and every
// group of it write), or it grants others read or write where the guard
// does not grant others write or some group of the guard that may not
// write it is none of the lock's groups. Stale, where not Foreign: it has
// no permission bits at all, or a user it or the guard names who may write
// the guard may not open it for reading and writing, or a group of the
// guard that may write it is not granted both in the lock, or others may
// write the guard and the lock grants others not both (nor, where every
// group of the guard may write, its own groups that are none of the
// guard's). Else Fits.
LockFileFit judgeLockFile(const PosixAccess& lock, const PosixAccess& guard, std::uint32_t runUser,
                          const MembershipQuery& isMember);

}  // namespace cesort::platform

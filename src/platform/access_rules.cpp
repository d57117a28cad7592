#include "platform/access_rules.h"

#include <algorithm>
#include <tuple>

namespace cesort::platform {

namespace {

constexpr unsigned AllPermissions = 07;
constexpr unsigned AllModeBits = 07777;

unsigned ownerPerm(const PosixAccess& access) { return (access.mode >> 6) & AllPermissions; }
unsigned groupBits(const PosixAccess& access) { return (access.mode >> 3) & AllPermissions; }
unsigned othersPerm(const PosixAccess& access) { return access.mode & AllPermissions; }

// The mask every group-class entry is limited by: the group bits where the
// file has an ACL; without one, nothing limits them.
unsigned maskOf(const PosixAccess& access) {
  return access.groupObject ? groupBits(access) : AllPermissions;
}

bool covers(unsigned perm, unsigned wanted) { return (perm & wanted) == wanted; }

// One entry of the group class as it counts: a group and its permissions,
// masked.
struct GroupGrant {
  std::uint32_t group;
  unsigned perm;
};

// The group entries of access, masked: its owning group's first, then its
// named groups'.
std::vector<GroupGrant> groupGrants(const PosixAccess& access) {
  const unsigned mask = maskOf(access);
  std::vector<GroupGrant> grants{
      {access.group, access.groupObject.value_or(groupBits(access)) & mask}};
  for (const AclEntry& entry : access.named) {
    if (entry.kind == AclEntry::Kind::Group) grants.push_back({entry.id, entry.perm & mask});
  }
  return grants;
}

// Whether the access has a group entry for group at all.
bool namesGroup(const std::vector<GroupGrant>& grants, std::uint32_t group) {
  return std::any_of(grants.begin(), grants.end(),
                     [&](const GroupGrant& grant) { return grant.group == group; });
}

// Whether one of the access's entries for group grants all of wanted.
bool grantsGroup(const std::vector<GroupGrant>& grants, std::uint32_t group, unsigned wanted) {
  return std::any_of(grants.begin(), grants.end(), [&](const GroupGrant& grant) {
    return grant.group == group && covers(grant.perm, wanted);
  });
}

// Whether every group entry grants all of wanted.
bool everyGroupGrants(const std::vector<GroupGrant>& grants, unsigned wanted) {
  return std::all_of(grants.begin(), grants.end(),
                     [&](const GroupGrant& grant) { return covers(grant.perm, wanted); });
}

// Whether every member of group, apart from the users the file treats by
// entries of their own, is granted wanted by the file's group class or its
// others: by an entry of that group where it has one; else (a member may be
// in any other group of it, or in none) by every group entry and by the
// others' bits.
bool groupGranted(const PosixAccess& access, const std::vector<GroupGrant>& grants,
                  std::uint32_t group, unsigned wanted) {
  if (namesGroup(grants, group)) return grantsGroup(grants, group, wanted);
  return covers(othersPerm(access), wanted) && everyGroupGrants(grants, wanted);
}

// The users whose access the file's classes do not decide alike for all:
// the owners and the named users of both files, and the run's user.
std::vector<std::uint32_t> usersApart(const PosixAccess& lock, const PosixAccess& guard,
                                      std::uint32_t runUser) {
  std::vector<std::uint32_t> users{lock.owner, guard.owner, runUser};
  for (const PosixAccess* access : {&lock, &guard}) {
    for (const AclEntry& entry : access->named) {
      if (entry.kind == AclEntry::Kind::User) users.push_back(entry.id);
    }
  }
  std::sort(users.begin(), users.end());
  users.erase(std::unique(users.begin(), users.end()), users.end());
  return users;
}

bool entryOrder(const AclEntry& a, const AclEntry& b) {
  return std::tie(a.kind, a.id) < std::tie(b.kind, b.id);
}

}  // namespace

bool mayAccess(const PosixAccess& access, std::uint32_t user, unsigned wanted,
               const MembershipQuery& isMember) {
  if (user == access.owner) return covers(ownerPerm(access), wanted);
  const unsigned mask = maskOf(access);
  for (const AclEntry& entry : access.named) {
    if (entry.kind == AclEntry::Kind::User && entry.id == user) {
      return covers(entry.perm & mask, wanted);
    }
  }
  bool inGroupClass = false;
  for (const GroupGrant& grant : groupGrants(access)) {
    if (!isMember(user, grant.group)) continue;
    if (covers(grant.perm, wanted)) return true;
    inGroupClass = true;
  }
  return !inGroupClass && covers(othersPerm(access), wanted);
}

bool mayWrite(const PosixAccess& access, std::uint32_t user, const MembershipQuery& isMember) {
  return mayAccess(access, user, WritePermission, isMember);
}

bool mayOpen(const PosixAccess& access, std::uint32_t user, const MembershipQuery& isMember) {
  return mayAccess(access, user, ReadPermission, isMember) ||
         mayAccess(access, user, WritePermission, isMember);
}

PosixAccess lockAccessFor(const PosixAccess& guard, std::uint32_t runUser, std::uint32_t runGroup,
                          bool mayGiveAnyOwner, const MembershipQuery& isMember) {
  PosixAccess lock;
  lock.owner = runUser == guard.owner || (mayGiveAnyOwner && mayWrite(guard, guard.owner, isMember))
                   ? guard.owner
                   : runUser;
  lock.group = mayGiveAnyOwner || runGroup == guard.group ||
                       (lock.owner == runUser && isMember(runUser, guard.group))
                   ? guard.group
                   : runGroup;
  const auto both = [](bool granted) { return granted ? ReadWritePermission : 0U; };
  const std::vector<GroupGrant> guardGroups = groupGrants(guard);
  const bool othersWrite = covers(othersPerm(guard), WritePermission);

  // The classes: read and write for the lock's owner, its owning group and
  // others where the guard lets them write. Unless others and every group
  // of the guard may write it, the guard's other groups as named entries:
  // with read and write those that may write it, and, where others get
  // both, with nothing those that may not, so that their members are not
  // let in as others.
  const unsigned ownerAccess = both(mayWrite(guard, lock.owner, isMember));
  const unsigned groupAccess = both(groupGranted(guard, guardGroups, lock.group, WritePermission));
  const unsigned othersAccess = both(othersWrite);
  std::vector<AclEntry> groups;
  if (!othersWrite || !everyGroupGrants(guardGroups, WritePermission)) {
    for (const GroupGrant& grant : guardGroups) {
      if (grant.group == lock.group) continue;
      const bool writes = grantsGroup(guardGroups, grant.group, WritePermission);
      if (!writes && !othersWrite) continue;
      const AclEntry entry{AclEntry::Kind::Group, grant.group, both(writes)};
      if (std::find(groups.begin(), groups.end(), entry) == groups.end()) groups.push_back(entry);
    }
  }
  const auto withEntries = [&](const std::vector<AclEntry>& named) {
    PosixAccess access = lock;
    access.named = named;
    std::sort(access.named.begin(), access.named.end(), entryOrder);
    unsigned mask = groupAccess;
    for (const AclEntry& entry : named) mask |= entry.perm;
    if (!named.empty()) access.groupObject = groupAccess;
    access.mode = ownerAccess << 6 | (named.empty() ? groupAccess : mask) << 3 | othersAccess;
    return access;
  };
  const PosixAccess classes = withEntries(groups);

  // The users the guard treats apart, given entries of their own where the
  // classes would give them other access than the guard does.
  std::vector<AclEntry> named = groups;
  for (const std::uint32_t user : usersApart(lock, guard, runUser)) {
    if (user == lock.owner) continue;
    const bool writes = mayWrite(guard, user, isMember);
    if (writes ? !mayAccess(classes, user, ReadWritePermission, isMember)
               : mayOpen(classes, user, isMember)) {
      named.push_back({AclEntry::Kind::User, user, both(writes)});
    }
  }
  return withEntries(named);
}

LockFileFit judgeLockFile(const PosixAccess& lock, const PosixAccess& guard, std::uint32_t runUser,
                          const MembershipQuery& isMember) {
  if (lock.owner != runUser && !mayWrite(guard, lock.owner, isMember)) {
    return LockFileFit::Foreign;
  }
  const std::vector<std::uint32_t> users = usersApart(lock, guard, runUser);
  for (const std::uint32_t user : users) {
    if (mayOpen(lock, user, isMember) && !mayWrite(guard, user, isMember)) {
      return LockFileFit::Foreign;
    }
  }
  const std::vector<GroupGrant> lockGroups = groupGrants(lock);
  const std::vector<GroupGrant> guardGroups = groupGrants(guard);
  for (const GroupGrant& grant : lockGroups) {
    if ((grant.perm & ReadWritePermission) != 0 &&
        !groupGranted(guard, guardGroups, grant.group, WritePermission)) {
      return LockFileFit::Foreign;
    }
  }
  const bool othersWrite = covers(othersPerm(guard), WritePermission);
  if ((othersPerm(lock) & ReadWritePermission) != 0) {
    // Others of the lock are others of the guard, or in a group of the
    // guard that the lock does not name: that group must let them write.
    if (!othersWrite) return LockFileFit::Foreign;
    for (const GroupGrant& grant : guardGroups) {
      if (!grantsGroup(guardGroups, grant.group, WritePermission) &&
          !namesGroup(lockGroups, grant.group)) {
        return LockFileFit::Foreign;
      }
    }
  }

  if ((lock.mode & AllModeBits) == 0) return LockFileFit::Stale;
  for (const std::uint32_t user : users) {
    if (mayWrite(guard, user, isMember) && !mayAccess(lock, user, ReadWritePermission, isMember)) {
      return LockFileFit::Stale;
    }
  }
  for (const GroupGrant& grant : guardGroups) {
    if (grantsGroup(guardGroups, grant.group, WritePermission) &&
        !groupGranted(lock, lockGroups, grant.group, ReadWritePermission)) {
      return LockFileFit::Stale;
    }
  }
  if (othersWrite) {
    if (!covers(othersPerm(lock), ReadWritePermission)) return LockFileFit::Stale;
    // Where every group of the guard may write it, so may the members of a
    // group of the lock that is none of the guard's.
    if (everyGroupGrants(guardGroups, WritePermission) &&
        !everyGroupGrants(lockGroups, ReadWritePermission)) {
      return LockFileFit::Stale;
    }
  }
  return LockFileFit::Fits;
}

}  // namespace cesort::platform

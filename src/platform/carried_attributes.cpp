/*
 * Brings the new file in line with the old one, changing only what differs. Both files' attributes
 * are read into maps first, and the later steps go by those maps and the status taken at the
 * start, without looking again. Nothing is undone when a step throws, so the new file may be left
 * partly changed.
 */
#include "platform/carried_attributes.h"

#include <cerrno>
#include <map>
#include <optional>

namespace cesort::platform {

namespace {

constexpr std::string_view UserPrefix = "user.";

// Linux gives both names one value, but POSIX lets them differ, so both are tested.
bool keepsNone(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// A file's carried attributes by name: the access ACL and the user.* ones.
using Attributes = std::map<std::string, std::string, std::less<>>;

Attributes carriedOf(const AttributeCalls& calls, AttributeSide side) {
  Attributes carried;
  std::vector<std::string> names;
  try {
    names = calls.names(side);
  } catch (const std::system_error& error) {
    if (keepsNone(errnoOf(error))) return carried;
    throw;
  }
  for (const std::string& name : names) {
    if (!carriedAttribute(name)) continue;
    // Caught per name, so that one vanished attribute does not stop the reading of the rest.
    try {
      carried.emplace(name, calls.value(side, name));
    } catch (const std::system_error& error) {
      // Gone since its name was listed.
      if (errnoOf(error) != ENODATA) throw;
    }
  }
  return carried;
}

}  // namespace

bool carriedAttribute(std::string_view name) noexcept {
  return name == AccessAclAttribute || name.starts_with(UserPrefix);
}

void giveCarriedAttributes(const OwnerAndBitsCalls& file, const AttributeCalls& attributes,
                           const FileStatus& from) {
  const FileStatus present = asPart(FileOperation::Status, [&] { return file.status(); });
  const Attributes old = asPart(FileOperation::ChangeAccess,
                                [&] { return carriedOf(attributes, AttributeSide::Old); });
  const Attributes now = asPart(FileOperation::ChangeAccess,
                                [&] { return carriedOf(attributes, AttributeSide::New); });

  // Kept for the mode step too: present.mode predates setOwner, so with both files at 04755 a
  // set-user bit cleared in between would not show.
  const bool ownerDiffers = present.owner != from.owner || present.group != from.group;
  if (ownerDiffers) {
    asPart(FileOperation::ChangeOwner, [&] { file.setOwner(from.owner, from.group); });
  }

  // True when both files lack the attribute or hold equal bytes; "1" in old against "2" in now
  // gives false, and so a set.
  const auto given = [&](const std::string& name) {
    const auto found = old.find(name);
    const auto had = now.find(name);
    return found == old.end() ? had == now.end() : had != now.end() && had->second == found->second;
  };
  asPart(FileOperation::ChangeAccess, [&] {
    for (const auto& [name, value] : now) {
      if (name != AccessAclAttribute && !old.contains(name)) attributes.remove(name);
    }
    for (const auto& [name, value] : old) {
      if (name != AccessAclAttribute && !given(name)) attributes.set(name, value);
    }
  });

  // Giving a file another owner may clear its set-user and set-group bits,
  // so the bits are given after the owner.
  if (present.mode != from.mode || ownerDiffers) {
    asPart(FileOperation::ChangeMode, [&] { file.setMode(from.mode); });
  }

  const std::string acl(AccessAclAttribute);
  if (given(acl)) return;
  asPart(FileOperation::ChangeAccess, [&] {
    if (const auto found = old.find(acl); found != old.end()) {
      attributes.set(acl, found->second);
    } else {
      // With the ACL gone, the group bits count for the owning group itself: a mode of 0640 leaves
      // it read.
      attributes.remove(acl);
    }
  });
}

}  // namespace cesort::platform

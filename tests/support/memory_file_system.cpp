/*
 * Keeps one flat directory in memory, as names that point to shared inodes, and answers file
 * operations with the errno values a real system would give. An operation passes through enter
 * first, which logs it and raises the faults a test has armed; the checks of rights and the change
 * itself follow. Two views stand side by side: the live names and bytes, and the durable ones that
 * sync and syncDirectory bring up to date, with the entry changes in between queued in unflushed_.
 * crashStates lists ways a power loss may cut that queue, and crash puts one into force.
 */
#include "support/memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <set>
#include <stdexcept>
#include <utility>

#include "base/name_rules.h"
#include "platform/access_rules.h"
#include "platform/carried_attributes.h"
#include "platform/permission_bits.h"

namespace cesort::testing {

using platform::FileHandle;
using platform::FileOperation;

namespace {

// The largest offset a real file can have, and the largest file this one
// keeps in memory.
constexpr std::uint64_t LargestOffset = std::numeric_limits<std::int64_t>::max();
// A file is kept with its holes: its data is what costs memory.
constexpr std::uint64_t LargestFile = std::uint64_t{1} << 40;

// Throws the error for the operation, the name to report and the errno value. It does not return,
// so the checks and switch cases that call it need no return or break after them.
[[noreturn]] void fail(FileOperation operation, const std::string& name, int error) {
  throw platform::systemError(platform::operationName(operation), name, error);
}

// The ACL sits among an inode's other attributes under this key, but in text form. It has to agree
// with the mode bits, which is why the code below treats this one attribute apart.
const std::string AclName(platform::AccessAclAttribute);

// One entry of an access ACL in setAccessAcl's text form: its tag ("u",
// "g", "m", "o"), the id of a named one, its permissions.
struct AclTextEntry {
  std::string tag;
  std::string id;
  unsigned perm = 0;
};

// Splits at commas and then at the first two colons. "u::rw-,u:7:r--,m::r--" gives three entries:
// u without an id and 6, u with id 7 and 4, m without an id and 4. An empty text gives none, and
// an entry with fewer than two colons throws.
std::vector<AclTextEntry> aclEntries(const std::string& text) {
  std::vector<AclTextEntry> entries;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    const std::string entry = text.substr(at, end - at);
    at = end + 1;
    const std::size_t first = entry.find(':');
    // Without a first colon, first + 1 wraps round to 0, so this search covers the whole entry
    // again and finds none either; the test below then catches both cases.
    const std::size_t second = entry.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) {
      throw std::invalid_argument("an ACL entry of tag:id:perm: " + entry);
    }
    AclTextEntry parsed{entry.substr(0, first), entry.substr(first + 1, second - first - 1), 0};
    for (const char letter : entry.substr(second + 1)) {
      // A dash, or another letter that is not r, w or x, adds no bit.
      parsed.perm |= letter == 'r' ? 4U : letter == 'w' ? 2U : letter == 'x' ? 1U : 0U;
    }
    entries.push_back(std::move(parsed));
  }
  return entries;
}

// The reverse of aclEntries, with three permission letters for each entry, so the text is brought
// to one form on the way: "u::rw" read and written again is "u::rw-".
std::string aclText(const std::vector<AclTextEntry>& entries) {
  std::string text;
  for (const AclTextEntry& entry : entries) {
    if (!text.empty()) text += ',';
    text += entry.tag + ':' + entry.id + ':';
    text += (entry.perm & 4U) ? 'r' : '-';
    text += (entry.perm & 2U) ? 'w' : '-';
    text += (entry.perm & 1U) ? 'x' : '-';
  }
  return text;
}

// Whether the entry is the one the bits of its class are: the owner's, the
// mask's, or, without a mask, the owning group's; and the others'.
bool classEntry(const AclTextEntry& entry, bool masked) {
  // With a mask present the owning group's entry is no class entry: the group bits of the mode
  // then stand for the mask, and a change of mode leaves "g::" as it was.
  return entry.id.empty() &&
         (entry.tag == "u" || entry.tag == "o" || entry.tag == (masked ? "m" : "g"));
}

bool maskedAcl(const std::vector<AclTextEntry>& entries) {
  return std::any_of(entries.begin(), entries.end(),
                     [](const AclTextEntry& entry) { return entry.tag == "m"; });
}

// How far the three bits of the entry's class are shifted in a mode: owner 6, others 0, group or
// mask 3. It is meant for entries that classEntry accepts, as a named user would get the owner's
// shift.
unsigned shiftOf(const AclTextEntry& entry) {
  return entry.tag == "u" ? 6U : entry.tag == "o" ? 0U : 3U;
}

// The bits a file with that ACL has, its set-id and sticky bits kept.
unsigned bitsOfAcl(const std::vector<AclTextEntry>& entries, unsigned mode) {
  const bool masked = maskedAcl(entries);
  for (const AclTextEntry& entry : entries) {
    if (!classEntry(entry, masked)) continue;
    // Mode 0644 with "u::rwx,g::r-x,m::r--,o::---" becomes 0744 by the owner's entry, keeps its
    // group digit 4 by the mask, and ends as 0740 by the others'. The g entry was skipped because
    // there is a mask.
    mode = (mode & ~(7U << shiftOf(entry))) | entry.perm << shiftOf(entry);
  }
  return mode;
}

// The ACL given the bits mode, as chmod gives them to a file with an ACL.
std::string aclWithBits(const std::string& text, unsigned mode) {
  std::vector<AclTextEntry> entries = aclEntries(text);
  const bool masked = maskedAcl(entries);
  for (AclTextEntry& entry : entries) {
    // Named entries keep their permissions. For "u::rw-,g::rw-,m::rw-,o::---" and the mode 0640
    // the mask alone changes, to r--.
    if (classEntry(entry, masked)) entry.perm = (mode >> shiftOf(entry)) & 7U;
  }
  return aclText(entries);
}

}  // namespace

// Accounts for a call before it has any effect. The log comes first, so a call that fails keeps
// its number too; then follow the power loss, the stop request, the hook and the armed faults.
// Faults are looked up by call number, then by count of the operation, then by name, and the first
// one found decides the errno value.
void MemoryFileSystem::enter(FileOperation operation, const std::string& name,
                             const std::string& to) {
  calls_.push_back(Call{operation, name, to});
  if (stepSource_) stepsOfCalls_.push_back(stepSource_());
  // The call is already in the log, so the first call has number 1.
  const std::uint64_t number = calls_.size();
  // From this number on, calls fail with EIO, and they reach neither the hook nor the counts per
  // operation. With the power going off at call 5, calls 1 to 4 are carried out and 5, 6 and later
  // ones fail until crash resets it.
  if (powerOffAt_ && number >= *powerOffAt_) {
    ++faultsInjected_;
    fail(operation, name, EIO);
  }
  // The stop is requested while this call is under way, and the call itself still goes on. A
  // request already pending is not overwritten.
  if (stopAt_ == number && stopRequest_ == 0) stopRequest_ = stopSignal_;
  if (hook_) hook_(calls_.back());
  // Counted before the faults are looked at, so that nth starts at 1 and a call that is made to
  // fail counts as well.
  const int count = ++operationCounts_[operation];

  int error = 0;
  if (const auto found = callFaults_.find(number); found != callFaults_.end()) {
    error = found->second;
  }
  for (const OperationFault& fault : operationFaults_) {
    // With nth 2, a fault that is not persistent hits the second call of the operation alone; a
    // persistent one hits the second and those after it.
    if (error == 0 && fault.operation == operation &&
        (count == fault.nth || (fault.persistent && count > fault.nth))) {
      error = fault.error;
    }
  }
  for (const NameFault& fault : nameFaults_) {
    // For an operation on two names the fault may name either one. The error is still reported
    // under the first name.
    if (error == 0 && fault.operation == operation &&
        (fault.name == name || (!to.empty() && fault.name == to))) {
      error = fault.error;
    }
  }
  if (error != 0) {
    ++faultsInjected_;
    fail(operation, name, error);
  }
}

// Enters a call made on a handle. The log shows the name the handle was opened under, even when
// the file has been renamed since. An unknown handle is logged as, say, "handle 7" and then
// refused with EBADF, unless an armed fault strikes first.
MemoryFileSystem::Handle& MemoryFileSystem::enter(FileOperation operation, FileHandle file) {
  const auto found = handles_.find(file);
  const std::string name =
      found == handles_.end() ? "handle " + std::to_string(file) : found->second.name;
  try {
    enter(operation, name);
  } catch (const std::system_error&) {
    // A close that fails gives up its handle all the same, as close does on Linux, so the handle
    // is not counted as left open.
    if (operation == FileOperation::Close && found != handles_.end()) handles_.erase(found);
    throw;
  }
  if (found == handles_.end()) fail(operation, name, EBADF);
  return found->second;
}

void MemoryFileSystem::refuseUnlessRegular(FileOperation operation, const std::string& name,
                                           const Inode& inode) const {
  switch (inode.kind) {
    case Kind::RegularFile:
      return;
    case Kind::SymbolicLink:
      // The value that an open with O_NOFOLLOW gives for a link; links are not followed here.
      fail(operation, name, ELOOP);
    case Kind::Directory:
      fail(operation, name, EISDIR);
    case Kind::Fifo:
    case Kind::Device:
    case Kind::Socket:
      fail(operation, name, EINVAL);
  }
}

// Handle numbers rise and are not given out again, so a closed handle stays unknown instead of
// meaning a later file. The handle shares the inode, which therefore outlives the removal or
// replacement of its name.
FileHandle MemoryFileSystem::open(const InodePointer& inode, const std::string& name) {
  const FileHandle file = nextHandle_++;
  handles_.emplace(file, Handle{inode, name});
  return file;
}

void MemoryFileSystem::checkDirectoryRights(FileOperation operation, const std::string& name,
                                            bool write) const {
  const unsigned rights = userDirectoryBits();
  // Search is needed to reach a name at all, and write comes on top of it where the names
  // themselves change.
  if ((rights & Search) == 0 || (write && (rights & Write) == 0)) fail(operation, name, EACCES);
}

// Takes two names because the one that is refused need not be the one to report: replace checks
// its target too, but reports the source.
void MemoryFileSystem::checkRemovable(FileOperation operation, const std::string& name,
                                      const std::string& reportedName) const {
  if (const int refusal = removalRefusalOf(name); refusal != 0) {
    fail(operation, reportedName, refusal);
  }
}

// The order sets the errno value: missing rights on the directory give EACCES before anything
// about the file is looked at, then an immutable file gives EPERM, then the sticky bit is applied.
// A name that does not exist is no reason to refuse.
int MemoryFileSystem::removalRefusalOf(const std::string& name) const {
  if ((userDirectoryBits() & (Write | Search)) != (Write | Search)) return EACCES;
  const auto found = directory_.find(name);
  if (found != directory_.end() && found->second->immutable) return EPERM;
  if ((directoryMode_ & 01000U) == 0 || found == directory_.end()) return 0;
  // In a sticky directory, a user must own the file or the directory. With the directory owned by
  // 1 and the file by 2, user 3 gets EPERM unless anyFilesBits_ is set, while users 1 and 2 may
  // remove it.
  const bool owns = found->second->owner == user_ || directoryOwner() == user_;
  return owns || anyFilesBits_ ? 0 : EPERM;
}

FileHandle MemoryFileSystem::openOrCreate(const std::string& name) {
  enter(FileOperation::Open, name);
  checkDirectoryRights(FileOperation::Open, name, false);
  if (!directory_.contains(name)) {
    // Opening a file that exists takes search alone; making one takes write on the directory too.
    checkDirectoryRights(FileOperation::Open, name, true);
    InodePointer inode = newInode();
    inode->mode = modeOfNewFile(0666);
    inheritAcl(*inode);
    changeEntries("create " + name, {{name, std::move(inode)}});
  }
  const InodePointer& inode = directory_.at(name);
  refuseUnlessRegular(FileOperation::Open, name, *inode);
  // The handle is for writing, so a file that may not be changed is refused here and not at the
  // first write.
  if (inode->immutable) fail(FileOperation::Open, name, EPERM);
  if (unwritable_.contains(name)) fail(FileOperation::Open, name, EACCES);
  return open(inode, name);
}

// Puts a new, empty inode under the name. What stood there is removed first, as an entry operation
// of its own, so a crash can fall between the two and leave neither file. A handle still open on
// the old inode goes on reading the old bytes.
FileHandle MemoryFileSystem::createEmpty(const std::string& name) {
  enter(FileOperation::Create, name);
  // afterCreationFaults_ is looked up by call number, and right after enter that is the length of
  // the log.
  const std::uint64_t number = calls_.size();
  checkDirectoryRights(FileOperation::Create, name, true);
  // Reported as a failed open of the directory itself, as syncDirectory reports it. The check
  // comes before the removal, so an old file is still there after this refusal.
  if ((userDirectoryBits() & List) == 0) {
    fail(FileOperation::Open, std::string(platform::DirectoryItself), EACCES);
  }
  if (const auto found = directory_.find(name); found != directory_.end()) {
    checkRemovable(FileOperation::Create, name, name);
    // Checked before the removal, because a directory is not to be cleared away to make room for a
    // file.
    if (found->second->kind == Kind::Directory) fail(FileOperation::Create, name, EISDIR);
    changeEntries("remove " + name, {{name, nullptr}});
  }
  InodePointer inode = newInode();
  // Private until the run gives it the bits of the file it replaces.
  inode->mode = modeOfNewFile(0600);
  inheritAcl(*inode);
  changeEntries("create " + name, {{name, inode}});
  // The new file is in the directory when this throws, but the caller gets no handle. The separate
  // exception type lets it tell this case from a creation that made nothing.
  if (const auto fault = afterCreationFaults_.find(number); fault != afterCreationFaults_.end()) {
    ++faultsInjected_;
    throw platform::AfterCreationFailure(
        platform::systemError(platform::operationName(FileOperation::Create), name, fault->second));
  }
  return open(inode, name);
}

// A missing name is an answer and not an error; a link, a directory or a special file under the
// name is an error.
std::optional<FileHandle> MemoryFileSystem::openExisting(const std::string& name) {
  enter(FileOperation::OpenExisting, name);
  checkDirectoryRights(FileOperation::OpenExisting, name, false);
  const auto found = directory_.find(name);
  if (found == directory_.end()) return std::nullopt;
  refuseUnlessRegular(FileOperation::OpenExisting, name, *found->second);
  return open(found->second, name);
}

MemoryFileSystem::InodePointer MemoryFileSystem::newInode() {
  auto inode = std::make_shared<Inode>();
  // A number set in reusedInode_ serves for one inode and is then cleared, as a file system may
  // give a freed number to the next file. nextInode_ does not move on in that case.
  inode->number = reusedInode_ ? *reusedInode_ : nextInode_++;
  reusedInode_.reset();
  inode->owner = user_;
  touch(*inode, true);
  // Taken after touch has set the clock, so a new file's three times are equal.
  inode->born = clock_;
  return inode;
}

// The clock is a counter that moves by one per touch, so two changes do not share a time. At clock
// 7, a change of mode sets the change time to 8 and leaves the modified time; a change of data
// sets both to 8.
void MemoryFileSystem::touch(Inode& inode, bool data) {
  ++clock_;
  if (data) inode.modified = clock_;
  inode.changed = clock_;
}

platform::FileStatus MemoryFileSystem::statusFrom(const Inode& inode) const {
  platform::FileStatus status;
  status.device = 1;
  status.inode = inode.number;
  status.size = inode.bytes.size();
  status.modifiedNanoseconds = inode.modified;
  status.changedNanoseconds = inode.changed;
  status.bornNanoseconds = birthTimes_ ? inode.born : 0;
  status.mode = inode.mode;
  status.owner = inode.owner;
  status.group = inode.group;
  switch (inode.kind) {
    case Kind::RegularFile:
      status.kind = platform::EntryKind::Regular;
      break;
    case Kind::SymbolicLink:
      status.kind = platform::EntryKind::Link;
      break;
    case Kind::Directory:
      status.kind = platform::EntryKind::Directory;
      break;
    case Kind::Fifo:
    case Kind::Device:
    case Kind::Socket:
      status.kind = platform::EntryKind::Other;
      break;
  }
  // Counted from the live directory and not stored, so it cannot drift from the names. A file with
  // two names gives 2 under both, and an open file whose name is gone gives 0.
  status.links = static_cast<std::uint64_t>(
      std::count_if(directory_.begin(), directory_.end(),
                    [&](const auto& entry) { return entry.second.get() == &inode; }));
  return status;
}

platform::FileStatus MemoryFileSystem::status(FileHandle file) {
  return statusFrom(*enter(FileOperation::Status, file).inode);
}

// Reports what stands under the name itself, whatever its kind, and does not go through
// refuseUnlessRegular: a caller uses it to learn that a link or a directory is there.
std::optional<platform::FileStatus> MemoryFileSystem::statusOf(const std::string& name) {
  enter(FileOperation::Status, name);
  checkDirectoryRights(FileOperation::Status, name, false);
  const auto found = directory_.find(name);
  if (found == directory_.end()) return std::nullopt;
  return statusFrom(*found->second);
}

// Changing the bits takes ownership of the file or anyFilesBits_; an immutable file is refused
// before that is asked.
void MemoryFileSystem::setMode(FileHandle file, unsigned mode) {
  const Handle& handle = enter(FileOperation::ChangeMode, file);
  Inode& inode = *handle.inode;
  if (inode.immutable) fail(FileOperation::ChangeMode, handle.name, EPERM);
  if (!anyFilesBits_ && inode.owner != user_) fail(FileOperation::ChangeMode, handle.name, EPERM);
  inode.mode = mode & 07777U;
  // The bits and the class entries of an ACL are two views of one thing, so a change of one has to
  // reach the other.
  if (const auto acl = inode.attributes.find(AclName); acl != inode.attributes.end()) {
    acl->second = aclWithBits(acl->second, inode.mode);
  }
  touch(inode, false);
}

// Call it after the mode is set, since the class entries of the inherited ACL are taken from that
// mode. Without a default ACL, or with an empty inherited text, the file gets none.
void MemoryFileSystem::inheritAcl(Inode& inode) const {
  if (!defaultAcl_ || inheritedAcl_.empty()) return;
  inode.attributes[AclName] = aclWithBits(inheritedAcl_, inode.mode);
}

// Sets the mode and the ACL together. "u::rw-,g::r--,o::---" makes the permission bits 0640 and
// keeps no attribute; with "u:7:r--" and "m::r--" added, the bits are the same and the ACL is
// stored.
void MemoryFileSystem::giveAcl(Inode& inode, const std::string& acl) {
  const std::vector<AclTextEntry> entries = aclEntries(acl);
  inode.mode = bitsOfAcl(entries, inode.mode);
  // One of the owner's, the group's and the others' entries alone is the
  // bits: Linux keeps no ACL for it.
  const bool beyondBits =
      std::any_of(entries.begin(), entries.end(),
                  [](const AclTextEntry& entry) { return !entry.id.empty() || entry.tag == "m"; });
  if (beyondBits) {
    inode.attributes[AclName] = aclText(entries);
  } else {
    inode.attributes.erase(AclName);
  }
}

// Builds the four calls in the order list, read, write, remove. They capture the handle and the
// name by value, so they may be used after this function has returned, but they hold this object
// by pointer. Each one enters the log by itself when it is made, so a fault can strike between any
// two of them.
platform::AttributeCalls MemoryFileSystem::attributeCallsOf(FileHandle file,
                                                            const std::string& fromName) {
  using platform::AttributeSide;
  // The file a call is about, the call entered under its name.
  const auto inodeOf = [this, file, fromName](AttributeSide side) -> Inode& {
    if (side == AttributeSide::New) {
      Inode& inode = *enter(FileOperation::ChangeAccess, file).inode;
      if (!extendedAttributes_)
        fail(FileOperation::ChangeAccess, handles_.at(file).name, EOPNOTSUPP);
      return inode;
    }
    enter(FileOperation::ChangeAccess, fromName);
    if (!extendedAttributes_) fail(FileOperation::ChangeAccess, fromName, EOPNOTSUPP);
    // Looked up anew at each call, so a source that has gone in the meantime gives ENOENT.
    const auto found = directory_.find(fromName);
    if (found == directory_.end()) fail(FileOperation::ChangeAccess, fromName, ENOENT);
    return *found->second;
  };
  // A change of the new file's: the ACL by its owner or one with
  // CAP_FOWNER, as its bits; the others by one who may write it.
  const auto changed = [this, file](const std::string& attribute) -> Inode& {
    Inode& inode = *enter(FileOperation::ChangeAccess, file).inode;
    const std::string& name = handles_.at(file).name;
    if (!extendedAttributes_) fail(FileOperation::ChangeAccess, name, EOPNOTSUPP);
    if (attribute == AclName) {
      if (!anyFilesBits_ && inode.owner != user_) fail(FileOperation::ChangeAccess, name, EPERM);
    } else if (!anyFilesBits_ && (inode.owner != user_ || (inode.mode & 0200U) == 0)) {
      fail(FileOperation::ChangeAccess, name, EACCES);
    }
    return inode;
  };
  return {[inodeOf](AttributeSide side) {
            std::vector<std::string> names;
            for (const auto& entry : inodeOf(side).attributes) names.push_back(entry.first);
            return names;
          },
          [inodeOf, this, file, fromName](AttributeSide side, const std::string& attribute) {
            const Inode& inode = inodeOf(side);
            const auto found = inode.attributes.find(attribute);
            if (found == inode.attributes.end()) {
              // ENODATA is what Linux gives for an attribute that the file does not have. The
              // error carries the name of the side that was asked.
              fail(FileOperation::ChangeAccess,
                   side == AttributeSide::Old ? fromName : handles_.at(file).name, ENODATA);
            }
            return found->second;
          },
          [this, changed](const std::string& attribute, const std::string& value) {
            Inode& inode = changed(attribute);
            if (attribute == AclName) {
              // Storing the text alone would leave the mode bits behind; giveAcl derives them from
              // it.
              giveAcl(inode, value);
            } else {
              inode.attributes[attribute] = value;
            }
            touch(inode, false);
          },
          [this, changed](const std::string& attribute) {
            Inode& inode = changed(attribute);
            // An attribute that is not there is no error, and the mode bits stay as they are even
            // when the ACL is what goes.
            inode.attributes.erase(attribute);
            touch(inode, false);
          }};
}

// For setting up a test: nothing is logged, no rights are asked and the change time stays. An
// empty text takes the ACL away and leaves the bits; another text changes the bits too. The name
// has to exist, or at throws.
void MemoryFileSystem::setAccessAcl(const std::string& name, const std::string& acl) {
  Inode& inode = *directory_.at(name);
  if (acl.empty()) {
    inode.attributes.erase(AclName);
  } else {
    giveAcl(inode, acl);
  }
}

// An empty text means either that the file has no ACL or that there is no such file.
std::string MemoryFileSystem::accessAcl(const std::string& name) const {
  const auto found = directory_.find(name);
  if (found == directory_.end()) return "";
  const auto acl = found->second->attributes.find(AclName);
  return acl == found->second->attributes.end() ? "" : acl->second;
}

// Stores the value as given. An ACL belongs in setAccessAcl, which keeps the mode in step with it.
void MemoryFileSystem::setExtendedAttribute(const std::string& name, const std::string& attribute,
                                            const std::string& value) {
  directory_.at(name)->attributes[attribute] = value;
}

std::map<std::string, std::string> MemoryFileSystem::extendedAttributes(
    const std::string& name) const {
  std::map<std::string, std::string> attributes;
  if (const auto found = directory_.find(name); found != directory_.end()) {
    attributes = found->second->attributes;
  }
  // The ACL is left out, as accessAcl reports it.
  attributes.erase(AclName);
  return attributes;
}

void MemoryFileSystem::setOwner(FileHandle file, std::uint32_t owner, std::uint32_t group) {
  const Handle& handle = enter(FileOperation::ChangeOwner, file);
  Inode& inode = *handle.inode;
  if (inode.immutable) fail(FileOperation::ChangeOwner, handle.name, EPERM);
  // Without anyOwner_ a user may change the group of an own file but not its owner. For user 5, a
  // file of 5:5 may become 5:9, while 6:5 gives EPERM.
  if (!anyOwner_ && (owner != inode.owner || inode.owner != user_)) {
    fail(FileOperation::ChangeOwner, handle.name, EPERM);
  }
  inode.owner = owner;
  inode.group = group;
  touch(inode, false);
}

std::optional<FileHandle> MemoryFileSystem::openLockFile(const std::string& name) {
  enter(FileOperation::Open, name);
  checkDirectoryRights(FileOperation::Open, name, false);
  const auto found = directory_.find(name);
  if (found == directory_.end()) return std::nullopt;
  const Inode& inode = *found->second;
  refuseUnlessRegular(FileOperation::Open, name, inode);
  if (inode.immutable) fail(FileOperation::Open, name, EPERM);
  // Read and write, as the classes of its bits grant them; root may open
  // anything.
  const unsigned wanted = inode.owner == user_ ? 0600U : inode.group == group_ ? 0060U : 0006U;
  // One class decides, even where a later one would grant more. A user in the file's group meets
  // mode 0640 with 0060 wanted; 0640 & 0060 is 0040, so the open is refused.
  if (user_ != 0 && permissionBits_ && (inode.mode & wanted) != wanted) {
    fail(FileOperation::Open, name, EACCES);
  }
  return open(found->second, name);
}

// The lock is noted in the inode by handle number. Going through the open handles leaves out a
// holder that has been closed.
std::vector<FileHandle> MemoryFileSystem::lockHolders() const {
  std::vector<FileHandle> holders;
  for (const auto& [file, handle] : handles_) {
    if (handle.inode->lockHolder == file) holders.push_back(file);
  }
  return holders;
}

platform::LockTry MemoryFileSystem::tryLock(FileHandle file) {
  Handle& handle = enter(FileOperation::Lock, file);
  if (lockHeldElsewhere_) return platform::LockTry::Held;
  const std::optional<FileHandle> holder = handle.inode->lockHolder;
  // close does not clear lockHolder, so a holder whose handle is no longer open counts as gone;
  // that is how closing gives up the lock. As handle numbers are not reused, an old number cannot
  // match a new handle. Locking again by the same handle succeeds.
  if (holder && *holder != file && handles_.contains(*holder)) return platform::LockTry::Held;
  handle.inode->lockHolder = file;
  lockHandle_ = file;
  return platform::LockTry::Taken;
}

// Puts a lock file under the name that is already locked when it appears. Without replace the name
// must be free, otherwise EEXIST; with replace it must be taken, otherwise ENOENT.
FileHandle MemoryFileSystem::publishLockFile(const std::string& name,
                                             const std::string& /*draftName*/,
                                             const std::string& guardName, bool replace) {
  enter(FileOperation::Lock, name);
  checkDirectoryRights(FileOperation::Lock, name, true);
  const auto found = directory_.find(name);
  if (!replace && found != directory_.end()) fail(FileOperation::Lock, name, EEXIST);
  if (replace && found == directory_.end()) fail(FileOperation::Lock, name, ENOENT);
  if (lockHeldElsewhere_ && !replace) {
    // The other process that holds the lock put its lock file under the
    // name first, as such a process has: the user's, for the user alone.
    InodePointer theirs = newInode();
    theirs->mode = permissionBits_ ? 0600 : 0644;
    theirs->owner = user_;
    theirs->group = group_;
    changeEntries("create " + name, {{name, theirs}});
    fail(FileOperation::Lock, name, EEXIST);
  }
  // Nameless until it is whole, as O_TMPFILE makes it; then linked in.
  InodePointer inode = newInode();
  inode->mode = permissionBits_ ? 0600 : 0644;
  inode->owner = user_;
  inode->group = group_;
  const FileHandle file = open(inode, name);
  try {
    if (permissionBits_) {
      const auto guard = directory_.find(guardName);
      std::optional<platform::FileStatus> guardStatus;
      // A guard that is no regular file is treated like one that is missing.
      if (guard != directory_.end() && guard->second->kind == Kind::RegularFile) {
        guardStatus = statusFrom(*guard->second);
      }
      // The calls handed over go through enter, so those it makes are logged and can be made to
      // fail.
      platform::setUpLockFileBits(ownerAndBitsOf(file), guardStatus, user_);
    }
  } catch (...) {
    // Erased directly and not by close, which would log another call and could raise an armed
    // fault in place of the error under way. The name has not been touched at this point.
    handles_.erase(file);
    throw;
  }
  // Set before the name appears, so nobody finds the file there unlocked.
  inode->lockHolder = file;
  lockHandle_ = file;
  changeEntries((replace ? "replace " : "create ") + name, {{name, inode}});
  return file;
}

std::size_t MemoryFileSystem::readAt(FileHandle file, std::uint64_t offset,
                                     std::span<std::byte> out) {
  const Handle& handle = enter(FileOperation::Read, file);
  if (offset > LargestOffset) fail(FileOperation::Read, handle.name, EINVAL);
  // Compared by subtraction because offset plus size could wrap round; the check before it keeps
  // the difference from going below zero. Eight bytes from four below the limit are refused with
  // EFBIG.
  if (out.size() > LargestOffset - offset) fail(FileOperation::Read, handle.name, EFBIG);
  // Notes the size asked for, even if the file ends sooner.
  largestTransfer_ = std::max(largestTransfer_, out.size());
  return handle.inode->bytes.read(offset, out);
}

void MemoryFileSystem::writeAt(FileHandle file, std::uint64_t offset,
                               std::span<const std::byte> data) {
  writeEntered(enter(FileOperation::Write, file), offset, data);
}

void MemoryFileSystem::appendTo(FileHandle file, std::span<const std::byte> data) {
  const Handle& handle = enter(FileOperation::Write, file);
  // The end is taken when the call is made, so what another handle has appended before is not
  // overwritten.
  writeEntered(handle, handle.inode->bytes.size(), data);
}

// The common part of writeAt and appendTo, which have entered the call already; entering it here
// again would log one write twice.
void MemoryFileSystem::writeEntered(const Handle& handle, std::uint64_t offset,
                                    std::span<const std::byte> data) {
  if (offset > LargestOffset) fail(FileOperation::Write, handle.name, EINVAL);
  // The size of the data is tested first, so that the subtraction after it cannot wrap round.
  if (data.size() > LargestFile || offset > LargestFile - data.size()) {
    fail(FileOperation::Write, handle.name, EFBIG);
  }
  platform::SparseBytes& bytes = handle.inode->bytes;
  const std::uint64_t end = offset + data.size();
  largestTransfer_ = std::max(largestTransfer_, data.size());
  // Room is taken by bytes that land in a hole or beyond the end, not by those written over data.
  // If bytes 0 to 3 are data, writing four bytes at offset 2 adds two.
  const std::uint64_t added = data.size() - bytes.dataWithin(offset, end);
  // Filling the space exactly is allowed. A write that does not fit is refused whole, with none of
  // its bytes stored.
  if (spaceLimit_ && added > 0 && bytesInUse() + added > *spaceLimit_) {
    ++faultsInjected_;
    fail(FileOperation::Write, handle.name, ENOSPC);
  }
  // An empty write passes the checks above but leaves the times of the file alone.
  if (data.empty()) return;
  bytes.write(offset, data);
  touch(*handle.inode, true);
}

std::optional<platform::DataRange> MemoryFileSystem::nextData(FileHandle file,
                                                              std::uint64_t offset) {
  const Handle& handle = enter(FileOperation::FindData, file);
  if (offset > LargestOffset) fail(FileOperation::FindData, handle.name, EINVAL);
  const platform::SparseBytes& bytes = handle.inode->bytes;
  // Plays a file system that does not report holes: all from offset to the end counts as data, and
  // there is nothing at or past the end.
  if (!tellsHoles_) {
    if (offset >= bytes.size()) return std::nullopt;
    return platform::DataRange{offset, bytes.size()};
  }
  return bytes.nextData(offset);
}

void MemoryFileSystem::setLength(FileHandle file, std::uint64_t length) {
  const Handle& handle = enter(FileOperation::SetLength, file);
  if (length > LargestFile) fail(FileOperation::SetLength, handle.name, EFBIG);
  handle.inode->bytes.resize(length);
  touch(*handle.inode, true);
}

std::uint64_t MemoryFileSystem::size(FileHandle file) {
  return enter(FileOperation::Size, file).inode->bytes.size();
}

// Makes the bytes durable but not the name. A new file that is synced is still lost in a crash
// unless its directory entry lasts as well.
void MemoryFileSystem::sync(FileHandle file) {
  Inode& inode = *enter(FileOperation::Sync, file).inode;
  inode.durableBytes = inode.bytes;
}

void MemoryFileSystem::close(FileHandle file) {
  enter(FileOperation::Close, file);
  handles_.erase(file);
}

bool MemoryFileSystem::remove(const std::string& name) {
  enter(FileOperation::Remove, name);
  checkDirectoryRights(FileOperation::Remove, name, false);
  const auto found = directory_.find(name);
  // Comes before the check for write, so removing a name that is not there returns false even in a
  // directory the user may not change.
  if (found == directory_.end()) return false;
  checkRemovable(FileOperation::Remove, name, name);
  if (found->second->kind == Kind::Directory) fail(FileOperation::Remove, name, EISDIR);
  // The file's change time moves on: seen where it has another name left.
  changeEntries("remove " + name, {{name, nullptr}}, {found->second});
  return true;
}

void MemoryFileSystem::replace(const std::string& from, const std::string& to) {
  enter(FileOperation::Replace, from, to);
  checkDirectoryRights(FileOperation::Replace, from, false);
  const auto source = directory_.find(from);
  if (source == directory_.end()) fail(FileOperation::Replace, from, ENOENT);
  refuseUnlessRegular(FileOperation::Replace, from, *source->second);
  const auto target = directory_.find(to);
  if (target != directory_.end()) refuseUnlessRegular(FileOperation::Replace, to, *target->second);
  checkRemovable(FileOperation::Replace, from, from);
  if (target != directory_.end()) checkRemovable(FileOperation::Replace, to, from);
  // Plays a file that another program holds open in a way that forbids replacing it. The source is
  // named in the error, as for the other refusals of the target except its kind.
  if (heldOpen_.contains(to)) fail(FileOperation::Replace, from, EACCES);
  // Stands after the checks, so a rename onto itself can still fail, but it changes no time and
  // queues nothing.
  if (from == to) return;
  // The file's change time moves on, and so does that of the one whose name
  // it takes.
  std::vector<InodePointer> touched = {source->second};
  // When both names already belong to one file, it is touched once and not twice.
  if (target != directory_.end() && target->second != source->second) {
    touched.push_back(target->second);
  }
  const InodePointer inode = source->second;
  // Both changes form one operation, so a crash state contains the rename whole or not at all.
  changeEntries("rename " + from + " -> " + to, {{from, nullptr}, {to, inode}}, touched);
}

void MemoryFileSystem::link(const std::string& from, const std::string& to) {
  enter(FileOperation::Link, from, to);
  checkDirectoryRights(FileOperation::Link, from, false);
  // Linux, too, gives EPERM for a file system that has no hard links.
  if (!hardLinks_) fail(FileOperation::Link, from, EPERM);
  const auto source = directory_.find(from);
  if (source == directory_.end()) fail(FileOperation::Link, from, ENOENT);
  // Unlike replace, a link does not take a name in use. This is tested before the right to write,
  // so a taken name is reported as such in a read-only directory too.
  if (directory_.contains(to)) fail(FileOperation::Link, to, EEXIST);
  checkDirectoryRights(FileOperation::Link, from, true);
  if (source->second->immutable) fail(FileOperation::Link, from, EPERM);
  const InodePointer inode = source->second;
  changeEntries("link " + from + " -> " + to, {{to, inode}}, {inode});
}

void MemoryFileSystem::syncDirectory() {
  enter(FileOperation::SyncDirectory, ".");
  if ((userDirectoryBits() & List) == 0) {
    fail(FileOperation::Open, std::string(platform::DirectoryItself), EACCES);
  }
  // Copies which inode each name has, not the bytes: a file whose bytes were not synced comes back
  // from a crash under its name with its older durable bytes.
  durableDirectory_ = directory_;
  unflushed_.clear();
}

// The one way by which file operations change names. The change takes effect in the live directory
// at once and joins the queue, where it waits for syncDirectory or a crash. A change without an
// inode removes the name. The change times before and after are kept so that crash can take them
// back.
void MemoryFileSystem::changeEntries(std::string description, std::vector<EntryChange> changes,
                                     const std::vector<InodePointer>& touched) {
  std::vector<EntryTouch> touches;
  for (const InodePointer& inode : touched) {
    const std::int64_t before = inode->changed;
    touch(*inode, false);
    touches.push_back({inode, before, inode->changed});
  }
  for (const EntryChange& change : changes) {
    if (change.inode) {
      directory_[change.name] = change.inode;
    } else {
      directory_.erase(change.name);
    }
  }
  unflushed_.push_back(
      EntryOperation{std::move(description), std::move(changes), std::move(touches)});
}

// Lets a name set by a test survive a crash without a syncDirectory.
void MemoryFileSystem::makeDurable(const std::string& name) {
  if (const auto found = directory_.find(name); found != directory_.end()) {
    durableDirectory_[name] = found->second;
  } else {
    durableDirectory_.erase(name);
  }
  for (EntryOperation& operation : unflushed_) {
    // A change still queued for this name would be replayed over the new state by directoryAfter.
    // The operation itself stays in the queue, even with no changes left, so the positions of the
    // others hold.
    std::erase_if(operation.changes,
                  [&](const EntryChange& change) { return change.name == name; });
  }
}

std::uint64_t MemoryFileSystem::bytesInUse() const {
  // Open files that are no longer in the directory still take their room.
  std::set<const Inode*> inodes;
  // Collected by inode in a set, so a file with several names or handles is counted once.
  for (const auto& [name, inode] : directory_) inodes.insert(inode.get());
  for (const auto& [file, handle] : handles_) inodes.insert(handle.inode.get());
  std::uint64_t total = 0;
  for (const Inode* inode : inodes) total += inode->bytes.dataBytes();
  return total;
}

// Puts a new inode under the name even if a file is there, so the identity changes and open
// handles keep the old one. The mode is taken as given, without the umask, and the space limit is
// not asked; writeInPlace is for changing the same file.
void MemoryFileSystem::setFile(const std::string& name, std::string bytes, unsigned mode) {
  InodePointer inode = newInode();
  inode->bytes = platform::SparseBytes(bytes);
  inode->durableBytes = inode->bytes;
  inode->mode = mode;
  directory_[name] = std::move(inode);
  makeDurable(name);
}

void MemoryFileSystem::setSparseFile(const std::string& name, std::uint64_t length,
                                     const std::map<std::uint64_t, std::string>& data) {
  InodePointer inode = newInode();
  for (const auto& [offset, bytes] : data) inode->bytes.write(offset, bytes);
  // Done after the writes so that length has the last word: data beyond it is cut off, and a gap
  // up to it becomes a hole.
  inode->bytes.resize(length);
  inode->durableBytes = inode->bytes;
  directory_[name] = std::move(inode);
  makeDurable(name);
}

// The pointer leads into the inode itself, so it shows later writes and is good for as long as
// that inode lives.
const platform::SparseBytes* MemoryFileSystem::sparseFile(const std::string& name) const {
  const auto found = directory_.find(name);
  if (found == directory_.end() || found->second->kind != Kind::RegularFile) return nullptr;
  return &found->second->bytes;
}

// Makes an independent copy, so a test can crash or go on with one and keep the other. The log,
// the open handles and the armed faults are not taken along.
MemoryFileSystem MemoryFileSystem::snapshot() const {
  MemoryFileSystem later;
  std::map<const Inode*, InodePointer> copies;
  const auto copyOf = [&](const InodePointer& inode) -> InodePointer {
    if (!inode) return nullptr;
    // One copy per inode, however often it is met. Files with two names stay one file, and the
    // live directory, the durable one and the queue still share their inodes as before.
    InodePointer& copy = copies[inode.get()];
    if (!copy) {
      copy = std::make_shared<Inode>(*inode);
      // The copy starts without open handles, so a holder's number would mean nothing in it.
      copy->lockHolder.reset();
    }
    return copy;
  };
  for (const auto& [name, inode] : directory_) later.directory_[name] = copyOf(inode);
  for (const auto& [name, inode] : durableDirectory_) {
    later.durableDirectory_[name] = copyOf(inode);
  }
  for (const EntryOperation& operation : unflushed_) {
    EntryOperation copy{operation.description, {}};
    for (const EntryChange& change : operation.changes) {
      copy.changes.push_back({change.name, copyOf(change.inode)});
    }
    for (const EntryTouch& touched : operation.touches) {
      // The recorded times go along, since crash on the copy has to take them back as well.
      copy.touches.push_back({copyOf(touched.inode), touched.before, touched.after});
    }
    later.unflushed_.push_back(std::move(copy));
  }
  later.nextInode_ = nextInode_;
  later.clock_ = clock_;
  later.hardLinks_ = hardLinks_;
  later.lastingIdentities_ = lastingIdentities_;
  later.birthTimes_ = birthTimes_;
  later.user_ = user_;
  later.group_ = group_;
  later.unwritable_ = unwritable_;
  later.memberships_ = memberships_;
  later.directoryMode_ = directoryMode_;
  later.directoryOwnerAndGroup_ = directoryOwnerAndGroup_;
  later.umask_ = umask_;
  later.defaultAcl_ = defaultAcl_;
  later.inheritedAcl_ = inheritedAcl_;
  later.extendedAttributes_ = extendedAttributes_;
  later.anyOwner_ = anyOwner_;
  later.anyFilesBits_ = anyFilesBits_;
  later.permissionBits_ = permissionBits_;
  later.spaceLimit_ = spaceLimit_;
  return later;
}

void MemoryFileSystem::erase(const std::string& name) {
  directory_.erase(name);
  makeDurable(name);
}

void MemoryFileSystem::writeInPlace(const std::string& name, std::size_t offset,
                                    const std::string& bytes) {
  // The same inode is changed, so open handles see the new bytes and the file keeps its number. A
  // name that does not exist makes at throw.
  const InodePointer& inode = directory_.at(name);
  inode->bytes.write(offset, bytes);
  inode->durableBytes = inode->bytes;
  makeDurable(name);
  touch(*inode, true);
}

void MemoryFileSystem::appendToFile(const std::string& name, const std::string& bytes) {
  InodePointer& inode = directory_[name];
  // The lookup above adds an empty entry for an unknown name, which has to get its inode before it
  // is used.
  if (!inode) inode = newInode();
  inode->bytes.write(inode->bytes.size(), bytes);
  inode->durableBytes = inode->bytes;
  touch(*inode, true);
  makeDurable(name);
}

std::pair<std::uint32_t, std::uint32_t> MemoryFileSystem::owner(const std::string& name) const {
  const auto found = directory_.find(name);
  // The same pair as for a file of root's; exists tells the two apart.
  if (found == directory_.end()) return {0, 0};
  return {found->second->owner, found->second->group};
}

void MemoryFileSystem::setOwnerOf(const std::string& name, std::uint32_t owner,
                                  std::uint32_t group) {
  const auto found = directory_.find(name);
  if (found == directory_.end()) return;
  found->second->owner = owner;
  found->second->group = group;
  touch(*found->second, false);
}

void MemoryFileSystem::setModeOf(const std::string& name, unsigned mode) {
  const InodePointer& inode = directory_.at(name);
  inode->mode = mode & 07777U;
  touch(*inode, false);
}

void MemoryFileSystem::setModifiedTime(const std::string& name, std::int64_t ticks) {
  Inode& inode = *directory_.at(name);
  touch(inode, false);
  // Set after touch, which moves the change time on. A modified time put back to an old value
  // therefore still shows in the change time, as on a real system.
  inode.modified = ticks;
}

// Moves the inode without the checks of replace and without the log, and makes both names durable
// at once. A file already at the target is dropped.
void MemoryFileSystem::rename(const std::string& from, const std::string& to) {
  InodePointer inode = directory_.at(from);
  touch(*inode, false);
  directory_.erase(from);
  directory_[to] = std::move(inode);
  makeDurable(from);
  makeDurable(to);
}

// Like statusOf but outside the log: it adds no call number, meets no fault and asks for no
// rights.
std::optional<platform::FileStatus> MemoryFileSystem::statusAsIs(const std::string& name) const {
  const auto found = directory_.find(name);
  if (found == directory_.end()) return std::nullopt;
  return statusFrom(*found->second);
}

void MemoryFileSystem::setImmutable(const std::string& name, bool immutable) {
  const auto found = directory_.find(name);
  if (found == directory_.end()) return;
  found->second->immutable = immutable;
  touch(*found->second, false);
}

// Puts an entry without content under the name, for tests of names that hold no regular file. A
// link gets the mode 0777, as Linux shows it, and keeps no target.
void MemoryFileSystem::setEntry(const std::string& name, Kind kind) {
  InodePointer inode = newInode();
  inode->kind = kind;
  inode->mode = kind == Kind::SymbolicLink ? 0777 : kind == Kind::Directory ? 0755 : 0644;
  directory_[name] = std::move(inode);
  makeDurable(name);
}

// None means that the name is missing or that something other than a regular file is there; an
// empty file gives an empty string.
std::optional<std::string> MemoryFileSystem::file(const std::string& name) const {
  const auto found = directory_.find(name);
  if (found == directory_.end() || found->second->kind != Kind::RegularFile) return std::nullopt;
  return found->second->bytes.whole();
}

std::optional<MemoryFileSystem::Kind> MemoryFileSystem::kind(const std::string& name) const {
  const auto found = directory_.find(name);
  if (found == directory_.end()) return std::nullopt;
  return found->second->kind;
}

// Adds to the directory or replaces in it; files not in the map stay.
void MemoryFileSystem::setFiles(const std::map<std::string, std::string>& files) {
  for (const auto& [name, bytes] : files) setFile(name, bytes);
}

std::map<std::string, std::string> MemoryFileSystem::files() const {
  std::map<std::string, std::string> files;
  for (const auto& [name, inode] : directory_) {
    if (inode->kind == Kind::RegularFile) files.emplace(name, inode->bytes.whole());
  }
  return files;
}

bool MemoryFileSystem::exists(const std::string& name) const { return directory_.contains(name); }

std::vector<std::string> MemoryFileSystem::names() const {
  std::vector<std::string> result;
  for (const auto& [name, inode] : directory_) result.push_back(name);
  return result;
}

unsigned MemoryFileSystem::mode(const std::string& name) const {
  const auto found = directory_.find(name);
  return found == directory_.end() ? 0 : found->second->mode;
}

int MemoryFileSystem::openHandleCount() const { return static_cast<int>(handles_.size()); }

// The position in this list is the number that CrashState::persisted uses.
std::vector<std::string> MemoryFileSystem::unflushedEntryOperations() const {
  std::vector<std::string> result;
  for (const EntryOperation& operation : unflushed_) result.push_back(operation.description);
  return result;
}

// Gives the prefixes of the queue, the empty one included, and then each later operation alone,
// for a disk that writes entries out of order. Three operations give 4 prefixes and 2 single ones,
// 6 states of the 8 possible subsets. An empty queue gives one state, in which nothing is
// persisted.
std::vector<MemoryFileSystem::CrashState> MemoryFileSystem::crashStates() const {
  const std::size_t count = unflushed_.size();
  const std::string of = " of " + std::to_string(count);
  std::vector<CrashState> states;
  for (std::size_t length = 0; length <= count; ++length) {
    CrashState state;
    state.description = length == 0 ? "none" : "the first " + std::to_string(length);
    state.description += of + " unflushed entry operations persisted";
    for (std::size_t at = 0; at < length; ++at) {
      state.description += (at == 0 ? ": " : "; ") + unflushed_[at].description;
      state.persisted.push_back(at);
    }
    states.push_back(std::move(state));
  }
  // The first alone is the prefix of one.
  for (std::size_t at = 1; at < count; ++at) {
    states.push_back(CrashState{"only operation " + std::to_string(at + 1) + of +
                                    " persisted: " + unflushed_[at].description,
                                {at}});
  }
  return states;
}

// Replays the chosen operations over the durable directory, in the order the state lists them. The
// state has to come from the queue as it is now: after a syncDirectory its positions no longer
// fit, and at throws for one past the end.
MemoryFileSystem::Directory MemoryFileSystem::directoryAfter(const CrashState& state) const {
  Directory directory = durableDirectory_;
  for (const std::size_t at : state.persisted) {
    for (const EntryChange& change : unflushed_.at(at).changes) {
      if (change.inode) {
        directory[change.name] = change.inode;
      } else {
        directory.erase(change.name);
      }
    }
  }
  return directory;
}

// Turns the state into what a restart would find. Names come from the state and bytes from the
// last sync, while mode, owner and attributes stay as they were last set.
void MemoryFileSystem::crash(const CrashState& state) {
  // The change times the operations not persisted moved on go back with
  // them, latest first, unless something else moved them on since.
  for (std::size_t i = unflushed_.size(); i-- > 0;) {
    if (std::find(state.persisted.begin(), state.persisted.end(), i) != state.persisted.end()) {
      continue;
    }
    for (const EntryTouch& touched : unflushed_[i].touches) {
      if (touched.inode->changed == touched.after) touched.inode->changed = touched.before;
    }
  }
  // Has to come before the queue is cleared below, since the state refers to the queue by
  // position.
  directory_ = directoryAfter(state);
  for (const auto& [name, inode] : directory_) inode->bytes = inode->durableBytes;
  durableDirectory_ = directory_;
  unflushed_.clear();
  // The processes are gone with the power, so a handle from before gives EBADF, and their locks
  // end too.
  handles_.clear();
  for (const auto& [name, inode] : directory_) inode->lockHolder.reset();
  powerOffAt_.reset();
  // Where identities do not last, the remount after the power loss numbers
  // every file anew.
  if (!lastingIdentities_) {
    // A file with two names is numbered twice and has the later number under both, so they still
    // agree.
    for (const auto& [name, inode] : directory_) inode->number = nextInode_++;
  }
}

void MemoryFileSystem::crash() { crash(CrashState{"none persisted", {}}); }

// Shows what crash would leave for this state without carrying it out, hence the durable bytes and
// not the live ones.
std::map<std::string, std::string> MemoryFileSystem::filesAfter(const CrashState& state) const {
  std::map<std::string, std::string> files;
  for (const auto& [name, inode] : directoryAfter(state)) {
    if (inode->kind == Kind::RegularFile) files.emplace(name, inode->durableBytes.whole());
  }
  return files;
}

// The number is that in the log, starting at 1. A second fault for the same number takes the place
// of the first.
void MemoryFileSystem::failCall(std::uint64_t callNumber, int error) {
  callFaults_[callNumber] = error;
}

// nth counts from the first call of the operation, not from the moment the fault is set: after
// three writes, nth 4 hits the next one.
void MemoryFileSystem::failOperation(FileOperation operation, int nth, int error, bool persistent) {
  operationFaults_.push_back(OperationFault{operation, nth, error, persistent});
}

void MemoryFileSystem::failOnName(FileOperation operation, std::string name, int error) {
  nameFaults_.push_back(NameFault{operation, std::move(name), error});
}

// Limits the data of all files together, including what is there already, not the room that is
// left.
void MemoryFileSystem::setSpaceLimit(std::uint64_t totalBytes) { spaceLimit_ = totalBytes; }

std::size_t MemoryFileSystem::readScattered(FileHandle file, std::uint64_t offset,
                                            std::span<const std::span<std::byte>> pieces) {
  const Handle& handle = enter(FileOperation::Read, file);
  std::size_t total = 0;
  // Added up first, as the limits and largestTransfer_ are about the whole transfer; it counts as
  // one Read call however many pieces it has.
  for (const std::span<std::byte> piece : pieces) total += piece.size();
  if (offset > LargestOffset) fail(FileOperation::Read, handle.name, EINVAL);
  if (total > LargestOffset - offset) fail(FileOperation::Read, handle.name, EFBIG);
  largestTransfer_ = std::max(largestTransfer_, total);
  const platform::SparseBytes& bytes = handle.inode->bytes;
  std::size_t done = 0;
  for (const std::span<std::byte> piece : pieces) {
    const std::size_t count = bytes.read(offset + done, piece);
    done += count;
    // A short piece means the end of the file. With 10 bytes in the file, offset 4 and two pieces
    // of 4, the pieces get 4 and 2 bytes and the result is 6.
    if (count < piece.size()) break;
  }
  return done;
}

void MemoryFileSystem::willReadWhole(FileHandle file) {
  try {
    // Logged and open to faults like other calls, but the failure stops here, as reading works
    // without the hint.
    enter(FileOperation::ReadAhead, file);
  } catch (const std::system_error&) {
    // The hint is not given.
  }
}

std::optional<std::string> MemoryFileSystem::nameInOtherCase(const std::string& name) noexcept {
  try {
    // A fault set on List ends in the catch below, so the caller sees it as no such name.
    enter(FileOperation::List, name);
    if ((userDirectoryBits() & List) == 0) return std::nullopt;
    // The directory is kept in sorted order: the first found is the first.
    for (const auto& [other, inode] : directory_) {
      if (base::differsOnlyInCase(other, name)) return other;
    }
  } catch (...) {
    // The directory cannot be listed.
  }
  return std::nullopt;
}

unsigned MemoryFileSystem::userDirectoryBits() const {
  // The class the run's user is of: the directory's owner, its group, or
  // the others.
  if (directoryOwner() == user_) return directoryMode_ >> 6 & 07U;
  if (directoryGroup() == group_) return directoryMode_ >> 3 & 07U;
  return directoryMode_ & 07U;
}

// Tells beforehand, without a logged call, what a write would meet; "." stands for the directory
// itself. A name that is not there gives 0 unless it was marked unwritable.
int MemoryFileSystem::writeRefusal(const std::string& name) noexcept {
  const unsigned rights = userDirectoryBits();
  if ((rights & Search) == 0) return EACCES;
  if (name == ".") return (rights & Write) != 0 ? 0 : EACCES;
  if (const auto found = directory_.find(name); found != directory_.end()) {
    if (found->second->immutable) return EPERM;
  }
  return unwritable_.contains(name) ? EACCES : 0;
}

platform::DirectoryRights MemoryFileSystem::directoryRights() noexcept {
  const unsigned rights = userDirectoryBits();
  const bool list = (rights & List) != 0;
  // The last value is the reason why the directory cannot be listed, 0 when it can.
  return platform::DirectoryRights{list, (rights & Search) != 0, (rights & Write) != 0,
                                   list ? 0 : EACCES};
}

unsigned MemoryFileSystem::modeOfNewFile(unsigned requested) noexcept {
  // A default ACL takes the place of the umask, as on Linux. For 0666, a umask of 022 gives 0644,
  // while default bits of 0750 give 0640 whatever the umask.
  return defaultAcl_ ? requested & *defaultAcl_ : requested & ~umask_ & 0777U;
}

int MemoryFileSystem::removalRefusal(const std::string& name) noexcept {
  return removalRefusalOf(name);
}

platform::OwnerRights MemoryFileSystem::ownerRights() noexcept {
  return platform::OwnerRights{user_, anyOwner_, anyFilesBits_};
}

void MemoryFileSystem::withoutWriteAccess(const std::string& name) {
  if (name == ".") {
    // The write bit of the user's class cleared.
    const unsigned shift = directoryOwner() == user_ ? 6 : directoryGroup() == group_ ? 3 : 0;
    directoryMode_ &= ~(Write << shift);
  } else {
    unwritable_.insert(name);
  }
}

// Keeps the sticky bit, which removalRefusalOf looks at, and drops the set-id bits.
void MemoryFileSystem::setDirectoryMode(unsigned mode) { directoryMode_ = mode & 01777U; }

void MemoryFileSystem::setDirectoryOwner(std::uint32_t owner, std::uint32_t group) {
  directoryOwnerAndGroup_ = {owner, group};
}

std::uint32_t MemoryFileSystem::directoryOwner() const {
  // Until a test sets an owner, the directory belongs to the run's user, and follows when that
  // user is changed.
  return directoryOwnerAndGroup_ ? directoryOwnerAndGroup_->first : user_;
}

std::uint32_t MemoryFileSystem::directoryGroup() const {
  return directoryOwnerAndGroup_ ? directoryOwnerAndGroup_->second : group_;
}

void MemoryFileSystem::giveAttributesOf(platform::FileHandle file, const std::string& fromName,
                                        const platform::FileStatus& from) {
  // Both sets of calls lead back to this object, so each step is checked, logged and open to
  // faults like a call made directly.
  platform::giveCarriedAttributes(ownerAndBitsOf(file), attributeCallsOf(file, fromName), from);
}

// Wraps the handle's own operations for the platform's shared rules. The calls hold a pointer to
// this object and must not outlive it.
platform::OwnerAndBitsCalls MemoryFileSystem::ownerAndBitsOf(FileHandle file) {
  return {[this, file] { return status(file); },
          [this, file](std::uint32_t owner, std::uint32_t group) { setOwner(file, owner, group); },
          [this, file](unsigned mode) { setMode(file, mode); }};
}

platform::LockFileJudgement MemoryFileSystem::judgeLockFile(const std::string& /*lockName*/,
                                                            const platform::FileStatus& lock,
                                                            const std::string& guardName) noexcept {
  platform::LockFileJudgement judgement{platform::LockFileFit::Fits,
                                        "uid " + std::to_string(lock.owner)};
  // Where the file system keeps no permission bits there is nothing to judge by, so the lock file
  // is accepted.
  if (!permissionBits_) return judgement;
  const auto accessOf = [](std::uint32_t owner, std::uint32_t group, unsigned mode) {
    platform::PosixAccess access;
    access.owner = owner;
    access.group = group;
    access.mode = mode & 07777U;
    return access;
  };
  // Without a regular guard file, the lock file is measured against one that the run's user would
  // have for itself alone, with mode 0600.
  const auto guard = directory_.find(guardName);
  const platform::PosixAccess guardAccess =
      guard != directory_.end() && guard->second->kind == Kind::RegularFile
          ? accessOf(guard->second->owner, guard->second->group, guard->second->mode)
          : accessOf(user_, group_, 0600);
  // The run's user is a member of its group and of those memberOf gave it;
  // a file's owner, of the file's group, as the POSIX layer takes it.
  const auto member = [&](std::uint32_t user, std::uint32_t group) {
    // Root is left out of the last clause, so owning the lock file does not make root a member of
    // its group.
    return (user == user_ && group == group_) || memberships_.contains({user, group}) ||
           (user == lock.owner && group == lock.group && user != 0);
  };
  judgement.fit = platform::judgeLockFile(accessOf(lock.owner, lock.group, lock.mode), guardAccess,
                                          user_, member);
  return judgement;
}

bool MemoryFileSystem::belongsWith(const std::string& /*name*/, const platform::FileStatus& file,
                                   const std::string& /*databaseName*/,
                                   const platform::FileStatus& database) noexcept {
  return platform::belongsByOwnerAndBits(file, database, user_);
}

}  // namespace cesort::testing

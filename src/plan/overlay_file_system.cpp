// The overlay answers every operation and question of the seam over another
// file system, each from one table of nodes and names and one set of
// refusals asked underneath; kept in one file, over 400 lines, so that the
// rule of each change (what it asks of the file system underneath before it
// is kept) stands beside those of the others.
#include "plan/overlay_file_system.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "platform/permission_bits.h"
#include "platform/system_error.h"

namespace cesort::plan {

using platform::DataRange;
using platform::FileHandle;
using platform::FileOperation;
using platform::FileStatus;

namespace {

[[noreturn]] void fail(FileOperation operation, const std::string& name, int error) {
  throw platform::systemError(platform::operationName(operation), name, error);
}

// The inode numbers of the files made in memory start far above any a file
// system gives, on a device no file underneath is on.
constexpr std::uint64_t MemoryDevice = ~std::uint64_t{0};
constexpr std::uint64_t FirstMemoryInode = std::uint64_t{1} << 62;

}  // namespace

OverlayFileSystem::OverlayFileSystem(platform::FileSystem& under,
                                     const std::vector<std::string>& writtenOnly)
    : under_(under), writtenOnly_(writtenOnly.begin(), writtenOnly.end()) {
  clock_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
               .count();
}

OverlayFileSystem::~OverlayFileSystem() {
  // A node found underneath stays in underNodes_ even after its name was removed or its bytes were
  // copied, so this walk reaches the handles that underHandleOf left open.
  for (auto& [name, node] : underNodes_) {
    if (!node || !node->underHandle) continue;
    try {
      under_.close(*node->underHandle);
    } catch (...) {
      // A read-only handle given up; nothing was written through it.
    }
  }
}

// One nanosecond later at each call, so that two changes in quick succession still get different
// times and a comparison of statuses can tell them apart.
std::int64_t OverlayFileSystem::now() { return ++clock_; }

OverlayFileSystem::NodePointer OverlayFileSystem::find(const std::string& name) {
  // What changed here wins over what stands underneath. A null node is returned as it is: the name
  // was removed, and the search must not go on below.
  if (const auto changed = names_.find(name); changed != names_.end()) return changed->second;
  if (const auto known = underNodes_.find(name); known != underNodes_.end()) return known->second;
  // A name that names nothing is asked again next time.
  const std::optional<FileStatus> status = under_.statusOf(name);
  if (!status) return nullptr;
  auto node = std::make_shared<Node>();
  node->underName = name;
  node->status = *status;
  // Kept under its name underneath, so that later finds of that name give the same node and its
  // handles share one state.
  underNodes_[name] = node;
  return node;
}

OverlayFileSystem::NodePointer OverlayFileSystem::nodeOf(FileOperation operation,
                                                         FileHandle file) const {
  const auto found = handles_.find(file);
  // A handle closed or never given out fails with EBADF. sync and lockFile call this method for
  // that check alone.
  if (found == handles_.end()) fail(operation, "handle " + std::to_string(file), EBADF);
  return found->second;
}

// Handle numbers only go up, so a stale handle cannot come to mean another file. The name kept is
// the one the file was opened under, even after a rename, and serves the messages of failures.
FileHandle OverlayFileSystem::openHandle(const NodePointer& node, const std::string& name) {
  const FileHandle file = nextHandle_++;
  handles_[file] = node;
  handleNames_[file] = name;
  return file;
}

const std::string& OverlayFileSystem::nameOf(FileHandle file) const {
  return handleNames_.at(file);
}

// The node must still have its underName. The file is opened on first need and the handle kept,
// one for however many the overlay gives out; close() leaves it open and the destructor ends it. A
// rename in the overlay does not change the name used here.
FileHandle OverlayFileSystem::underHandleOf(Node& node) {
  if (!node.underHandle) {
    const std::optional<FileHandle> file = under_.openExisting(*node.underName);
    if (!file) fail(FileOperation::OpenExisting, *node.underName, ENOENT);
    node.underHandle = *file;
  }
  return *node.underHandle;
}

FileStatus OverlayFileSystem::statusOfNode(Node& node) {
  if (!node.underName || node.attributesChanged) {
    FileStatus status = node.status;
    if (!node.underName) status.size = node.shape ? node.shape->size() : node.bytes.size();
    return status;
  }
  if (const std::optional<FileStatus> status = under_.statusOf(*node.underName)) return *status;
  return node.status;
}

void OverlayFileSystem::copyIntoMemory(Node& node) {
  if (!node.underName) return;
  const FileStatus status = statusOfNode(node);
  const FileHandle file = underHandleOf(node);
  if (writtenOnly_.contains(*node.underName)) {
    // Where its data lies, none of it read.
    WrittenStretches shape;
    for (std::optional<DataRange> range = under_.nextData(file, 0); range;
         range = under_.nextData(file, range->end)) {
      shape.write(range->start, range->end - range->start);
    }
    shape.resize(std::max(shape.size(), under_.size(file)));
    node.shape = std::move(shape);
    node.status = status;
    node.status.size = node.shape->size();
    node.underName.reset();
    node.written = true;
    return;
  }
  // The file's data, a piece at a time, its holes kept as holes; a file
  // that grew since its status was taken is copied whole.
  platform::SparseBytes bytes;
  std::vector<std::byte> piece(std::size_t{64} * 1024);
  std::uint64_t length = 0;
  for (std::optional<DataRange> range = under_.nextData(file, 0); range;
       range = under_.nextData(file, length)) {
    for (std::uint64_t offset = range->start; offset < range->end;) {
      const auto count =
          static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), range->end - offset));
      const std::size_t got = under_.readAt(file, offset, std::span(piece).first(count));
      if (got == 0) break;
      bytes.write(offset, std::span(piece).first(got));
      offset += got;
    }
    length = range->end;
  }
  bytes.resize(std::max(bytes.size(), under_.size(file)));
  node.bytes = std::move(bytes);
  node.status = status;
  node.status.size = node.bytes.size();
  node.underName.reset();
  node.written = true;
}

OverlayFileSystem::NodePointer OverlayFileSystem::newFile(const std::string& name, unsigned mode) {
  auto node = std::make_shared<Node>();
  if (writtenOnly_.contains(name)) node->shape.emplace();
  node->status.device = MemoryDevice;
  node->status.inode = FirstMemoryInode + nextInode_++;
  node->status.mode = mode;
  node->status.owner = under_.ownerRights().user;
  // The group a new file gets is the directory's or the user's; which one
  // is not known here, so it is taken to differ from any a file has and to
  // be one the user may give.
  node->status.group = ~std::uint32_t{0};
  node->status.modifiedNanoseconds = node->status.changedNanoseconds = now();
  return node;
}

// The file may still be open or have another name, so the loss of one is noted on its node.
// attributesChanged must be set, or statusOfNode would ask underneath, where the name still
// stands, and get the old link count. names_ is left to the caller.
void OverlayFileSystem::dropName(Node& node) {
  FileStatus status = statusOfNode(node);
  if (status.links > 0) --status.links;
  status.changedNanoseconds = now();
  node.status = status;
  node.attributesChanged = true;
}

// Making, removing or renaming a file needs the right to write its directory, so the real
// directory is asked; the failure then names the file and the operation.
void OverlayFileSystem::checkDirectoryWritable(FileOperation operation, const std::string& name) {
  if (const int refusal = under_.writeRefusal("."); refusal != 0) fail(operation, name, refusal);
}

void OverlayFileSystem::checkRemovable(FileOperation operation, const Node& node,
                                       const std::string& reportedName) {
  // A file of the overlay's own is the user's: only the directory's rights
  // count.
  const int refusal =
      node.underName ? under_.removalRefusal(*node.underName) : under_.writeRefusal(".");
  if (refusal != 0) fail(operation, reportedName, refusal);
}

void OverlayFileSystem::checkFlushable() {
  if (const int refusal = under_.directoryRights().flushRefusal; refusal != 0) {
    fail(FileOperation::Open, std::string(platform::DirectoryItself), refusal);
  }
}

int OverlayFileSystem::refusalUnder(const std::string& name) {
  // The file system underneath words the refusal of what stands there as
  // every call of it does, without opening anything but a regular file.
  try {
    if (const std::optional<FileHandle> file = under_.openExisting(name)) under_.close(*file);
  } catch (const std::system_error& error) {
    if (const int refusal = platform::errnoOf(error); refusal != 0) return refusal;
  }
  // Reached when the open succeeded after all, the name was missing, or the error carried no
  // number.
  return EINVAL;
}

// Called only once a status has shown that the file is not regular, so it throws without a further
// test.
void OverlayFileSystem::checkRegularUnder(FileOperation operation, const std::string& name) {
  fail(operation, name, refusalUnder(name));
}

std::vector<OverlayFileSystem::NameChange> OverlayFileSystem::changes() {
  using Kind = NameChange::Kind;
  std::vector<NameChange> result;
  for (const auto& [name, node] : names_) {
    const bool standsUnder = under_.statusOf(name).has_value();
    const auto known = underNodes_.find(name);
    const NodePointer underNode = known == underNodes_.end() ? nullptr : known->second;
    if (!node) {
      // A name both made and removed in the overlay never stood underneath and is left out.
      if (standsUnder) result.push_back({name, Kind::Removed});
    } else if (!standsUnder) {
      result.push_back({name, Kind::Created});
    } else if (node != underNode) {
      // Another node than the one found underneath: after A is renamed over B, B is Replaced and
      // A, now null, Removed.
      result.push_back({name, Kind::Replaced});
    } else if (node->written) {
      // The file is back under its first name, as after A was renamed to B and then to A again; it
      // counts only if its contents were written.
      result.push_back({name, Kind::Written});
    }
  }
  for (const auto& [name, node] : underNodes_) {
    // A file written under the name it had all along never enters names_, so it is looked for
    // here. A change of mode or owner alone is not listed.
    if (!names_.contains(name) && node && node->written) result.push_back({name, Kind::Written});
  }
  std::sort(result.begin(), result.end(),
            [](const NameChange& a, const NameChange& b) { return a.name < b.name; });
  return result;
}

FileHandle OverlayFileSystem::openOrCreate(const std::string& name) {
  NodePointer node = find(name);
  if (!node) {
    checkDirectoryWritable(FileOperation::Open, name);
    node = newFile(name, under_.modeOfNewFile(0666));
    names_[name] = node;
    return openHandle(node, name);
  }
  if (node->underName) {
    if (!node->status.regular()) checkRegularUnder(FileOperation::Open, name);
    // Opened for reading and writing: both rights are needed.
    try {
      underHandleOf(*node);
    } catch (const std::system_error& error) {
      fail(FileOperation::Open, name, platform::errnoOf(error));
    }
    if (const int refusal = under_.writeRefusal(*node->underName); refusal != 0) {
      fail(FileOperation::Open, name, refusal);
    }
  }
  return openHandle(node, name);
}

FileHandle OverlayFileSystem::createEmpty(const std::string& name) {
  checkDirectoryWritable(FileOperation::Create, name);
  checkFlushable();
  if (const NodePointer node = find(name)) {
    // What stands under the name is removed first, as the user may remove
    // it; a directory is kept.
    checkRemovable(FileOperation::Create, *node, name);
    if (node->underName && node->status.kind == platform::EntryKind::Directory) {
      fail(FileOperation::Create, name, EISDIR);
    }
  }
  if (const NodePointer old = find(name)) dropName(*old);
  const NodePointer node = newFile(name, under_.modeOfNewFile(0600));
  names_[name] = node;
  return openHandle(node, name);
}

std::optional<FileHandle> OverlayFileSystem::openExisting(const std::string& name) {
  const NodePointer node = find(name);
  if (!node) return std::nullopt;
  if (node->underName) {
    if (!node->status.regular()) checkRegularUnder(FileOperation::OpenExisting, name);
    underHandleOf(*node);
  }
  return openHandle(node, name);
}

std::size_t OverlayFileSystem::readAt(FileHandle file, std::uint64_t offset,
                                      std::span<std::byte> out) {
  const NodePointer node = nodeOf(FileOperation::Read, file);
  if (node->underName) return under_.readAt(underHandleOf(*node), offset, out);
  if (node->shape) fail(FileOperation::Read, nameOf(file), EIO);
  return node->bytes.read(offset, out);
}

std::size_t OverlayFileSystem::readScattered(FileHandle file, std::uint64_t offset,
                                             std::span<const std::span<std::byte>> pieces) {
  const NodePointer node = nodeOf(FileOperation::Read, file);
  if (node->underName) return under_.readScattered(underHandleOf(*node), offset, pieces);
  std::size_t total = 0;
  for (const std::span<std::byte> piece : pieces) {
    const std::size_t got = readAt(file, offset + total, piece);
    total += got;
    // A piece not filled means the end of the file. Two pieces of 40 bytes over a file of 60 get
    // 40 and 20, and the total is 60.
    if (got < piece.size()) break;
  }
  return total;
}

void OverlayFileSystem::writeAt(FileHandle file, std::uint64_t offset,
                                std::span<const std::byte> data) {
  const NodePointer node = nodeOf(FileOperation::Write, file);
  // The offsets a file can have, as the system's own calls allow them.
  constexpr std::uint64_t LargestOffset = std::numeric_limits<std::int64_t>::max();
  if (offset > LargestOffset) fail(FileOperation::Write, nameOf(file), EINVAL);
  if (data.size() > LargestOffset - offset) fail(FileOperation::Write, nameOf(file), EFBIG);
  copyIntoMemory(*node);
  if (node->shape) {
    node->shape->write(offset, data.size());
  } else {
    node->bytes.write(offset, data);
  }
  node->status.modifiedNanoseconds = node->status.changedNanoseconds = now();
}

std::optional<DataRange> OverlayFileSystem::nextData(FileHandle file, std::uint64_t offset) {
  const NodePointer node = nodeOf(FileOperation::FindData, file);
  if (node->underName) return under_.nextData(underHandleOf(*node), offset);
  return node->shape ? node->shape->nextData(offset) : node->bytes.nextData(offset);
}

void OverlayFileSystem::setLength(FileHandle file, std::uint64_t length) {
  const NodePointer node = nodeOf(FileOperation::SetLength, file);
  constexpr std::uint64_t LargestOffset = std::numeric_limits<std::int64_t>::max();
  if (length > LargestOffset) fail(FileOperation::SetLength, nameOf(file), EINVAL);
  copyIntoMemory(*node);
  if (node->shape) {
    node->shape->resize(length);
  } else {
    node->bytes.resize(length);
  }
  node->status.modifiedNanoseconds = node->status.changedNanoseconds = now();
}

void OverlayFileSystem::appendTo(FileHandle file, std::span<const std::byte> data) {
  writeAt(file, size(file), data);
}

std::uint64_t OverlayFileSystem::size(FileHandle file) {
  return statusOfNode(*nodeOf(FileOperation::Size, file)).size;
}

FileStatus OverlayFileSystem::status(FileHandle file) {
  return statusOfNode(*nodeOf(FileOperation::Status, file));
}

std::optional<FileStatus> OverlayFileSystem::statusOf(const std::string& name) {
  const NodePointer node = find(name);
  if (!node) return std::nullopt;
  return statusOfNode(*node);
}

void OverlayFileSystem::setMode(FileHandle file, unsigned mode) {
  const NodePointer node = nodeOf(FileOperation::ChangeMode, file);
  FileStatus status = statusOfNode(*node);
  // Only the owner gives a file its bits, and a process that may act for
  // any owner.
  const platform::OwnerRights rights = under_.ownerRights();
  if (!rights.anyFilesBits && status.owner != rights.user) {
    fail(FileOperation::ChangeMode, nameOf(file), EPERM);
  }
  status.mode = mode & 07777U;
  status.changedNanoseconds = now();
  node->status = status;
  node->attributesChanged = true;
}

void OverlayFileSystem::setOwner(FileHandle file, std::uint32_t owner, std::uint32_t group) {
  const NodePointer node = nodeOf(FileOperation::ChangeOwner, file);
  FileStatus status = statusOfNode(*node);
  // Only a process that may give any owner gives a file another one; an
  // owner may give it a group (one of the owner's, which is taken to be so).
  const platform::OwnerRights rights = under_.ownerRights();
  if (!rights.anyOwner && (owner != status.owner || status.owner != rights.user)) {
    fail(FileOperation::ChangeOwner, nameOf(file), EPERM);
  }
  status.owner = owner;
  status.group = group;
  status.changedNanoseconds = now();
  node->status = status;
  node->attributesChanged = true;
}

std::optional<FileHandle> OverlayFileSystem::openLockFile(const std::string& name) {
  const NodePointer lock = find(name);
  if (!lock) return std::nullopt;
  if (lock->underName && !lock->attributesChanged) {
    if (!lock->status.regular()) checkRegularUnder(FileOperation::Open, name);
    // The real open says whether the user may open it; it changes nothing,
    // and the handle goes again at once.
    const std::optional<FileHandle> real = under_.openLockFile(*lock->underName);
    if (!real) return std::nullopt;
    under_.close(*real);
  }
  return openHandle(lock, name);
}

platform::LockTry OverlayFileSystem::tryLock(FileHandle file) {
  // No lock is taken; another run holding it is what a plan cannot know,
  // and takes to go well.
  nodeOf(FileOperation::Lock, file);
  return platform::LockTry::Taken;
}

FileHandle OverlayFileSystem::publishLockFile(const std::string& name,
                                              const std::string& /*draftName*/,
                                              const std::string& guardName, bool replace) {
  checkDirectoryWritable(FileOperation::Lock, name);
  if (!replace && find(name)) fail(FileOperation::Lock, name, EEXIST);
  const NodePointer lock = newFile(name, 0600);
  const FileHandle file = openHandle(lock, name);
  std::optional<FileStatus> guard = statusOf(guardName);
  if (guard && !guard->regular()) guard.reset();
  platform::setUpLockFileBits(ownerAndBitsOf(file), guard, under_.ownerRights().user);
  if (const NodePointer old = find(name)) dropName(*old);
  names_[name] = lock;
  return file;
}

platform::OwnerAndBitsCalls OverlayFileSystem::ownerAndBitsOf(FileHandle file) {
  return {[this, file] { return status(file); },
          [this, file](std::uint32_t owner, std::uint32_t group) { setOwner(file, owner, group); },
          [this, file](unsigned mode) { setMode(file, mode); }};
}

void OverlayFileSystem::giveAttributesOf(FileHandle file, const std::string& /*fromName*/,
                                         const FileStatus& from) {
  platform::giveOwnerAndBits(ownerAndBitsOf(file), from);
}

platform::LockFileJudgement OverlayFileSystem::judgeLockFile(
    const std::string& lockName, const FileStatus& lock, const std::string& guardName) noexcept {
  try {
    // A lock file underneath, as it stands there, is the real one's to judge.
    const NodePointer node = find(lockName);
    const NodePointer guard = find(guardName);
    const auto unchanged = [](const NodePointer& of, const std::string& name) {
      return !of || (of->underName == name && !of->attributesChanged);
    };
    if (node && unchanged(node, lockName) && unchanged(guard, guardName)) {
      return under_.judgeLockFile(lockName, lock, guardName);
    }
    std::optional<FileStatus> guardStatus = statusOf(guardName);
    if (guardStatus && !guardStatus->regular()) guardStatus.reset();
    return platform::judgeLockFileByBits(lock, guardStatus, under_.ownerRights().user, true);
  } catch (...) {
    return platform::LockFileJudgement{};
  }
}

bool OverlayFileSystem::belongsWith(const std::string& name, const FileStatus& file,
                                    const std::string& databaseName,
                                    const FileStatus& database) noexcept {
  try {
    // Two files underneath as they stand there are the real one's to judge.
    const auto unchanged = [&](const std::string& of) {
      const NodePointer node = find(of);
      return node && node->underName == of && !node->attributesChanged;
    };
    if (unchanged(name) && unchanged(databaseName)) {
      return under_.belongsWith(name, file, databaseName, database);
    }
  } catch (...) {
    return false;
  }
  return platform::belongsByOwnerAndBits(file, database, under_.ownerRights().user);
}

void OverlayFileSystem::sync(FileHandle file) { nodeOf(FileOperation::Sync, file); }

void OverlayFileSystem::close(FileHandle file) {
  nodeOf(FileOperation::Close, file);
  // Only the overlay's handle ends. The node lives on while a name, underNodes_ or another handle
  // holds it.
  handles_.erase(file);
  handleNames_.erase(file);
}

bool OverlayFileSystem::remove(const std::string& name) {
  const NodePointer node = find(name);
  if (!node) return false;
  // The right to remove it is weighed before what it is, as the system
  // weighs them.
  checkRemovable(FileOperation::Remove, *node, name);
  if (node->underName && node->status.kind == platform::EntryKind::Directory) {
    fail(FileOperation::Remove, name, EISDIR);
  }
  dropName(*node);
  names_[name] = nullptr;
  return true;
}

void OverlayFileSystem::replace(const std::string& from, const std::string& to) {
  const NodePointer source = find(from);
  if (!source) fail(FileOperation::Replace, from, ENOENT);
  if (source->underName && !source->status.regular()) {
    checkRegularUnder(FileOperation::Replace, from);
  }
  const NodePointer target = find(to);
  if (target && target->underName && !target->status.regular()) {
    checkRegularUnder(FileOperation::Replace, to);
  }
  checkDirectoryWritable(FileOperation::Replace, from);
  // Two names of one file: the rename does nothing.
  if (source == target) return;
  // The file goes from its name, and the one it replaces from its own.
  checkRemovable(FileOperation::Replace, *source, from);
  if (target) checkRemovable(FileOperation::Replace, *target, from);
  if (target) dropName(*target);
  names_[to] = source;
  names_[from] = nullptr;
}

int OverlayFileSystem::replaceRefusal(const std::string& name) noexcept {
  try {
    // A file of the overlay's own is held by nobody else.
    const NodePointer node = find(name);
    if (!node || !node->underName) return 0;
    return under_.replaceRefusal(*node->underName);
  } catch (...) {
    // A failure to ask must not come out as 0, which says that nothing refuses the replacement.
    return ENOMEM;
  }
}

void OverlayFileSystem::link(const std::string& from, const std::string& to) {
  const NodePointer source = find(from);
  if (!source) fail(FileOperation::Link, from, ENOENT);
  // Unlike replace, a link does not take over a name in use; a name removed earlier in the overlay
  // is free again.
  if (find(to)) fail(FileOperation::Link, from, EEXIST);
  checkDirectoryWritable(FileOperation::Link, from);
  FileStatus status = statusOfNode(*source);
  ++status.links;
  status.changedNanoseconds = now();
  source->status = status;
  source->attributesChanged = true;
  // Both names now share one node, so a write or a change of mode through either shows under both.
  names_[to] = source;
}

void OverlayFileSystem::syncDirectory() { checkFlushable(); }

bool OverlayFileSystem::keepsFileIdentities() noexcept { return under_.keepsFileIdentities(); }

int OverlayFileSystem::writeRefusal(const std::string& name) noexcept {
  if (name == ".") return under_.writeRefusal(name);
  try {
    const NodePointer node = find(name);
    if (node && !node->underName) return 0;
    // The file is asked about by its name underneath: after A is renamed to B, a question about B
    // goes down as A. A name without a node is passed on as given.
    return under_.writeRefusal(node ? *node->underName : name);
  } catch (const std::system_error& error) {
    return platform::errnoOf(error);
  } catch (...) {
    return ENOMEM;
  }
}

platform::DirectoryRights OverlayFileSystem::directoryRights() noexcept {
  return under_.directoryRights();
}

unsigned OverlayFileSystem::modeOfNewFile(unsigned requested) noexcept {
  return under_.modeOfNewFile(requested);
}

int OverlayFileSystem::removalRefusal(const std::string& name) noexcept {
  try {
    const NodePointer node = find(name);
    if (!node) return 0;
    return node->underName ? under_.removalRefusal(*node->underName) : under_.writeRefusal(".");
  } catch (const std::system_error& error) {
    return platform::errnoOf(error);
  } catch (...) {
    return ENOMEM;
  }
}

platform::OwnerRights OverlayFileSystem::ownerRights() noexcept { return under_.ownerRights(); }

std::optional<std::string> OverlayFileSystem::nameInOtherCase(const std::string& name) noexcept {
  // The names the overlay made are the run's own, in upper case: only the
  // directory underneath holds another's.
  std::optional<std::string> found = under_.nameInOtherCase(name);
  if (found) {
    const auto changed = names_.find(*found);
    // A name removed in the overlay no longer counts, though it still stands underneath.
    if (changed != names_.end() && !changed->second) return std::nullopt;
  }
  return found;
}

void OverlayFileSystem::willReadWhole(FileHandle /*file*/) {}

}  // namespace cesort::plan

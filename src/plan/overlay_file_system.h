// OverlayFileSystem: the directory as a run would leave it, with the real
// directory left as it is.
//
// Every read goes to the file system underneath; every change (a file
// created, written, re-moded, given an owner, renamed, linked or removed) is
// kept in memory, over it, and seen by every later call as if it had been
// made. A run made over an overlay does all that it would do, and the
// directory underneath is never written: nothing is created, written,
// renamed or removed there, no lock is taken and no lock file made.
//
// What a change needs is asked of the file system underneath before it is
// made, so that the overlay refuses what the real call would refuse, with
// the same errno value: a name that stands for anything but a regular file
// (ELOOP, EISDIR, EINVAL), a file or a directory the user may not write
// (writeRefusal), a name the user may not take out of the directory
// (removalRefusal: a sticky directory), a directory that cannot be flushed
// (directoryRights), bits or an owner the user may not give (ownerRights).
// A new file gets the bits the directory gives it (modeOfNewFile). The
// overlay decides none of these by rules of its own. What cannot be
// known without writing is taken to succeed: a write or a sync never fails
// (a full disk, a quota, an error of the device), a group is taken to be
// one the user may give, and the database lock is taken to be free (another
// run holding it is what a plan cannot know). Files created over it are new
// files of their own, with inode numbers no file underneath has.
//
// Of a file written under one of the names it is told are written only (a
// run's work files), the overlay keeps its length and where it holds data,
// not its bytes (WrittenStretches), so that what a plan holds is what the
// run holds; reading such a file fails (EIO), for no run reads back what it
// writes there: what it needs of its work files, their checksums, it takes
// as it writes them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "plan/written_stretches.h"
#include "platform/file_system.h"
#include "platform/permission_bits.h"
#include "platform/sparse_bytes.h"

namespace cesort::plan {

class OverlayFileSystem final : public platform::FileSystem {
 public:
  // The overlay reads `under`, which must outlive it, and never changes it;
  // of the files it writes under writtenOnly it keeps no bytes.
  explicit OverlayFileSystem(platform::FileSystem& under,
                             const std::vector<std::string>& writtenOnly = {});
  ~OverlayFileSystem() override;
  OverlayFileSystem(const OverlayFileSystem&) = delete;
  OverlayFileSystem& operator=(const OverlayFileSystem&) = delete;

  // What the changes came to, for the names of the directory underneath:
  // each name whose file would be another or gone, or that would name a file
  // where it names none now.
  struct NameChange {
    // Created: a name that names nothing now; Replaced: another file under
    // the name; Removed: nothing under it any more; Written: the same file,
    // its bytes changed.
    enum class Kind { Created, Replaced, Removed, Written };
    std::string name;
    Kind kind = Kind::Created;
    bool operator==(const NameChange&) const = default;
  };
  std::vector<NameChange> changes();

  platform::FileHandle openOrCreate(const std::string& name) override;
  platform::FileHandle createEmpty(const std::string& name) override;
  std::optional<platform::FileHandle> openExisting(const std::string& name) override;
  std::size_t readAt(platform::FileHandle file, std::uint64_t offset,
                     std::span<std::byte> out) override;
  void writeAt(platform::FileHandle file, std::uint64_t offset,
               std::span<const std::byte> data) override;
  void appendTo(platform::FileHandle file, std::span<const std::byte> data) override;
  std::uint64_t size(platform::FileHandle file) override;
  // A file underneath the overlay has not changed answers from underneath;
  // a file in memory keeps its holes as a file on the disk does.
  std::optional<platform::DataRange> nextData(platform::FileHandle file,
                                              std::uint64_t offset) override;
  // In memory, as a write is.
  void setLength(platform::FileHandle file, std::uint64_t length) override;
  platform::FileStatus status(platform::FileHandle file) override;
  std::optional<platform::FileStatus> statusOf(const std::string& name) override;
  // The lock file as the real run would find and make it; no lock is taken
  // (tryLock is always Taken) and nothing is made underneath.
  std::optional<platform::FileHandle> openLockFile(const std::string& name) override;
  platform::LockTry tryLock(platform::FileHandle file) override;
  platform::FileHandle publishLockFile(const std::string& name, const std::string& draftName,
                                       const std::string& guardName, bool replace) override;
  // Owners and access as the overlay keeps them for its files, by the rules
  // of permission_bits.h on its own calls, which refuse what the real ones
  // would; a question about files underneath the overlay has not changed is
  // passed through. giveAttributesOf gives the owner, group and bits; the
  // access ACL and user.* attributes the real call copies too
  // (carried_attributes.h) are taken to be given, as they are wherever the
  // owner and bits are: the new file is the user's own until a process that
  // may give any owner gives it another, and the ACL is given by whoever may
  // give the bits. Where they cannot be read (an I/O error), a plan cannot
  // know it.
  void giveAttributesOf(platform::FileHandle file, const std::string& fromName,
                        const platform::FileStatus& from) override;
  platform::LockFileJudgement judgeLockFile(const std::string& lockName,
                                            const platform::FileStatus& lock,
                                            const std::string& guardName) noexcept override;
  bool belongsWith(const std::string& name, const platform::FileStatus& file,
                   const std::string& databaseName,
                   const platform::FileStatus& database) noexcept override;
  void sync(platform::FileHandle file) override;
  void close(platform::FileHandle file) override;
  bool remove(const std::string& name) override;
  void replace(const std::string& from, const std::string& to) override;
  int replaceRefusal(const std::string& name) noexcept override;
  void link(const std::string& from, const std::string& to) override;
  void syncDirectory() override;
  std::size_t readScattered(platform::FileHandle file, std::uint64_t offset,
                            std::span<const std::span<std::byte>> pieces) override;
  bool keepsFileIdentities() noexcept override;
  int writeRefusal(const std::string& name) noexcept override;
  // As underneath; a file the overlay made may be removed wherever the
  // directory may be written.
  platform::DirectoryRights directoryRights() noexcept override;
  unsigned modeOfNewFile(unsigned requested) noexcept override;
  int removalRefusal(const std::string& name) noexcept override;
  platform::OwnerRights ownerRights() noexcept override;
  // As underneath, less the names the overlay removed.
  std::optional<std::string> nameInOtherCase(const std::string& name) noexcept override;
  void willReadWhole(platform::FileHandle file) override;

  // Gives the open file the permission bits mode (07777), or the owner and
  // group, in memory, refused (EPERM) where the real call would be: the
  // calls giveAttributesOf and publishLockFile make (permission_bits.h).
  void setMode(platform::FileHandle file, unsigned mode);
  void setOwner(platform::FileHandle file, std::uint32_t owner, std::uint32_t group);

 private:
  // The calls that change the open file, for permission_bits.h.
  platform::OwnerAndBitsCalls ownerAndBitsOf(platform::FileHandle file);

  // A file as the overlay sees it: one of the directory underneath, read
  // through a handle of its own until it is first changed, or one in memory:
  // made by the overlay, or a file underneath copied at its first write.
  struct Node {
    std::optional<std::string> underName;  // the name underneath, until copied
    std::optional<platform::FileHandle> underHandle;
    platform::SparseBytes bytes;  // once in memory, its holes kept
    // Instead of bytes, for a file written only: its length and data.
    std::optional<WrittenStretches> shape;
    platform::FileStatus status;  // once in memory, or with changed attributes
    bool attributesChanged = false;
    bool written = false;  // a file underneath whose bytes were changed
  };
  using NodePointer = std::shared_ptr<Node>;

  // The node a name stands for now: none for a name that names nothing, or a
  // file the overlay removed.
  NodePointer find(const std::string& name);
  NodePointer nodeOf(platform::FileOperation operation, platform::FileHandle file) const;
  platform::FileHandle openHandle(const NodePointer& node, const std::string& name);
  // The name a handle was opened under.
  const std::string& nameOf(platform::FileHandle file) const;
  platform::FileStatus statusOfNode(Node& node);
  platform::FileHandle underHandleOf(Node& node);
  void copyIntoMemory(Node& node);
  // A new file for name, written only where name is one of those.
  NodePointer newFile(const std::string& name, unsigned mode);
  // One name fewer for the file: removed, or replaced by another file.
  void dropName(Node& node);
  // Fails operation on name with the errno value the user would be refused
  // with for creating or removing names in the directory, if any.
  void checkDirectoryWritable(platform::FileOperation operation, const std::string& name);
  // Fails operation, naming reportedName, with the errno value the user
  // would be refused with for taking node's name out of the directory
  // (removalRefusal), if any.
  void checkRemovable(platform::FileOperation operation, const Node& node,
                      const std::string& reportedName);
  // Fails as the directory's open where the directory cannot be flushed.
  void checkFlushable();
  // The errno value the real call refuses a name with that stands for
  // anything but a regular file underneath (ELOOP, EISDIR, EINVAL), and the
  // failure of operation with it.
  int refusalUnder(const std::string& name);
  void checkRegularUnder(platform::FileOperation operation, const std::string& name);
  std::int64_t now();

  platform::FileSystem& under_;
  const std::set<std::string> writtenOnly_;
  // The names the overlay changed: each to its node, or to none once removed.
  std::map<std::string, NodePointer> names_;
  // The nodes of names underneath the overlay has looked at, so that each
  // file underneath is one node however it is reached.
  std::map<std::string, NodePointer> underNodes_;
  std::map<platform::FileHandle, NodePointer> handles_;
  std::map<platform::FileHandle, std::string> handleNames_;
  platform::FileHandle nextHandle_ = 1 << 20;
  std::uint64_t nextInode_ = 1;
  std::int64_t clock_ = 0;
};

}  // namespace cesort::plan

// A file system in memory for unit tests, modelled on inodes so that a power
// loss can be simulated, with a plan of faults to inject.
//
// A directory maps names to inodes. Each inode keeps its bytes and its durable
// bytes (as of its last successful sync). The directory keeps a durable copy
// of itself (as of the last successful syncDirectory) and the entry operations
// made since, in order: each creation, removal, rename and link. A power loss
// may persist any prefix of those operations, or any single one alone; every
// file keeps only its durable bytes. What the test puts in place (setFile,
// setEntry, appendToFile) is durable at once.
//
// Every call made through the FileSystem interface (but
// keepsFileIdentities and the questions of owners, access and rights, which
// are no file operations) gets a call number
// (from 1, over all operations) and an entry in the call log; the fault plan
// picks calls by number, by operation and count, or by operation and file
// name, and the power can be cut at a call. A failing call throws
// std::system_error and has no effect, except that a failing close still
// gives the handle up, and that a creation planned to fail after its new
// name stands (failAfterCreation) leaves that name.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/carried_attributes.h"
#include "platform/file_system.h"
#include "platform/permission_bits.h"
#include "platform/sparse_bytes.h"

namespace cesort::testing {

class MemoryFileSystem final : public platform::FileSystem {
 public:
  struct Call {
    platform::FileOperation operation;
    // The file's name; for a handle, the name it was opened under; for
    // replace, the file moved (from); for syncDirectory, ".".
    std::string name;
    // For replace only: the name the file was moved to.
    std::string to{};

    bool operator==(const Call&) const = default;
  };

  // What an entry of the directory is.
  enum class Kind { RegularFile, SymbolicLink, Fifo, Device, Socket, Directory };

  MemoryFileSystem() = default;
  // Moved, never copied: a copy would share its files with the original.
  // snapshot() makes a file system of its own.
  MemoryFileSystem(MemoryFileSystem&&) = default;
  MemoryFileSystem& operator=(MemoryFileSystem&&) = default;
  MemoryFileSystem(const MemoryFileSystem&) = delete;
  MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

  // The disk as a later process finds it: a file system of its own with the
  // same entries, each file with its inode number, bytes, durable bytes,
  // times, permission bits and owner, hard links kept as links, and the
  // same unflushed entry operations; the same kind of disk (hard links,
  // lasting identities, space limit) and run user. No handle is open, the
  // directory lock is free, and there is no fault plan, hook or call log.
  MemoryFileSystem snapshot() const;

  // The interface. New files get the bits modeOfNewFile gives: 0644 by
  // openOrCreate, 0600 by createEmpty under the umask of 022 they start with.
  //
  // The directory's rights are the kernel's (setDirectoryMode): without
  // search every look-up, open, creation, removal and rename of a name is
  // refused (EACCES); without write every creation, removal and rename;
  // without read the listing (nameInOtherCase answers none), and, as on
  // POSIX, the flush: syncDirectory and createEmpty then fail as the
  // directory's open. A file the user may not write (withoutWriteAccess) is
  // refused an open for writing (EACCES). In a sticky directory a name is
  // taken out only by the owner of its file or of the directory, or by a
  // process with CAP_FOWNER (EPERM). An owner is given
  // by one with CAP_CHOWN, bits by the owner or one with CAP_FOWNER
  // (withoutCapabilities).
  platform::FileHandle openOrCreate(const std::string& name) override;
  platform::FileHandle createEmpty(const std::string& name) override;
  std::optional<platform::FileHandle> openExisting(const std::string& name) override;
  std::size_t readAt(platform::FileHandle file, std::uint64_t offset,
                     std::span<std::byte> out) override;
  void writeAt(platform::FileHandle file, std::uint64_t offset,
               std::span<const std::byte> data) override;
  // A write at the end, one call (FileOperation::Write).
  void appendTo(platform::FileHandle file, std::span<const std::byte> data) override;
  std::uint64_t size(platform::FileHandle file) override;
  // A file keeps its holes (platform::SparseBytes): what was never written
  // past an end, or left by a length set past it. After withoutHoles(), as
  // a file system that tells none, the rest of the file is data.
  std::optional<platform::DataRange> nextData(platform::FileHandle file,
                                              std::uint64_t offset) override;
  void withoutHoles() { tellsHoles_ = false; }
  void setLength(platform::FileHandle file, std::uint64_t length) override;
  platform::FileStatus status(platform::FileHandle file) override;
  std::optional<platform::FileStatus> statusOf(const std::string& name) override;
  // The lock of a file, held by one handle at a time (as an flock by one
  // open file): Held while another open handle holds it, or for every try
  // after holdLockElsewhere(). A lock file is published whole and locked at
  // once (no call of the look at the guard and the owner's and bits'
  // calls it makes, which are counted: Status, ChangeOwner, ChangeMode), as
  // one entry operation "create NAME" (or "replace NAME"); it gets the bits
  // of a lock file for the guard, or 0644 after withoutPermissionBits().
  // openLockFile refuses, with EACCES, a user other than root whose class
  // its bits give no read and write. Both are held to the directory's
  // rights as every name's operation is: a look-up needs search, the
  // publication write too (EACCES).
  std::optional<platform::FileHandle> openLockFile(const std::string& name) override;
  platform::LockTry tryLock(platform::FileHandle file) override;
  platform::FileHandle publishLockFile(const std::string& name, const std::string& draftName,
                                       const std::string& guardName, bool replace) override;
  // Owners and access as POSIX has them (permission_bits.h,
  // carried_attributes.h): giving a file's attributes and setting up the
  // lock file are the calls they make (status, setOwner, setMode, and the
  // extended attributes' calls, each a ChangeAccess under the name of the
  // file it is about: the old file's listing and reads, the new file's
  // listing, reads, sets and removals); the questions are no calls. An
  // access ACL agrees with the bits as the kernel keeps them: setting one
  // gives the bits its owner's, mask's (else owning group's) and others'
  // entries, giving bits rewrites those entries.
  void setMode(platform::FileHandle file, unsigned mode);
  void setOwner(platform::FileHandle file, std::uint32_t owner, std::uint32_t group);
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
  // A name another process holds open so that it cannot be replaced (as
  // Windows keeps a file open without delete sharing): the replace fails
  // with EACCES, and replaceRefusal says so. No call of its own.
  void replace(const std::string& from, const std::string& to) override;
  int replaceRefusal(const std::string& name) noexcept override {
    return heldOpen_.contains(name) ? EACCES : 0;
  }
  void holdOpenElsewhere(const std::string& name) { heldOpen_.insert(name); }
  // Fails with EPERM after withoutHardLinks(), as on a file system that has
  // none.
  void link(const std::string& from, const std::string& to) override;
  void withoutHardLinks() { hardLinks_ = false; }
  void syncDirectory() override;
  // One call, however many pieces.
  std::size_t readScattered(platform::FileHandle file, std::uint64_t offset,
                            std::span<const std::span<std::byte>> pieces) override;
  // Yes, unless withoutLastingIdentities() was called: then inode numbers
  // are made up, as on FAT.
  bool keepsFileIdentities() noexcept override { return lastingIdentities_; }
  void withoutLastingIdentities() { lastingIdentities_ = false; }
  // Every new inode gets a birth time of its own, a tick of the file
  // system's clock, unless withoutBirthTimes() was called: then statuses
  // give 0, as FAT through FUSE does.
  void withoutBirthTimes() { birthTimes_ = false; }
  // The next inode made, by the run or the test, gets the number, as ext4
  // gives a freed inode's number to the next file made; the test frees it
  // first. Its birth time is its own.
  void reuseInodeNumber(std::uint64_t number) { reusedInode_ = number; }
  // EACCES for what withoutWriteAccess names, or "." where the directory may
  // not be written or searched, and for any name where it may not be
  // searched; EPERM for an immutable file; 0 for anything else; no call.
  int writeRefusal(const std::string& name) noexcept override;
  // The questions of rights, no calls: the directory's mode, the umask or
  // default ACL, the sticky rule, the run's user and its capabilities.
  platform::DirectoryRights directoryRights() noexcept override;
  unsigned modeOfNewFile(unsigned requested) noexcept override;
  int removalRefusal(const std::string& name) noexcept override;
  platform::OwnerRights ownerRights() noexcept override;
  // A call like the others (FileOperation::ReadAhead) that changes nothing.
  // A fault planned for it counts as injected and, like a handle not open,
  // means only that the hint is not given: it throws nothing.
  void willReadWhole(platform::FileHandle file) override;
  // A call like the others (FileOperation::List, with the name asked
  // about); a fault planned for it counts as injected and means that the
  // directory cannot be listed: none.
  std::optional<std::string> nameInOtherCase(const std::string& name) noexcept override;

  // Test-side access: not counted, not logged, never failing.
  void setFile(const std::string& name, std::string bytes, unsigned mode = 0644);
  // A file of length bytes, data only where data puts bytes (by offset),
  // holes elsewhere; durable at once, 0644.
  void setSparseFile(const std::string& name, std::uint64_t length,
                     const std::map<std::uint64_t, std::string>& data);
  // The regular file's bytes with their holes, as they stand; none as for
  // file(). file() and files() give the bytes whole: not for a file of a
  // gigabyte.
  const platform::SparseBytes* sparseFile(const std::string& name) const;
  // The most bytes one read or write asked for (a scattered read: all its
  // pieces), over every call so far.
  std::size_t largestTransfer() const { return largestTransfer_; }
  // Appends to the file in place, as another process would: same file, new
  // length and change time. The bytes are durable at once.
  void appendToFile(const std::string& name, const std::string& bytes);
  // Removes the entry, as another process would; durable at once.
  void erase(const std::string& name);
  // Writes bytes over the file's own from offset on, in place, as another
  // process would: same file, new modification time. Durable at once.
  void writeInPlace(const std::string& name, std::size_t offset, const std::string& bytes);
  // The file's immutable attribute (chattr +i), as another process with the
  // right sets or clears it: as the kernel keeps it, from everyone, root
  // included, its name is not removed, renamed or renamed over, and it is
  // not opened for writing, linked, re-moded or given an owner (EPERM);
  // removalRefusal and writeRefusal say so. It goes with the file (a
  // snapshot keeps it).
  void setImmutable(const std::string& name, bool immutable = true);
  // A file's access ACL, in a text form of entries joined by commas, as
  // "u::rw-,u:1001:rw-,g::r--,m::rw-,o::r--" ("u", "g", "m", "o"; a user
  // or group id for a named entry; each permission "rwx" with "-" for one
  // not granted); setting one gives the file the bits it says, as on
  // Linux; an empty one removes it. The text is kept as set, each entry's
  // permissions in the three-letter form. accessAcl answers "" for a file
  // without one (test-side).
  void setAccessAcl(const std::string& name, const std::string& acl);
  std::string accessAcl(const std::string& name) const;
  // A file's extended attributes of every namespace but the ACL's, name ->
  // value, and one set (test-side). As on Linux, a file system without
  // them (withoutExtendedAttributes) answers every call on them with
  // EOPNOTSUPP.
  void setExtendedAttribute(const std::string& name, const std::string& attribute,
                            const std::string& value);
  std::map<std::string, std::string> extendedAttributes(const std::string& name) const;
  void withoutExtendedAttributes() { extendedAttributes_ = false; }
  // Owner and group of a file, and giving them to it (test-side), which
  // moves its change time on as a chown does.
  std::pair<std::uint32_t, std::uint32_t> owner(const std::string& name) const;
  void setOwnerOf(const std::string& name, std::uint32_t owner, std::uint32_t group);
  // Gives the file bits, as a chmod by another process: change time on.
  void setModeOf(const std::string& name, unsigned mode);
  // Puts the file's modification time at ticks, as touch -r or cp -p does:
  // its change time moves on, as the kernel's does.
  void setModifiedTime(const std::string& name, std::int64_t ticks);
  // Moves the name to another, over whatever had it, as another process's
  // rename (mv): the file's change time moves on. Durable at once.
  void rename(const std::string& from, const std::string& to);
  // A file's status as a look would give it (test-side, no call); none for
  // a missing name.
  std::optional<platform::FileStatus> statusAsIs(const std::string& name) const;
  // Another process holds the database lock for as long as any run waits:
  // every try of a lock is Held, and where no lock file is there yet, the
  // other process's own (0600, the user's) takes the name as the run's
  // publication fails with EEXIST.
  void holdLockElsewhere() { lockHeldElsewhere_ = true; }
  // The open handles that hold the lock of a file, named or not.
  std::vector<platform::FileHandle> lockHolders() const;
  // Whether the handle that last took a lock is still open.
  bool databaseLocked() const { return handles_.contains(lockHandle_); }
  // The run's user, and the group its new lock file gets.
  void setUser(std::uint32_t user, std::uint32_t group) {
    user_ = user;
    group_ = group;
  }
  // The user is a member of the group, as the user database says; the run's
  // user always is of its own group (setUser).
  void memberOf(std::uint32_t user, std::uint32_t group) { memberships_.insert({user, group}); }
  // The user may not write the named file, or "." the directory itself (its
  // write bit cleared, as setDirectoryMode does).
  void withoutWriteAccess(const std::string& name);
  // The directory's bits (0700 to start with), read as the kernel reads
  // them for the class the run's user is of: read lists, write changes
  // names, search looks them up; 01000 is the sticky bit. Its owner and
  // group are the run's user's and group until setDirectoryOwner.
  void setDirectoryMode(unsigned mode);
  void setDirectoryOwner(std::uint32_t owner, std::uint32_t group);
  // The umask new files are made under (022 to start with), or a default
  // ACL of the directory that leaves new files at most bits, the umask left
  // aside; where it has named entries (acl, in setAccessAcl's form), a new
  // file gets them as its access ACL, masked by its bits as the kernel
  // masks them.
  void setUmask(unsigned mask) { umask_ = mask; }
  void setDefaultAcl(unsigned bits, std::string acl = {}) {
    defaultAcl_ = bits;
    inheritedAcl_ = std::move(acl);
  }
  // The run as an unprivileged process: no CAP_CHOWN, no CAP_FOWNER. Until
  // then it may give any owner and any file's bits, whoever its user is.
  void withoutCapabilities() {
    anyOwner_ = false;
    anyFilesBits_ = false;
  }
  // As the FAT family: a new lock file gets bits of the mount, 0644, and
  // every lock file fits.
  void withoutPermissionBits() { permissionBits_ = false; }
  // Called with each call as it is made, before the fault plan is asked:
  // what another process does at that moment.
  void setHook(std::function<void(const Call&)> hook) { hook_ = std::move(hook); }
  // A stop request comes as call number callNumber is made, before the hook
  // and the fault plan are asked: stopRequest() gives signal from then on.
  // A run on this file system that is to see it is given stopRequest() as
  // its stop check.
  void requestStopAt(std::uint64_t callNumber, int signal) {
    stopAt_ = callNumber;
    stopSignal_ = signal;
  }
  int stopRequest() const { return stopRequest_; }
  // An entry of another kind, in place of whatever had the name; durable.
  void setEntry(const std::string& name, Kind kind);
  // The bytes of the regular file of that name; none for a missing name or
  // an entry of another kind.
  std::optional<std::string> file(const std::string& name) const;
  // Every regular file at once: name -> bytes.
  void setFiles(const std::map<std::string, std::string>& files);
  std::map<std::string, std::string> files() const;
  // Whether an entry of any kind has the name, and which kind.
  bool exists(const std::string& name) const;
  std::optional<Kind> kind(const std::string& name) const;
  std::vector<std::string> names() const;        // every entry, sorted
  unsigned mode(const std::string& name) const;  // 0 for a missing file
  int openHandleCount() const;

  // A state a power loss can leave the directory in: which of the entry
  // operations made since the last successful syncDirectory reached the disk,
  // by their places in that list (from 0, ascending), and the words that say
  // which.
  struct CrashState {
    std::string description;
    std::vector<std::size_t> persisted;
  };

  // The entry operations not yet flushed, in the order they were made:
  // "create A.TMP", "remove A.TMP", "rename A.TMP -> A.DAT", "link A.DAT ->
  // B.DAT". A createEmpty over an existing entry is a removal and a creation.
  std::vector<std::string> unflushedEntryOperations() const;

  // Every state a power loss at this moment can leave the directory in: the
  // unflushed entry operations persisted as a prefix of their list (none, the
  // first, the first two, ..., all), or any single one alone. The first is
  // none persisted.
  std::vector<CrashState> crashStates() const;

  // Power loss into the state: the durable directory with the operations the
  // state persists applied in their order, every file its durable bytes, all
  // handles and the directory lock gone; then the power is back on and the
  // directory as it stands is durable. Without lasting identities, every
  // file gets a new inode number, as a remount gives.
  void crash(const CrashState& state);
  // The power loss that persists no unflushed entry operation.
  void crash();
  // The regular files (name -> durable bytes) a crash into the state would
  // leave, the file system left as it is.
  std::map<std::string, std::string> filesAfter(const CrashState& state) const;

  // The power goes before call number callNumber: it and every later call,
  // of whatever operation, fail with EIO and change nothing, until crash().
  void powerOffAt(std::uint64_t callNumber) { powerOffAt_ = callNumber; }

  // The fault plan.
  // Call number callNumber fails with error.
  void failCall(std::uint64_t callNumber, int error);
  // Call number callNumber, a createEmpty, makes its new file and then fails
  // with error, as a real creation whose look at the new file fails: an
  // AfterCreationFailure, the file under its name, the handle given up.
  void failAfterCreation(std::uint64_t callNumber, int error) {
    afterCreationFaults_[callNumber] = error;
  }
  // The nth call (from 1) of operation fails with error; with persistent, so
  // does every later one.
  void failOperation(platform::FileOperation operation, int nth, int error,
                     bool persistent = false);
  // Every call of operation on the named file fails with error (for replace,
  // when either name matches).
  void failOnName(platform::FileOperation operation, std::string name, int error);
  // A write that would make the files' data (their holes left out) add up
  // to more than totalBytes fails with ENOSPC.
  void setSpaceLimit(std::uint64_t totalBytes);
  std::uint64_t faultsInjected() const { return faultsInjected_; }

  const std::vector<Call>& calls() const { return calls_; }
  // From now on each call also notes the step the run says it is in, as
  // step() gives it: stepsOfCalls()[i] is that of call i + 1.
  void noteStepsFrom(std::function<int()> step) { stepSource_ = std::move(step); }
  const std::vector<int>& stepsOfCalls() const { return stepsOfCalls_; }
  std::uint64_t callCount() const { return calls_.size(); }

 private:
  struct Inode;
  // The calls that change the open file, for permission_bits.h, and the
  // calls on its and the old file's extended attributes, for
  // carried_attributes.h.
  platform::OwnerAndBitsCalls ownerAndBitsOf(platform::FileHandle file);
  platform::AttributeCalls attributeCallsOf(platform::FileHandle file, const std::string& fromName);
  // A new file's access ACL from the directory's default ACL, if any.
  void inheritAcl(Inode& inode) const;
  // The ACL (setAccessAcl's form) set, and the bits it says given.
  static void giveAcl(Inode& inode, const std::string& acl);
  struct Inode {
    platform::SparseBytes bytes;
    platform::SparseBytes durableBytes;
    unsigned mode = 0644;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::uint64_t number = 0;
    // Ticks of the file system's clock at the last change of the data and
    // of the data or the attributes.
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    // The tick it was made at: its birth time.
    std::int64_t born = 0;
    Kind kind = Kind::RegularFile;
    // Its extended attributes, the access ACL (platform::AccessAclAttribute)
    // in setAccessAcl's text form among them.
    std::map<std::string, std::string> attributes;
    // The handle that holds the file's lock, while it is open.
    std::optional<platform::FileHandle> lockHolder;
    // The immutable attribute (chattr +i).
    bool immutable = false;
  };
  using InodePointer = std::shared_ptr<Inode>;
  using Directory = std::map<std::string, InodePointer, std::less<>>;

  struct Handle {
    InodePointer inode;
    std::string name;
  };

  // One change of a directory entry: the name now names the inode, or, for
  // none, nothing.
  struct EntryChange {
    std::string name;
    InodePointer inode;
  };

  // An entry operation not yet flushed: its description and its changes,
  // which are made together or not at all.
  // A change time an entry operation moved on, from before to after: one
  // the power loss does not persist is put back with it.
  struct EntryTouch {
    InodePointer inode;
    std::int64_t before = 0;
    std::int64_t after = 0;
  };

  struct EntryOperation {
    std::string description;
    std::vector<EntryChange> changes;
    std::vector<EntryTouch> touches{};
  };

  struct OperationFault {
    platform::FileOperation operation;
    int nth;
    int error;
    bool persistent;
  };

  struct NameFault {
    platform::FileOperation operation;
    std::string name;
    int error;
  };

  // Counts and logs a call and throws when the fault plan says it fails.
  void enter(platform::FileOperation operation, const std::string& name,
             const std::string& to = {});
  // Counts and logs a call on a handle; returns the handle, or throws EBADF
  // for one not open.
  Handle& enter(platform::FileOperation operation, platform::FileHandle file);

  // A write on a handle whose call has been entered.
  void writeEntered(const Handle& handle, std::uint64_t offset, std::span<const std::byte> data);
  // Opens the inode, which must be a regular file's, under name.
  platform::FileHandle open(const InodePointer& inode, const std::string& name);
  // Throws EACCES on name for operation where the directory may not be
  // searched, or, with write, written.
  void checkDirectoryRights(platform::FileOperation operation, const std::string& name,
                            bool write) const;
  // The directory's bits for the class the run's user is of (List, Write,
  // Search), its owner and its group.
  static constexpr unsigned List = 04;
  static constexpr unsigned Write = 02;
  static constexpr unsigned Search = 01;
  unsigned userDirectoryBits() const;
  std::uint32_t directoryOwner() const;
  std::uint32_t directoryGroup() const;
  // The refusal of taking the entry name out of the directory, and the
  // throw of it.
  int removalRefusalOf(const std::string& name) const;
  // Throws the refusal of taking the entry name out of the directory.
  void checkRemovable(platform::FileOperation operation, const std::string& name,
                      const std::string& reportedName) const;
  // Throws the refusal of an entry that is no regular file.
  void refuseUnlessRegular(platform::FileOperation operation, const std::string& name,
                           const Inode& inode) const;
  // Makes the changes in the directory and lists them as one unflushed
  // operation.
  // The entries changed, and the change times of the files touched moved on.
  void changeEntries(std::string description, std::vector<EntryChange> changes,
                     const std::vector<InodePointer>& touched = {});
  // Makes the entry of that name durable as it stands now (test-side
  // changes): no unflushed operation changes it any more.
  void makeDurable(const std::string& name);
  Directory directoryAfter(const CrashState& state) const;
  std::uint64_t bytesInUse() const;
  InodePointer newInode();
  void touch(Inode& inode, bool data);
  // The inode's status; its links are the names it has in the directory.
  platform::FileStatus statusFrom(const Inode& inode) const;

  Directory directory_;
  Directory durableDirectory_;
  std::vector<EntryOperation> unflushed_;
  std::map<platform::FileHandle, Handle> handles_;
  platform::FileHandle nextHandle_ = 3;
  std::uint64_t nextInode_ = 1;
  std::optional<std::uint64_t> reusedInode_;
  bool birthTimes_ = true;
  std::int64_t clock_ = 0;
  bool lockHeldElsewhere_ = false;
  bool hardLinks_ = true;
  bool lastingIdentities_ = true;
  platform::FileHandle lockHandle_ = -1;
  std::uint32_t user_ = 0;
  std::set<std::string> heldOpen_;
  std::uint32_t group_ = 0;
  std::set<std::string> unwritable_;
  std::set<std::pair<std::uint32_t, std::uint32_t>> memberships_;
  unsigned directoryMode_ = 0700;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> directoryOwnerAndGroup_;
  unsigned umask_ = 022;
  std::optional<unsigned> defaultAcl_;
  std::string inheritedAcl_;
  bool extendedAttributes_ = true;
  bool anyOwner_ = true;
  bool anyFilesBits_ = true;
  bool permissionBits_ = true;
  std::function<void(const Call&)> hook_;
  std::optional<std::uint64_t> stopAt_;
  int stopSignal_ = 0;
  int stopRequest_ = 0;

  std::vector<Call> calls_;
  std::function<int()> stepSource_;
  std::vector<int> stepsOfCalls_;
  std::map<platform::FileOperation, int> operationCounts_;
  std::map<std::uint64_t, int> callFaults_;
  std::map<std::uint64_t, int> afterCreationFaults_;
  std::vector<OperationFault> operationFaults_;
  std::vector<NameFault> nameFaults_;
  std::optional<std::uint64_t> spaceLimit_;
  std::optional<std::uint64_t> powerOffAt_;
  std::uint64_t faultsInjected_ = 0;
  std::size_t largestTransfer_ = 0;
  bool tellsHoles_ = true;
};

}  // namespace cesort::testing

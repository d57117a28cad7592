// The lock file of the POSIX file system: made nameless, given its access,
// locked, and only then linked in under its name, so that no one ever sees
// it without its access.
//
// The file is made with O_TMPFILE where the file system has nameless files
// (ext4, XFS, Btrfs, tmpfs, ...) and linked in through /proc/self/fd, which
// fails with EEXIST where the name is taken. Elsewhere it is made under the
// draft name, exclusively, and locked at once, so that a draft whose lock
// another run can take was left by a killed run; it is then linked in, or,
// where the file system has no hard links, renamed in with RENAME_NOREPLACE.
// On a file system that has neither and keeps no owners or bits (the FAT
// family), the final name is created exclusively: a file there is whole as
// it is made.
#include <fcntl.h>
#include <linux/magic.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/access_rules.h"
#include "platform/posix/posix_access.h"
#include "platform/posix/posix_file_system.h"
#include "platform/system_error.h"

namespace cesort::platform {

namespace {

[[noreturn]] void failLock(const std::string& name, int error) {
  throw systemError(operationName(FileOperation::Lock), name, error);
}

// One try at an flock: true when taken, false while another holds it; any
// other answer is an error of the lock.
bool flockAtOnce(int descriptor, const std::string& name) {
  while (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) failLock(name, errno);
  }
  return true;
}

// The file system type FUSE mounts report.
constexpr decltype(statfs::f_type) FuseSuperMagic = FUSE_SUPER_MAGIC;

// Whether the file system of descriptor keeps owners and permission bits of
// its own for each file: the FAT family gives every file those of the mount.
bool keepsOwnersAndBits(int descriptor) {
  struct statfs system {};
  if (::fstatfs(descriptor, &system) != 0) return true;
  if (system.f_type == MSDOS_SUPER_MAGIC || system.f_type == EXFAT_SUPER_MAGIC) return false;
  if (system.f_type != FuseSuperMagic) return true;
  // A FUSE file system may keep them (sshfs) or not (FAT through FUSE, which
  // answers that it has no such call): asked by giving the file the bits it
  // has, which changes nothing where they are kept.
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) return true;
  if (::fchmod(descriptor, status.st_mode & 07777U) == 0) return true;
  return errno != ENOSYS && errno != EOPNOTSUPP;
}

// The answers of a file system that has no nameless files, or no hard links.
bool noNamelessFiles(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}
bool noHardLinks(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == EMLINK || error == ENOSYS ||
         error == EXDEV;
}

// A descriptor closed unless it is kept; with a draft name, removed too.
class NewFile {
 public:
  NewFile(int directory, int file) noexcept : directory_(directory), file_(file) {}
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  // The descriptor closes itself after.
  ~NewFile() {
    if (!file_.valid() || !draft_) return;
    // Only the file this run made, never another run's draft.
    struct stat named {};
    struct stat own {};
    if (::fstatat(directory_, draft_->c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        ::fstat(file_.get(), &own) == 0 && named.st_ino == own.st_ino &&
        named.st_dev == own.st_dev) {
      ::unlinkat(directory_, draft_->c_str(), 0);
    }
  }
  int get() const noexcept { return file_.get(); }
  void namedAs(const std::string& draft) { draft_ = draft; }
  void unnamed() noexcept { draft_.reset(); }
  UniqueDescriptor keep() noexcept { return UniqueDescriptor(file_.release()); }

 private:
  int directory_;
  UniqueDescriptor file_;
  std::optional<std::string> draft_;
};

}  // namespace

std::optional<FileHandle> PosixFileSystem::openLockFile(const std::string& name) {
  checkDirectory(FileOperation::Open, name);
  // Looked at before it is opened, so that a FIFO or a device is never
  // opened at all.
  checkRegularOrMissing(FileOperation::Open, name);
  try {
    return open(FileOperation::Open, name, 0, 0);
  } catch (const std::system_error& error) {
    if (errnoOf(error) == ENOENT) return std::nullopt;
    throw;
  }
}

LockTry PosixFileSystem::tryLock(FileHandle file) {
  const std::string& name = nameOf(FileOperation::Lock, file);
  return flockAtOnce(file, name) ? LockTry::Taken : LockTry::Held;
}

int PosixFileSystem::makeLockFile(const std::string& draftName, bool& named, bool& draftBusy) {
  named = false;
  draftBusy = false;
  // Private to the user until it has its access; nobody sees it meanwhile.
  const int nameless = ::openat(directory_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (nameless >= 0) return nameless;
  if (!noNamelessFiles(errno)) failLock(directoryName_, errno);
  const int draft = ::openat(directory_, draftName.c_str(),
                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (draft >= 0) {
    named = true;
    return draft;
  }
  if (errno != EEXIST) failLock(draftName, errno);
  // Another run's draft, still being made, or one a killed run left: its
  // maker holds its lock from the moment it made it.
  const int found = ::openat(directory_, draftName.c_str(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  draftBusy = true;
  if (found < 0) return -1;
  NewFile left(directory_, found);
  struct stat status {};
  if (::fstat(found, &status) == 0 && S_ISREG(status.st_mode) && flockAtOnce(found, draftName)) {
    left.namedAs(draftName);  // removed as it is closed
  }
  return -1;
}

namespace {

// The guard's access; without a guard (no REVIEW.CED, or no regular file
// under its name), that of a file of the run's own user alone.
PosixAccess guardAccess(int directory, const std::string& guardName) {
  if (std::optional<PosixAccess> guard = regularAccessAt(directory, guardName)) return *guard;
  PosixAccess own;
  own.owner = ::geteuid();
  own.group = ::getegid();
  own.mode = 0600;
  return own;
}

}  // namespace

void PosixFileSystem::giveLockAccess(int file, const std::string& name,
                                     const std::string& guardName) {
  if (!keepsOwnersAndBits(file)) return;
  // Those who may write the guard, by its owner, group, bits and ACL, and
  // group memberships from the system's user and group files.
  const PosixAccess wanted = lockAccessFor(guardAccess(directory_, guardName), ::geteuid(),
                                           ::getegid(), mayGiveAnyOwner(), isMember);
  giveAccess(file, name, wanted, accessOf(file, name));
}

bool PosixFileSystem::putInPlace(int file, bool named, const std::string& name,
                                 const std::string& draftName, bool replace) {
  if (!named) {
    const std::string self = "/proc/self/fd/" + std::to_string(file);
    if (!replace) {
      if (::linkat(AT_FDCWD, self.c_str(), directory_, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        failLock(name, errno);
      }
      return true;
    }
    // Replacing: linked in under the draft name first, then renamed over.
    ::unlinkat(directory_, draftName.c_str(), 0);
    if (::linkat(AT_FDCWD, self.c_str(), directory_, draftName.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      failLock(draftName, errno);
    }
  } else if (!replace) {
    if (::linkat(directory_, draftName.c_str(), directory_, name.c_str(), 0) == 0) {
      ::unlinkat(directory_, draftName.c_str(), 0);
      return true;
    }
    // A run that took the lock meanwhile removed the draft as a stale one:
    // the caller looks again, as when the name is taken.
    if (errno == ENOENT) failLock(name, EEXIST);
    if (!noHardLinks(errno)) failLock(name, errno);
    if (::renameat2(directory_, draftName.c_str(), directory_, name.c_str(), RENAME_NOREPLACE) ==
        0) {
      return true;
    }
    if (errno != EINVAL && errno != ENOSYS) failLock(name, errno);
    return false;
  }
  if (::renameat(directory_, draftName.c_str(), directory_, name.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(directory_, draftName.c_str(), 0);
    failLock(name, error);
  }
  return true;
}

FileHandle PosixFileSystem::publishLockFile(const std::string& name, const std::string& draftName,
                                            const std::string& guardName, bool replace) {
  checkDirectory(FileOperation::Lock, name);
  bool named = false;
  bool draftBusy = false;
  const int made = makeLockFile(draftName, named, draftBusy);
  // Another run is making one: the caller looks again.
  if (made < 0) failLock(name, EEXIST);
  NewFile file(directory_, made);
  if (named) file.namedAs(draftName);
  // Locked before anyone can see it, so that it is this run's lock the
  // moment it has its name.
  if (!flockAtOnce(made, named ? draftName : name)) failLock(name, EEXIST);
  giveLockAccess(made, name, guardName);
  if (putInPlace(made, named, name, draftName, replace)) {
    file.unnamed();
  } else {
    // No hard links and no renaming without replacing: where the file
    // system keeps no owners or bits either, a file made under the final
    // name is whole as it is made.
    if (keepsOwnersAndBits(made)) failLock(name, EOPNOTSUPP);
    const int direct = ::openat(directory_, name.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (direct < 0) failLock(name, errno);
    NewFile fresh(directory_, direct);
    fresh.namedAs(name);
    if (!flockAtOnce(direct, name)) failLock(name, EEXIST);
    fresh.unnamed();
    // The draft is this run's, under its flock since it was made, so no
    // other run has removed it: it goes by name (where inode numbers do not
    // last, as through FUSE, the destructor could not tell it for its own).
    if (named) {
      ::unlinkat(directory_, draftName.c_str(), 0);
      file.unnamed();
    }
    return enroll(fresh.keep(), name);
  }
  return enroll(file.keep(), name);
}

LockFileJudgement PosixFileSystem::judgeLockFile(const std::string& lockName,
                                                 const FileStatus& lock,
                                                 const std::string& guardName) noexcept {
  try {
    LockFileJudgement judgement{LockFileFit::Fits, {}};
    if (directory_ < 0 || !keepsOwnersAndBits(directory_)) return judgement;
    if (!lock.regular()) return LockFileJudgement{LockFileFit::Foreign, userWords(lock.owner)};
    // The owner, group and bits the caller looked at, with the ACL the file
    // under the name carries (a file the core then opens is checked to be
    // the one it looked at).
    PosixAccess base;
    base.owner = lock.owner;
    base.group = lock.group;
    base.mode = lock.mode & 07777U;
    const PosixAccess found = withAclAt(directory_, lockName, base);
    // A file's group is one its owner was a member of when it was given,
    // as only root may give another: the user database aside (which may not
    // know the lock file's owner at all), its owner counts as a member of
    // it, unless the directory hands its own group to every new file.
    // Asked only of the lock file's own owner and group.
    const auto handsItsGroup = [&] {
      struct stat directory {};
      return ::fstat(directory_, &directory) == 0 && (directory.st_mode & S_ISGID) != 0 &&
             directory.st_gid == found.group;
    };
    const auto member = [&](std::uint32_t user, std::uint32_t group) {
      return isMember(user, group) ||
             (user == found.owner && group == found.group && user != 0 && !handsItsGroup());
    };
    judgement.fit =
        platform::judgeLockFile(found, guardAccess(directory_, guardName), ::geteuid(), member);
    // Words for a failure's text only: they read the user database.
    if (judgement.fit != LockFileFit::Fits) judgement.owner = userWords(lock.owner);
    return judgement;
  } catch (...) {
    return LockFileJudgement{};
  }
}

}  // namespace cesort::platform

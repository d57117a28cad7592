#include "platform/permission_bits.h"

#include <cerrno>
#include <string>

namespace cesort::platform {

namespace {

constexpr unsigned OwnerWrite = 0200;
constexpr unsigned GroupWrite = 0020;
constexpr unsigned OthersWrite = 0002;
constexpr unsigned WriteBits = 0222;
constexpr unsigned OwnerReadWrite = 0600;
constexpr unsigned GroupReadWrite = 0060;
constexpr unsigned OthersReadWrite = 0006;
constexpr unsigned ReadWrite = 0666;
constexpr unsigned AllBits = 07777;

// The answers of a file system that keeps no owners or permission bits to
// the calls that would change them.
bool nothingToGive(int error) { return error == ENOSYS || error == EOPNOTSUPP; }

}  // namespace

unsigned permittedLockBits(const FileStatus& lock, const std::optional<FileStatus>& guard,
                           std::uint32_t user) noexcept {
  unsigned bits = 0;
  // Write permission on the guard earns a class both read and write here; read permission alone
  // earns nothing. With guard and lock of one owner and group and a guard mode of 0664, the result
  // is 0660.
  if (lock.owner == user || (guard && lock.owner == guard->owner && (guard->mode & OwnerWrite))) {
    bits |= OwnerReadWrite;
  }
  if (guard && lock.group == guard->group && (guard->mode & GroupWrite)) bits |= GroupReadWrite;
  if (guard && (guard->mode & OthersWrite)) bits |= OthersReadWrite;
  return bits;
}

bool trustedLockFile(const FileStatus& lock, const std::optional<FileStatus>& guard,
                     std::uint32_t user) noexcept {
  const bool owned = lock.owner == user || (guard && lock.owner == guard->owner);
  // Fewer bits than permitted are fine, one more is not: mode 0666 where 0660 is permitted leaves
  // 0006 and is refused. Execute and set-id bits are masked out and do not count.
  return owned && (lock.mode & ReadWrite & ~permittedLockBits(lock, guard, user)) == 0;
}

bool belongsByOwnerAndBits(const FileStatus& file, const FileStatus& database,
                           std::uint32_t runUser) noexcept {
  if (file.owner != database.owner && file.owner != runUser) return false;
  // Compares class by class: a file of 0664 beside a database of 0644 leaves 0020, so it does not
  // belong.
  if ((file.mode & WriteBits & ~database.mode) != 0) return false;
  // The same group bit means other people when the groups differ, so a group-writable file must
  // also share the database's group.
  return (file.mode & GroupWrite) == 0 || file.group == database.group;
}

void giveOwnerAndBits(const OwnerAndBitsCalls& file, const FileStatus& from) {
  const FileStatus present = asPart(FileOperation::Status, [&] { return file.status(); });
  if (present.owner != from.owner || present.group != from.group) {
    asPart(FileOperation::ChangeOwner, [&] { file.setOwner(from.owner, from.group); });
  }
  // Giving a file another owner may clear its set-user and set-group bits,
  // so the bits are given after the owner.
  if (present.mode != from.mode || present.owner != from.owner || present.group != from.group) {
    asPart(FileOperation::ChangeMode, [&] { file.setMode(from.mode); });
  }
}

void setUpLockFileBits(const OwnerAndBitsCalls& file, const std::optional<FileStatus>& guard,
                       std::uint32_t user) {
  FileStatus lock = asPart(FileOperation::Status, [&] { return file.status(); });
  // The guard's owner where the user may give it (root), else the user's
  // own; the guard's group where the user may give it (root, or a member).
  if (guard && (lock.owner != guard->owner || lock.group != guard->group)) {
    const auto give = [&](std::uint32_t owner, std::uint32_t group) {
      try {
        file.setOwner(owner, group);
        lock.owner = owner;
        lock.group = group;
        return true;
      } catch (const std::system_error& error) {
        const int reason = errnoOf(error);
        if (reason == EPERM || nothingToGive(reason)) return false;
        throw PartFailure(FileOperation::ChangeOwner, error);
      }
    };
    if (!give(guard->owner, guard->group) && lock.group != guard->group) {
      give(lock.owner, guard->group);
    }
  }
  const unsigned bits = permittedLockBits(lock, guard, user);
  if (bits == (lock.mode & AllBits)) return;
  try {
    file.setMode(bits);
  } catch (const std::system_error& error) {
    if (nothingToGive(errnoOf(error))) return;
    throw PartFailure(FileOperation::ChangeMode, error);
  }
}

LockFileJudgement judgeLockFileByBits(const FileStatus& lock,
                                      const std::optional<FileStatus>& guard, std::uint32_t user,
                                      bool bitsKept) {
  LockFileJudgement judgement{LockFileFit::Fits, "uid " + std::to_string(lock.owner)};
  if (!bitsKept) return judgement;
  if (!trustedLockFile(lock, guard, user)) {
    judgement.fit = LockFileFit::Foreign;
  } else if ((lock.mode & ReadWrite) != permittedLockBits(lock, guard, user)) {
    // Fewer may open it than may write the guard: made without bits by an
    // earlier version, or the guard's access changed since.
    judgement.fit = LockFileFit::Stale;
  }
  return judgement;
}

}  // namespace cesort::platform

// The questions of rights, owners and access that a run asks of the file
// system instead of reading owners, groups or permission bits itself: what
// the run's user may do with the directory and its files, what a new file
// gets, who the run is to the files' owners, what a work file takes of the
// file it stands for, how a lock file found in place stands to the
// database, and whether a file found under a commit's names belongs with
// it. POSIX answers by owners, groups, permission bits and ACLs
// (access_rules.h, permission_bits.h), Windows by owner SIDs and DACLs.
// Every question but giveAttributesOf, which gives, only asks: none opens,
// creates or changes anything, and none throws (a question that fails
// answers in the direction of refusal).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_status.h"

namespace cesort::platform {

// How a lock file found in place stands to the database whose file under
// guardName (REVIEW.CED) says who may change it.
enum class LockFileFit {
  // Its owner may write the guard, and it lets every writer of the guard
  // open it and nobody else: it is the database's lock.
  Fits,
  // Its owner may write the guard and nobody else may open it, but it does
  // not let every writer of the guard open it (made without permission bits
  // by an earlier version, or the guard's access changed since): it is
  // replaced under its lock by a run that can take that.
  Stale,
  // Its owner may not write the guard, or it lets someone open it who may
  // not: never used, never waited on.
  Foreign,
};

struct LockFileJudgement {
  LockFileFit fit = LockFileFit::Foreign;
  // Who owns it, in words for a failure text ("uid 1001 (bob)").
  std::string owner;
};

// What the run's user may do with the directory itself, as the system decides
// it for this process (its bits or ACL, the process's capabilities, a
// read-only mount). Look-ups, opens, creations, removals and renames of names
// need search; creations, removals and renames write too; listing its names
// (nameInOtherCase) needs list.
struct DirectoryRights {
  bool list = false;
  bool search = false;
  bool write = false;
  // 0 when the directory can be flushed to the disk (syncDirectory),
  // otherwise the errno value that refuses it: on POSIX the directory is
  // flushed through a descriptor opened for reading, which a directory the
  // user may not list does not give (EACCES).
  int flushRefusal = 0;

  bool operator==(const DirectoryRights&) const = default;
};

// Who the run is to the files' owners, and what it may do to files that are
// not its own.
struct OwnerRights {
  // The run's effective user id: the owner of every file it makes.
  std::uint32_t user = 0;
  // Whether it may give a file any owner and any group (on Linux
  // CAP_CHOWN); without it, only the owner may give a file a group, and
  // nobody another owner.
  bool anyOwner = false;
  // Whether it may give permission bits to a file that is not its own (on
  // Linux CAP_FOWNER); without it, only the owner may.
  bool anyFilesBits = false;

  bool operator==(const OwnerRights&) const = default;
};

class FileAccess {
 public:
  virtual ~FileAccess() = default;

  // Whether the run's user may write the existing file name, or, for ".",
  // create and remove names in the directory: 0 when so, otherwise the errno
  // value an open for writing (or a creation) would fail with: EACCES, EPERM
  // or EROFS. It asks; it opens, creates and changes nothing, and it never
  // throws (a question that fails answers with its errno value).
  virtual int writeRefusal(const std::string& name) noexcept = 0;

  // The questions a plan asks before it takes a change to succeed. Each asks;
  // none opens, creates or changes anything, and none throws (a question that
  // fails answers in the direction of refusal).

  // What the run's user may do with the directory itself (DirectoryRights).
  // POSIX: faccessat of the directory as the effective user (AT_EACCESS),
  // for reading, searching and writing each.
  virtual DirectoryRights directoryRights() noexcept = 0;

  // The permission bits a file created here asking for requested (0666 by
  // openOrCreate, 0600 by createEmpty) is given. POSIX: requested less the
  // umask; where the directory has a default ACL (system.posix_acl_default),
  // requested as that ACL masks it, the umask left aside, as the kernel
  // does.
  virtual unsigned modeOfNewFile(unsigned requested) noexcept = 0;

  // Whether the user may take the entry name out of the directory now:
  // remove it, rename it away or rename another file over it. 0 when so (or
  // when nothing has the name), otherwise the errno value the removal would
  // be refused with: EACCES or EROFS where the directory may not be
  // written, EPERM where the entry is immutable or append-only (on Linux
  // its statx attributes, chattr +i or +a: refused to everyone), and EPERM
  // where the directory is sticky (restricted deletion) and neither the
  // entry nor the directory is the user's and the user may not override
  // that (on Linux CAP_FOWNER).
  virtual int removalRefusal(const std::string& name) noexcept = 0;

  // Who the run is to the files' owners, and what it may change of files
  // not its own (OwnerRights). POSIX: the effective user id, and the
  // process's effective capabilities CAP_CHOWN and CAP_FOWNER (capget).
  virtual OwnerRights ownerRights() noexcept = 0;

  // What files carry beyond their bytes: who owns them and who may open
  // them. The run never reads owners or permission bits itself; it asks
  // these questions, whose answers are the platform's: on POSIX owners,
  // groups and permission bits (permission_bits.h), on Windows the owner
  // SID and the DACL of a file's security descriptor and its attributes.

  // Gives the open file what the file under fromName, of status from (as
  // the caller took it), carries. POSIX (carried_attributes.h): its owner
  // and group where they differ (failure: a PartFailure of ChangeOwner),
  // its user.* extended attributes exactly (ChangeAccess), its permission
  // bits where they or the owner differ (ChangeMode), since giving a file
  // another owner may clear its set-user and set-group bits, then its access
  // ACL exactly, or none where it has none (ChangeAccess); reading the old
  // file's ACL and attributes is a part of ChangeAccess too, and a file
  // system that keeps none gives none. Windows: its owner SID where it
  // differs (ChangeOwner: where the user may not give it, as on POSIX) and
  // its DACL where it differs (ChangeAccess), then its attributes
  // (read-only, hidden, system, archive, not content indexed: ChangeMode). A
  // look at the open file that fails is a PartFailure of Status.
  virtual void giveAttributesOf(FileHandle file, const std::string& fromName,
                                const FileStatus& from) = 0;

  // How the lock file under lockName, of status lock, stands to the
  // database whose guard is guardName (LockFileFit). POSIX: by owners,
  // groups, permission bits and access ACLs (access_rules.h), memberships
  // from the system's user and group files; Windows: by owner SIDs and
  // DACLs. Where the file system
  // keeps no owners or bits, every lock file fits. It never throws: a
  // question that fails answers Foreign.
  virtual LockFileJudgement judgeLockFile(const std::string& lockName, const FileStatus& lock,
                                          const std::string& guardName) noexcept = 0;

  // Whether the file under name, of status file, belongs to the database
  // whose file under databaseName has status database (trust.h): owned by
  // that file's owner or by the run's user, and writable by no one who may
  // not write that file. POSIX: belongsByOwnerAndBits. Windows: its owner
  // SID is the database file's or the run's user's (EqualSid), and its DACL
  // allows writing to no one the database file's does not. It never
  // throws: a question that fails answers no.
  virtual bool belongsWith(const std::string& name, const FileStatus& file,
                           const std::string& databaseName,
                           const FileStatus& database) noexcept = 0;
};

}  // namespace cesort::platform

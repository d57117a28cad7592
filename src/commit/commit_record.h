// The commit record CE-SORT.CMT: the one file whose presence on the disk says
// that a replacement of the database is under way and may be finished.
//
// It is written and flushed once the four work files are complete and on the
// disk, and removed once all four have been renamed over their database
// files. It is short text, one line per replaced file in a fixed order, then
// a line with the checksum of all that comes before it:
//
//   ce-sort commit 4
//   REVIEW.TMP REVIEW.CED 5994995 9f3c0e5b8d2a4f61 1311 1700000000123456789
//     1700000000023456789 old 1207 5994995 1690000000000000000
//     1690000000500000000 -                       (one line, shown in three)
//   INDEX.TMP INDEX.CED ...
//   TITLE.TMP TITLE.CED ...
//   CE-SORT.LST LATEST.CED ...
//   check 5a5a5a5a5a5a5a5a
//
// Each file line gives the work file and the database file it replaces; the
// length and checksum of the work file once complete, its inode number, its
// modification time and its birth time (nanoseconds; 0 where the file system
// keeps none); then, after "old", what the database file was when the run
// read it: its inode number, length, modification time and change time, and
// its checksum where file identities do not outlast a remount (FAT, FUSE;
// "-" elsewhere, where the old file is not read whole for it). Never a
// device number, which a remount may change. With them, recovery tells a
// database file the commit was made against from one changed since (an edit
// that puts the modification time back still moves the change time on, and
// so do a chmod, chown or link), and a renamed work file from anything else
// (a new file that gets a freed inode number has a birth time of its own).
// A run that keeps backups adds four lines, one per database file it
// replaces, for the staged backup and the backup it becomes, with the staged
// file's length, checksum, inode number, modification and birth times:
//
//   CE-SORT.BK1 REVIEW.BAK 7194 00112233445566ff 1207 1690000000000000000
//     1680000000000000000
//   ...
//   CE-SORT.BK4 LATEST.BAK none
//
// where "none" says there was no latest list, so that an older LATEST.BAK
// goes with the rest of its set. The names are always exactly the program's
// own pairs: a record naming anything else does not verify, so no record,
// however made, can have a run rename or remove any other file. The
// checksums are XXH3's (commit/checksum.h).
//
// Records of the formats before are still read, verified with the checksum
// they were written with (commit/earlier_checksum.h), and recovered by rules
// that ask no more of them than they say: format 3 has no change or birth
// times (the lines end at the old file's modification time and checksum, the
// new files' at their modification time), format 2 the work files' lengths
// and checksums only. The checksum guards against damage, not against
// forgery: who may have written a record is checked by its owner and
// permission bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_names.h"
#include "commit/checksum.h"
#include "platform/file_system.h"

namespace cesort::commit {

// A work file and the database file it takes the place of.
struct Replacement {
  std::string_view work;
  std::string_view target;
};

// The four replacements, in the order they are made.
inline constexpr std::array<Replacement, 4> Replacements = {{
    {base::ReviewWorkFileName, base::ReviewFileName},
    {base::IndexWorkFileName, base::IndexFileName},
    {base::TitleWorkFileName, base::TitleFileName},
    {base::LatestWorkFileName, base::LatestFileName},
}};

// The backups that follow them, database file by database file.
inline constexpr std::array<Replacement, 4> BackupReplacements = {{
    {base::BackupStagingFileNames[0], base::ReviewBackupFileName},
    {base::BackupStagingFileNames[1], base::IndexBackupFileName},
    {base::BackupStagingFileNames[2], base::TitleBackupFileName},
    {base::BackupStagingFileNames[3], base::LatestBackupFileName},
}};

// A complete file: its length and the checksum of its bytes.
struct FileDigest {
  std::uint64_t length = 0;
  std::uint64_t checksum = 0;

  bool operator==(const FileDigest&) const = default;
};

// Which file a name named, and how it stood: its inode number, its length
// and the time its data last changed. A rename keeps all three; a write
// changes the last two.
struct FileIdentity {
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedNanoseconds = 0;

  bool operator==(const FileIdentity&) const = default;
};

FileIdentity identityOf(const platform::FileStatus& status) noexcept;

// The formats of a record that are read: 2 and 3, which earlier versions of
// the program wrote, and 4, the present one, which this one writes.
enum class RecordFormat { Second = 2, Third = 3, Fourth = 4 };
inline constexpr RecordFormat PresentRecordFormat = RecordFormat::Fourth;

// The checksum a record of the format and the digests in it are of.
ChecksumKind checksumKindOf(RecordFormat format) noexcept;

// A file the commit puts in place: what it holds and which file it is, and
// when it was made (format 4; 0 where the file system keeps no birth time).
// Records of format 2 give only the digest.
struct NewFile {
  FileDigest digest;
  std::optional<FileIdentity> identity;
  std::int64_t bornNanoseconds = 0;

  bool operator==(const NewFile&) const = default;
};

// The new file of that digest and status.
NewFile newFileOf(const FileDigest& digest, const platform::FileStatus& status) noexcept;

// A database file as the run read it, which the commit replaces: which file
// it was, when its data or attributes last changed (format 4), and where
// identities do not outlast a remount, its checksum.
struct OldFile {
  FileIdentity identity;
  std::int64_t changedNanoseconds = 0;
  std::optional<std::uint64_t> checksum;

  bool operator==(const OldFile&) const = default;
};

// The old file of that status, without a checksum.
OldFile oldFileOf(const platform::FileStatus& status) noexcept;

// The backups of one replacement, in the order of BackupReplacements; none
// for a latest list there was not.
using BackupFiles = std::array<std::optional<NewFile>, BackupReplacements.size()>;

struct CommitRecord {
  RecordFormat format = PresentRecordFormat;
  // The four new files, in the order of Replacements.
  std::array<NewFile, Replacements.size()> files{};
  // The four files they replace, in the same order; none in a record of
  // format 2, which did not say.
  std::optional<std::array<OldFile, Replacements.size()>> originals;
  std::optional<BackupFiles> backups;

  bool operator==(const CommitRecord&) const = default;
};

// No record the program writes is longer; a longer file is no record.
inline constexpr std::size_t CommitRecordLimit = 2048;

// The record's text, in its format: the present one, but for records the
// tests write as earlier versions did. Every new file must have its
// identity, and the originals must be given, but in format 2.
std::string formatCommitRecord(const CommitRecord& record);

// The record the text holds, or none when the text is not exactly a record
// the program writes, in the present format or one of the two before: torn,
// cut short, altered, or naming other files.
std::optional<CommitRecord> parseCommitRecord(std::string_view text);

// Whether the text begins as a record of the first format, "ce-sort commit
// 1", whose checksums were of another kind: such a record cannot be checked
// here, and may name renames already made.
bool isEarlierCommitRecord(std::string_view text);

}  // namespace cesort::commit

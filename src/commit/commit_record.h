// The commit record CE-SORT.CMT: the one file whose presence on the disk says
// that a replacement of the database is under way and may be finished.
//
// It is written and flushed once the four work files are complete and on the
// disk, and removed once all four have been renamed over their database
// files. It is short text, one line per replaced file in a fixed order, then
// a line with the checksum of all that comes before it:
//
//   ce-sort commit 2
//   REVIEW.TMP REVIEW.CED 5994995 9f3c0e5b8d2a4f61
//   INDEX.TMP INDEX.CED 60000 0c1d2e3f40516273
//   TITLE.TMP TITLE.CED 300000 8899aabbccddeeff
//   CE-SORT.LST LATEST.CED 770 0123456789abcdef
//   check 5a5a5a5a5a5a5a5a
//
// Each file line gives the work file, the database file it replaces, and
// the length and checksum both have once complete. A run that keeps backups
// adds four lines, one per database file it replaces, for the staged backup
// and the backup it becomes:
//
//   CE-SORT.BK1 REVIEW.BAK 7194 00112233445566ff
//   ...
//   CE-SORT.BK4 LATEST.BAK none
//
// where "none" says there was no latest list, so that an older LATEST.BAK
// goes with the rest of its set. The names are always exactly the program's
// own pairs: a record naming anything else does not verify, so no record,
// however made, can have a run rename or remove any other file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_names.h"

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

// The backups of one replacement: the digests of the four old files, in the
// order of BackupReplacements; none for a latest list there was not.
using BackupDigests = std::array<std::optional<FileDigest>, BackupReplacements.size()>;

struct CommitRecord {
  // The digests of the four new files, in the order of Replacements.
  std::array<FileDigest, Replacements.size()> files{};
  std::optional<BackupDigests> backups;

  bool operator==(const CommitRecord&) const = default;
};

// No record the program writes is longer; a longer file is no record.
inline constexpr std::size_t CommitRecordLimit = 1024;

// The record's text.
std::string formatCommitRecord(const CommitRecord& record);

// The record the text holds, or none when the text is not exactly a record
// formatCommitRecord writes: torn, cut short, altered, or naming other files.
std::optional<CommitRecord> parseCommitRecord(std::string_view text);

// Whether the text begins as a record of the earlier format, "ce-sort commit
// 1", whose checksums were of another kind: such a record cannot be checked
// here, and may name renames already made.
bool isEarlierCommitRecord(std::string_view text);

}  // namespace cesort::commit

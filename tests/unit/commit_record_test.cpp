// The commit record's text: what is written reads back exactly, and nothing
// else reads as a record; a record of the format before still reads.
#include "commit/commit_record.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

#include "commit/checksum.h"

namespace cesort::commit {
namespace {

NewFile newFile(std::uint64_t length, std::uint64_t checksum, std::uint64_t inode) {
  return {{length, checksum}, FileIdentity{inode, length, 1'690'000'000'123'456'789}};
}

CommitRecord plainRecord() {
  CommitRecord record;
  record.files = {{newFile(5995, 0x0123456789ABCDEF, 11), newFile(60, 1, 12),
                   newFile(300, 0xFFFFFFFFFFFFFFFF, 13), newFile(0, checksumOf(""), 14)}};
  record.originals = {{OldFile{{21, 7194, 5}, std::nullopt}, OldFile{{22, 72, -3}, 0x42},
                       OldFile{{23, 360, 0}, std::nullopt}, OldFile{{24, 0, 1}, std::nullopt}}};
  return record;
}

CommitRecord recordWithBackups() {
  CommitRecord record = plainRecord();
  record.backups =
      BackupFiles{newFile(7194, 7, 21), newFile(72, 8, 22), newFile(360, 9, 23), std::nullopt};
  return record;
}

TEST(CommitRecordTest, ReadsBackExactlyWhatIsWrittenAndNothingElse) {
  for (const CommitRecord& record : {plainRecord(), recordWithBackups()}) {
    const std::string text = formatCommitRecord(record);
    EXPECT_LE(text.size(), CommitRecordLimit);
    EXPECT_EQ(parseCommitRecord(text), record);
    // Cut short anywhere, or any byte altered, and it is no record.
    for (std::size_t length = 0; length < text.size(); ++length) {
      EXPECT_EQ(parseCommitRecord(text.substr(0, length)), std::nullopt) << length;
    }
    for (std::size_t at = 0; at < text.size(); ++at) {
      std::string altered = text;
      altered[at] = static_cast<char>(altered[at] ^ 0x01);
      EXPECT_EQ(parseCommitRecord(altered), std::nullopt) << at;
    }
    EXPECT_EQ(parseCommitRecord(text + "\n"), std::nullopt);
  }
}

// The largest numbers a record can hold still fit its limit.
TEST(CommitRecordTest, TheLargestRecordFitsItsLimit) {
  constexpr std::uint64_t Most = ~std::uint64_t{0};
  const NewFile most{{Most, Most}, FileIdentity{Most, Most, INT64_MIN}};
  CommitRecord record;
  record.files = {{most, most, most, most}};
  const OldFile old{{Most, Most, INT64_MIN}, Most};
  record.originals = {{old, old, old, old}};
  record.backups = BackupFiles{most, most, most, most};
  const std::string text = formatCommitRecord(record);
  EXPECT_LE(text.size(), CommitRecordLimit);
  EXPECT_EQ(parseCommitRecord(text), record);
}

// Every later run reads what an earlier one wrote, so the spelling of the
// numbers is part of the format: decimal lengths, inode numbers and times,
// sixteen lower-case hex digits for checksums.
TEST(CommitRecordTest, SpellsItsNumbersAsTheFormatSays) {
  CommitRecord record;
  record.files = {{newFile(5995, 0x0123456789ABCDEF, 11), newFile(60, 1, 12),
                   newFile(300, 0xFFFFFFFFFFFFFFFF, 13), newFile(0, 0, 14)}};
  record.originals = {{OldFile{{21, 7194, -5}, std::nullopt}, OldFile{{22, 72, 0}, 0xA0},
                       OldFile{{23, 360, 7}, std::nullopt}, OldFile{{24, 0, 1}, std::nullopt}}};
  record.backups = BackupFiles{newFile(7194, 0xA0, 21), newFile(72, 0x8000000000000000, 22),
                               newFile(360, 9, 23), std::nullopt};
  const std::string text = formatCommitRecord(record);
  const std::string body =
      "ce-sort commit 3\n"
      "REVIEW.TMP REVIEW.CED 5995 0123456789abcdef 11 1690000000123456789 old 21 7194 -5 -\n"
      "INDEX.TMP INDEX.CED 60 0000000000000001 12 1690000000123456789 old 22 72 0 "
      "00000000000000a0\n"
      "TITLE.TMP TITLE.CED 300 ffffffffffffffff 13 1690000000123456789 old 23 360 7 -\n"
      "CE-SORT.LST LATEST.CED 0 0000000000000000 14 1690000000123456789 old 24 0 1 -\n"
      "CE-SORT.BK1 REVIEW.BAK 7194 00000000000000a0 21 1690000000123456789\n"
      "CE-SORT.BK2 INDEX.BAK 72 8000000000000000 22 1690000000123456789\n"
      "CE-SORT.BK3 TITLE.BAK 360 0000000000000009 23 1690000000123456789\n"
      "CE-SORT.BK4 LATEST.BAK none\n";
  char check[17];
  std::snprintf(check, sizeof check, "%016llx", static_cast<unsigned long long>(checksumOf(body)));
  EXPECT_EQ(text, body + "check " + check + "\n");
  EXPECT_EQ(parseCommitRecord(text), record);
}

// A record that a run of the version before left is read with what it says:
// the work files' lengths and checksums, no identities, no old files.
TEST(CommitRecordTest, ARecordOfTheFormatBeforeStillReads) {
  std::string text =
      "ce-sort commit 2\n"
      "REVIEW.TMP REVIEW.CED 5995 0123456789abcdef\n"
      "INDEX.TMP INDEX.CED 60 0000000000000001\n"
      "TITLE.TMP TITLE.CED 300 ffffffffffffffff\n"
      "CE-SORT.LST LATEST.CED 0 dcbd0adaaaaf3968\n";
  const auto hex = [](std::uint64_t value) {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(value));
    return std::string(digits);
  };
  text += "check " + hex(checksumOf(text)) + "\n";
  const std::optional<CommitRecord> record = parseCommitRecord(text);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->files[0].digest, (FileDigest{5995, 0x0123456789abcdef}));
  EXPECT_EQ(record->files[3].identity, std::nullopt);
  EXPECT_EQ(record->originals, std::nullopt);
  EXPECT_FALSE(isEarlierCommitRecord(text));
  EXPECT_TRUE(isEarlierCommitRecord("ce-sort commit 1\nREVIEW.TMP ..."));
}

}  // namespace
}  // namespace cesort::commit

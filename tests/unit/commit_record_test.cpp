// The commit record's text: what is written reads back exactly, and nothing
// else reads as a record; records of the two formats before still read.
#include "commit/commit_record.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

#include "commit/checksum.h"
#include "commit/earlier_checksum.h"

namespace cesort::commit {
namespace {

// The length goes into both the digest and the identity, so the two agree. The last number is a
// fixed base plus the inode, which gives each file a value of its own: inode 11 yields
// 1680000000000000011, the number the spelling test expects in its first line.
NewFile newFile(std::uint64_t length, std::uint64_t checksum, std::uint64_t inode) {
  return {{length, checksum},
          FileIdentity{inode, length, 1'690'000'000'123'456'789},
          1'680'000'000'000'000'000 + static_cast<std::int64_t>(inode)};
}

// Without a checksum the optional stays empty, which the record spells as "-"; a given one is
// spelled as sixteen hex digits.
OldFile oldFile(FileIdentity identity, std::int64_t changed,
                std::optional<std::uint64_t> checksum = std::nullopt) {
  return {identity, changed, checksum};
}

// The files stand in the record's fixed order: REVIEW, INDEX, TITLE, LATEST. Their values cover
// the edges: an empty file, a checksum of all ones, times below zero and at zero, and one old file
// with a checksum among three without. The backups stay unset as a whole.
CommitRecord plainRecord() {
  CommitRecord record;
  record.files = {{newFile(5995, 0x0123456789ABCDEF, 11), newFile(60, 1, 12),
                   newFile(300, 0xFFFFFFFFFFFFFFFF, 13), newFile(0, checksumOf(""), 14)}};
  record.originals = {{oldFile({21, 7194, 5}, 6), oldFile({22, 72, -3}, -2, 0x42),
                       oldFile({23, 360, 0}, 0), oldFile({24, 0, 1}, 9)}};
  return record;
}

// Each backup has the length and inode of the old file it stands for, such as 7194 and 21 for the
// first. The fourth is empty inside a set that is present, a different state from having no
// backups at all.
CommitRecord recordWithBackups() {
  CommitRecord record = plainRecord();
  record.backups =
      BackupFiles{newFile(7194, 7, 21), newFile(72, 8, 22), newFile(360, 9, 23), std::nullopt};
  return record;
}

TEST(CommitRecordTest, ReadsBackExactlyWhatIsWrittenAndNothingElse) {
  for (const CommitRecord& record : {plainRecord(), recordWithBackups()}) {
    const std::string text = formatCommitRecord(record);
    EXPECT_TRUE(text.starts_with("ce-sort commit 4\n"));
    EXPECT_LE(text.size(), CommitRecordLimit);
    EXPECT_EQ(parseCommitRecord(text), record);
    // Cut short anywhere, or any byte altered, and it is no record.
    for (std::size_t length = 0; length < text.size(); ++length) {
      EXPECT_EQ(parseCommitRecord(text.substr(0, length)), std::nullopt) << length;
    }
    for (std::size_t at = 0; at < text.size(); ++at) {
      std::string altered = text;
      // Flipping the lowest bit turns a decimal digit into another decimal digit, "4" into "5", so
      // many altered texts still look well formed and only the checksum can tell them apart.
      altered[at] = static_cast<char>(altered[at] ^ 0x01);
      EXPECT_EQ(parseCommitRecord(altered), std::nullopt) << at;
    }
    // Nothing may follow the check line, not even one more newline.
    EXPECT_EQ(parseCommitRecord(text + "\n"), std::nullopt);
  }
}

// The largest numbers a record can hold still fit its limit.
TEST(CommitRecordTest, TheLargestRecordFitsItsLimit) {
  constexpr std::uint64_t Most = ~std::uint64_t{0};
  // INT64_MIN is the longest time to spell: its sign and 19 digits take 20 characters, one more
  // than INT64_MAX. The greatest unsigned value takes 20 digits as well.
  const NewFile most{{Most, Most}, FileIdentity{Most, Most, INT64_MIN}, INT64_MIN};
  CommitRecord record;
  record.files = {{most, most, most, most}};
  const OldFile old{{Most, Most, INT64_MIN}, INT64_MIN, Most};
  record.originals = {{old, old, old, old}};
  // Every optional part is filled here, since "-" and "none" are shorter than the numbers they
  // replace.
  record.backups = BackupFiles{most, most, most, most};
  const std::string text = formatCommitRecord(record);
  EXPECT_LE(text.size(), CommitRecordLimit);
  // Reading back also shows that the extreme values parse without overflowing.
  EXPECT_EQ(parseCommitRecord(text), record);
}

// Sixteen digits padded with zeros and the terminating null make up the 17 characters. The cast
// gives the type that %llx requires, which std::uint64_t need not be on each platform.
std::string hex(std::uint64_t value) {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(value));
  return digits;
}

// Every later run reads what an earlier one wrote, so the spelling of the
// numbers is part of the format: decimal lengths, inode numbers and times,
// sixteen lower-case hex digits for checksums, XXH3's.
TEST(CommitRecordTest, SpellsItsNumbersAsTheFormatSays) {
  CommitRecord record;
  record.files = {{newFile(5995, 0x0123456789ABCDEF, 11), newFile(60, 1, 12),
                   newFile(300, 0xFFFFFFFFFFFFFFFF, 13), newFile(0, 0, 14)}};
  // Zero is written as a plain 0 and does not drop the field, as the LATEST.CED line of the
  // expected text shows.
  record.files[3].bornNanoseconds = 0;
  record.originals = {{oldFile({21, 7194, -5}, 4), oldFile({22, 72, 0}, 0, 0xA0),
                       oldFile({23, 360, 7}, 1'700'000'000'000'000'007), oldFile({24, 0, 1}, -1)}};
  record.backups = BackupFiles{newFile(7194, 0xA0, 21), newFile(72, 0x8000000000000000, 22),
                               newFile(360, 9, 23), std::nullopt};
  // The text is spelled out by hand, so a change made to the writer and the reader alike, which a
  // round trip would not notice, fails here.
  const std::string body =
      "ce-sort commit 4\n"
      "REVIEW.TMP REVIEW.CED 5995 0123456789abcdef 11 1690000000123456789 1680000000000000011 "
      "old 21 7194 -5 4 -\n"
      "INDEX.TMP INDEX.CED 60 0000000000000001 12 1690000000123456789 1680000000000000012 "
      "old 22 72 0 0 00000000000000a0\n"
      "TITLE.TMP TITLE.CED 300 ffffffffffffffff 13 1690000000123456789 1680000000000000013 "
      "old 23 360 7 1700000000000000007 -\n"
      "CE-SORT.LST LATEST.CED 0 0000000000000000 14 1690000000123456789 0 old 24 0 1 -1 -\n"
      "CE-SORT.BK1 REVIEW.BAK 7194 00000000000000a0 21 1690000000123456789 1680000000000000021\n"
      "CE-SORT.BK2 INDEX.BAK 72 8000000000000000 22 1690000000123456789 1680000000000000022\n"
      "CE-SORT.BK3 TITLE.BAK 360 0000000000000009 23 1690000000123456789 1680000000000000023\n"
      "CE-SORT.BK4 LATEST.BAK none\n";
  // The checksum covers everything before the word "check", including the newline that ends the
  // last file line.
  EXPECT_EQ(formatCommitRecord(record), body + "check " + hex(checksumOf(body)) + "\n");
  EXPECT_EQ(parseCommitRecord(body + "check " + hex(checksumOf(body)) + "\n"), record);
}

// Records that runs of earlier versions left, exactly as they wrote them,
// are read with what they say and verified with the checksum they were
// written with; with the present one, they do not verify.
TEST(CommitRecordTest, RecordsOfTheFormatsBeforeStillRead) {
  // Format 3 lacks two numbers of the present one: the last before "old" and the one before the
  // old file's checksum. Format 2 has only names, lengths and checksums.
  struct Case {
    const char* name;
    std::string body;
    RecordFormat format;
  };
  const Case cases[] = {
      {"format 3",
       "ce-sort commit 3\n"
       "REVIEW.TMP REVIEW.CED 5995 0123456789abcdef 11 1690000000123456789 old 21 7194 -5 -\n"
       "INDEX.TMP INDEX.CED 60 0000000000000001 12 1690000000123456789 old 22 72 0 "
       "00000000000000a0\n"
       "TITLE.TMP TITLE.CED 300 ffffffffffffffff 13 1690000000123456789 old 23 360 7 -\n"
       "CE-SORT.LST LATEST.CED 0 dcbd0adaaaaf3968 14 1690000000123456789 old 24 0 1 -\n"
       "CE-SORT.BK1 REVIEW.BAK 7194 00000000000000a0 21 1690000000123456789\n"
       "CE-SORT.BK2 INDEX.BAK 72 8000000000000000 22 1690000000123456789\n"
       "CE-SORT.BK3 TITLE.BAK 360 0000000000000009 23 1690000000123456789\n"
       "CE-SORT.BK4 LATEST.BAK none\n",
       RecordFormat::Third},
      {"format 2",
       "ce-sort commit 2\n"
       "REVIEW.TMP REVIEW.CED 5995 0123456789abcdef\n"
       "INDEX.TMP INDEX.CED 60 0000000000000001\n"
       "TITLE.TMP TITLE.CED 300 ffffffffffffffff\n"
       "CE-SORT.LST LATEST.CED 0 dcbd0adaaaaf3968\n",
       RecordFormat::Second},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The check line is computed with the earlier function, as is the checksum of the empty
    // LATEST.CED within the body.
    const std::string text = c.body + "check " + hex(earlierChecksumOf(c.body)) + "\n";
    const std::optional<CommitRecord> record = parseCommitRecord(text);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->format, c.format);
    EXPECT_EQ(record->files[0].digest, (FileDigest{5995, 0x0123456789abcdef}));
    EXPECT_EQ(record->files[3].digest, (FileDigest{0, earlierChecksumOf("")}));
    // Neither format holds this number, so it reads as 0.
    EXPECT_EQ(record->files[0].bornNanoseconds, 0);
    // The record remembers its format, and writing follows it in both the layout and the checksum
    // function.
    EXPECT_EQ(formatCommitRecord(*record), text) << "written back as it was";
    if (c.format == RecordFormat::Third) {
      EXPECT_EQ(record->files[1].identity, (FileIdentity{12, 60, 1'690'000'000'123'456'789}));
      ASSERT_TRUE(record->originals.has_value());
      // The 0 after the identity stands for the number format 3 does not hold; the checksum a0 is
      // read from the line.
      EXPECT_EQ((*record->originals)[1], oldFile({22, 72, 0}, 0, 0xA0));
      ASSERT_TRUE(record->backups.has_value());
      EXPECT_EQ((*record->backups)[3], std::nullopt);
    } else {
      // What format 2 does not hold stays empty, so a caller can tell it from a value of zero.
      EXPECT_EQ(record->files[3].identity, std::nullopt);
      EXPECT_EQ(record->originals, std::nullopt);
      EXPECT_EQ(record->backups, std::nullopt);
    }
    // The first line decides which function verifies the text, so the present checksum under an
    // older heading is refused.
    EXPECT_EQ(parseCommitRecord(c.body + "check " + hex(checksumOf(c.body)) + "\n"), std::nullopt);
    EXPECT_FALSE(isEarlierCommitRecord(text));
  }
  // A format 1 text is recognised without a whole body or a check line, while the formats that
  // still parse are not reported as earlier ones.
  EXPECT_TRUE(isEarlierCommitRecord("ce-sort commit 1\nREVIEW.TMP ..."));
}

}  // namespace
}  // namespace cesort::commit

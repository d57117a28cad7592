// The commit record's text, byte for byte: every later run reads what an
// earlier one wrote, so the spelling of its numbers is part of the format.
#include "rewrite/commit_record.h"

#include <gtest/gtest.h>

#include <string>

namespace cesort::rewrite {
namespace {

TEST(CommitRecordTextTest, SpellsLengthsInDecimalAndChecksumsInSixteenLowerCaseHexDigits) {
  CommitRecord record;
  record.files = {{{5995, 0x0123456789ABCDEF}, {60, 1}, {300, 0xFFFFFFFFFFFFFFFF}, {0, 0}}};
  record.backups = BackupDigests{{FileDigest{7194, 0xA0}, FileDigest{72, 0x8000000000000000},
                                  FileDigest{360, 9}, std::nullopt}};
  const std::string text = formatCommitRecord(record);
  EXPECT_EQ(text,
            "ce-sort commit 2\n"
            "REVIEW.TMP REVIEW.CED 5995 0123456789abcdef\n"
            "INDEX.TMP INDEX.CED 60 0000000000000001\n"
            "TITLE.TMP TITLE.CED 300 ffffffffffffffff\n"
            "CE-SORT.LST LATEST.CED 0 0000000000000000\n"
            "CE-SORT.BK1 REVIEW.BAK 7194 00000000000000a0\n"
            "CE-SORT.BK2 INDEX.BAK 72 8000000000000000\n"
            "CE-SORT.BK3 TITLE.BAK 360 0000000000000009\n"
            "CE-SORT.BK4 LATEST.BAK none\n"
            "check 1cf82404bc916c0a\n");
  EXPECT_EQ(parseCommitRecord(text), record);
}

}  // namespace
}  // namespace cesort::rewrite

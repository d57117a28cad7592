// The digest of a file as it stands on the disk: its length and checksum,
// read whole in pieces, the file closed again; none for a missing file.
#include "commit/file_digest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/run_failure.h"
#include "commit/checksum.h"
#include "records/directory.h"
#include "records/open_files.h"
#include "support/memory_file_system.h"

namespace cesort::commit {
namespace {

using platform::FileOperation;
using testing::MemoryFileSystem;

// Checks digestOf against checksums computed directly over bytes the tests put in a file system in
// memory. The fixture's directory and its table of open files share that file system, so a test
// can look at what a digest left open and which reads it made. Lengths and holes are chosen around
// Piece, the largest transfer the sparse case allows.
constexpr std::size_t Piece = std::size_t{1} << 20;

class FileDigestTest : public ::testing::Test {
 protected:
  // Declaration order matters: openFiles is built on fs, and directory on both, so each must come
  // after what it refers to.
  MemoryFileSystem fs;
  records::OpenFiles openFiles{fs};
  records::Directory directory{fs, openFiles};
};

// Bytes that differ from place to place, so that a piece read twice or
// left out shows.
std::string bytesOf(std::size_t length) {
  std::string bytes(length, '\0');
  // Gives 0, 18, 37, 56 and so on, cut to a byte. The pattern repeats after 1792 bytes, which does
  // not divide Piece, so two neighbouring full pieces differ.
  for (std::size_t at = 0; at < length; ++at) bytes[at] = static_cast<char>(at * 131 / 7);
  return bytes;
}

TEST_F(FileDigestTest, IsTheLengthAndChecksumOfTheWholeFile) {
  // Lengths on both sides of a piece boundary catch a lost last byte or an extra piece; 2 * Piece
  // + 12 ends in a short piece of 12.
  for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{77}, Piece - 1,
                                   Piece, Piece + 1, 2 * Piece, 2 * Piece + 12}) {
    const std::string bytes = bytesOf(length);
    fs.setFile("CE-SORT.LST", bytes);
    for (const ChecksumKind kind : {ChecksumKind::Present, ChecksumKind::Earlier}) {
      EXPECT_EQ(digestOf(directory, "CE-SORT.LST", kind),
                (FileDigest{length, checksumOf(bytes, kind)}))
          << length << " bytes";
      EXPECT_EQ(openFiles.count(), 0U) << "the file is closed again";
    }
  }
}

// A hole is digested as the zero bytes it reads as, without a read of it.
TEST_F(FileDigestTest, HolesAreZeroBytesNeverRead) {
  constexpr std::uint64_t Length = std::uint64_t{16} << 20;
  // The data is 100 bytes at offset 3 and Piece + 9 bytes at 8 MiB; the rest is hole.
  fs.setSparseFile("LATEST.BAK", Length, {{3, bytesOf(100)}, {Length / 2, bytesOf(Piece + 9)}});
  const std::string whole = fs.file("LATEST.BAK").value();
  EXPECT_EQ(digestOf(directory, "LATEST.BAK", ChecksumKind::Present),
            (FileDigest{Length, checksumOf(whole)}));
  std::uint64_t read = 0;
  for (const MemoryFileSystem::Call& call : fs.calls()) {
    if (call.operation == FileOperation::Read) ++read;
  }
  // One read for the 100 bytes, then one of Piece and one of 9.
  EXPECT_EQ(read, 3U) << "the first stretch, and the second in two pieces";
  EXPECT_LE(fs.largestTransfer(), Piece);
}

TEST_F(FileDigestTest, AMissingFileHasNoneAndIsNotMade) {
  EXPECT_EQ(digestOf(directory, "REVIEW.TMP", ChecksumKind::Present), std::nullopt);
  EXPECT_FALSE(fs.exists("REVIEW.TMP"));
}

TEST_F(FileDigestTest, OnlyTheFileItReadIsClosed) {
  fs.setFile("INDEX.CED", "twelve bytes");
  // Opened through the same openFiles that digestOf uses, so closing too much would show in the
  // count and in the read below.
  records::BufferedFile& open = directory.open("INDEX.CED");
  fs.setFile("INDEX.TMP", "other bytes");
  ASSERT_TRUE(digestOf(directory, "INDEX.TMP", ChecksumKind::Present));
  ASSERT_EQ(openFiles.count(), 1U);
  std::string bytes(12, '\0');
  EXPECT_EQ(open.read(0, std::as_writable_bytes(std::span(bytes))), bytes.size());
  EXPECT_EQ(bytes, "twelve bytes");
}

TEST_F(FileDigestTest, FailuresAreTheOpensAndTheReads) {
  fs.setEntry("TITLE.TMP", MemoryFileSystem::Kind::SymbolicLink);
  try {
    digestOf(directory, "TITLE.TMP", ChecksumKind::Present);
    ADD_FAILURE() << "a link was read";
  } catch (const base::RunFailure& failure) {
    EXPECT_EQ(failure.code(), base::FailureCode::OpenFailed);
  }
  // Takes the link's place with a regular file of several pieces, so that the open succeeds and
  // the failure comes from a read.
  fs.setFile("TITLE.TMP", bytesOf(3 * Piece));
  fs.failOperation(FileOperation::Read, 2, EIO);
  try {
    digestOf(directory, "TITLE.TMP", ChecksumKind::Present);
    ADD_FAILURE() << "a failed read went unnoticed";
  } catch (const base::RunFailure& failure) {
    EXPECT_EQ(failure.code(), base::FailureCode::ReadFailed);
  }
}

}  // namespace
}  // namespace cesort::commit

/*
 * Turns a commit record into text and back: a header, a line of names, length and checksum for
 * each replacement, optional backup lines, and a check line with the checksum of the text before
 * it. The parser's helpers advance one string view past what they accept. The parser never reads
 * the check line itself; it formats the numbers it found and compares the result with the input,
 * so the formatter alone defines valid text and both directions must change together.
 */
#include "rewrite/commit_record.h"

#include <array>
#include <charconv>

#include "rewrite/checksum.h"

namespace cesort::rewrite {

namespace {

constexpr std::string_view Header = "ce-sort commit 2\n";
constexpr std::string_view EarlierHeader = "ce-sort commit 1\n";
constexpr std::string_view CheckLabel = "check ";
constexpr std::string_view NoFile = "none";

// The space after the target ends the name, so the parser's prefix test does not accept a longer
// name that merely begins the same.
std::string pairOf(const Replacement& replacement) {
  return std::string(replacement.work) + ' ' + std::string(replacement.target) + ' ';
}

// Sixteen lower-case hex digits, leading zeros included.
std::string hex(std::uint64_t value) {
  constexpr std::size_t HexDigits = 16;
  std::array<char, HexDigits> digits{};
  const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), value, 16);
  const auto length = static_cast<std::size_t>(written.ptr - digits.data());
  // to_chars writes no leading zeros: 0x1f gives two digits, and fourteen zeros go in front.
  // Sixteen digits hold any 64-bit value, so the buffer cannot run short.
  return std::string(HexDigits - length, '0').append(digits.data(), length);
}

// One number of a file line, read up to the next space or line end.
std::optional<std::uint64_t> numberAt(std::string_view& text, int base, char end) {
  std::uint64_t value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  const auto [stop, error] = std::from_chars(first, last, value, base);
  // The number must have a digit, fit in 64 bits and be followed by exactly end; text moves past
  // that character only on success.
  if (error != std::errc() || stop == first || stop == last || *stop != end) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(stop - first) + 1);
  return value;
}

// One file line's numbers, or "none".
std::optional<std::optional<FileDigest>> digestAt(std::string_view& rest) {
  // The outer optional tells whether the line could be read, the inner one whether it names a
  // file: "none" gives a full outer optional with nothing inside.
  if (rest.starts_with(std::string(NoFile) + '\n')) {
    rest.remove_prefix(NoFile.size() + 1);
    return std::optional<FileDigest>();
  }
  const auto length = numberAt(rest, 10, ' ');
  const auto checksum = numberAt(rest, 16, '\n');
  if (!length || !checksum) return std::nullopt;
  return std::optional<FileDigest>(FileDigest{*length, *checksum});
}

}  // namespace

std::string formatCommitRecord(const CommitRecord& record) {
  std::string text(Header);
  const auto line = [&](const Replacement& replacement, const std::optional<FileDigest>& digest) {
    text += pairOf(replacement);
    text +=
        digest ? std::to_string(digest->length) + ' ' + hex(digest->checksum) : std::string(NoFile);
    text += '\n';
  };
  for (std::size_t i = 0; i < Replacements.size(); ++i) line(Replacements[i], record.files[i]);
  if (record.backups) {
    for (std::size_t i = 0; i < BackupReplacements.size(); ++i) {
      line(BackupReplacements[i], (*record.backups)[i]);
    }
  }
  // The right side is worked out before text grows, so the checksum covers everything above the
  // check line and nothing of it.
  text += std::string(CheckLabel) + hex(checksumOf(text)) + '\n';
  return text;
}

std::optional<CommitRecord> parseCommitRecord(std::string_view text) {
  if (text.size() > CommitRecordLimit) return std::nullopt;
  std::string_view rest = text;
  if (!rest.starts_with(Header)) return std::nullopt;
  rest.remove_prefix(Header.size());

  CommitRecord record;
  for (std::size_t i = 0; i < Replacements.size(); ++i) {
    if (!rest.starts_with(pairOf(Replacements[i]))) return std::nullopt;
    rest.remove_prefix(pairOf(Replacements[i]).size());
    const auto digest = digestAt(rest);
    // "none" reads as a valid line but is refused here: only a backup may be absent.
    if (!digest || !*digest) return std::nullopt;
    record.files[i] = **digest;
  }
  // The first backup pair decides whether there is a backup section; once begun, it must be
  // complete and in order.
  if (rest.starts_with(pairOf(BackupReplacements[0]))) {
    BackupDigests backups;
    for (std::size_t i = 0; i < BackupReplacements.size(); ++i) {
      if (!rest.starts_with(pairOf(BackupReplacements[i]))) return std::nullopt;
      rest.remove_prefix(pairOf(BackupReplacements[i]).size());
      const auto digest = digestAt(rest);
      if (!digest) return std::nullopt;
      backups[i] = *digest;
    }
    // Only the latest list may be missing from a set of backups.
    for (std::size_t i = 0; i + 1 < backups.size(); ++i) {
      if (!backups[i]) return std::nullopt;
    }
    record.backups = backups;
  }
  // Only the exact text the program writes verifies: the same numbers in
  // another spelling, or anything after the check line, do not.
  if (formatCommitRecord(record) != text) return std::nullopt;
  return record;
}

bool isEarlierCommitRecord(std::string_view text) { return text.starts_with(EarlierHeader); }

}  // namespace cesort::rewrite

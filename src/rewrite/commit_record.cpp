#include "rewrite/commit_record.h"

#include <charconv>

#include "rewrite/checksum.h"

namespace cesort::rewrite {

namespace {

constexpr std::string_view Header = "ce-sort commit 1\n";
constexpr std::string_view CheckLabel = "check ";

std::string hex(std::uint64_t value) {
  constexpr std::string_view Digits = "0123456789abcdef";
  constexpr int HexDigits = 16;
  std::string text(HexDigits, '0');
  for (int at = HexDigits - 1; at >= 0; --at, value >>= 4) {
    text[static_cast<std::size_t>(at)] = Digits[value & 0xFU];
  }
  return text;
}

// One number of a file line, read up to the next space or line end.
std::optional<std::uint64_t> numberAt(std::string_view& text, int base, char end) {
  std::uint64_t value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  const auto [stop, error] = std::from_chars(first, last, value, base);
  if (error != std::errc() || stop == first || stop == last || *stop != end) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(stop - first) + 1);
  return value;
}

}  // namespace

std::string formatCommitRecord(const CommitRecord& record) {
  std::string text(Header);
  for (std::size_t i = 0; i < Replacements.size(); ++i) {
    text += std::string(Replacements[i].work) + ' ' + std::string(Replacements[i].target) + ' ' +
            std::to_string(record[i].length) + ' ' + hex(record[i].checksum) + '\n';
  }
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
    const std::string names =
        std::string(Replacements[i].work) + ' ' + std::string(Replacements[i].target) + ' ';
    if (!rest.starts_with(names)) return std::nullopt;
    rest.remove_prefix(names.size());
    const auto length = numberAt(rest, 10, ' ');
    const auto checksum = numberAt(rest, 16, '\n');
    if (!length || !checksum) return std::nullopt;
    record[i] = FileDigest{*length, *checksum};
  }
  // Only the exact text the program writes verifies: the same numbers in
  // another spelling, or anything after the check line, do not.
  if (formatCommitRecord(record) != text) return std::nullopt;
  return record;
}

}  // namespace cesort::rewrite

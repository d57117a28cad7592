/*
 * Turns a commit record into its checksummed text and reads such text back. Both directions share
 * the header, the file name pairs and the field order, so a change to the layout has to be made in
 * formatAs and parseAs together. Reading picks the format by the first line and takes the fields
 * in sequence; the record is then written out again and compared with the text byte for byte. That
 * comparison is also what verifies the checksum, since the check line itself is not parsed.
 */
#include "commit/commit_record.h"

#include <charconv>
#include <system_error>

#include "commit/checksum.h"

namespace cesort::commit {

namespace {

constexpr std::string_view FirstHeader = "ce-sort commit 1\n";
constexpr std::string_view CheckLabel = "check ";
constexpr std::string_view NoFile = "none";
constexpr std::string_view OldLabel = "old ";
constexpr std::string_view NoChecksum = "-";

using Format = RecordFormat;

// The first line of a record of the format.
std::string headerOf(Format format) {
  // The line end belongs to the header: without it, a text that began "ce-sort commit 40" would
  // match format 4.
  return "ce-sort commit " + std::to_string(static_cast<int>(format)) + '\n';
}

// The closing space makes a prefix match end with the whole target name, not inside a longer one.
std::string pairOf(const Replacement& replacement) {
  return std::string(replacement.work) + ' ' + std::string(replacement.target) + ' ';
}

// Pads to 16 digits, as to_chars writes no leading zeros: 0x1f gives two digits, which replace the
// zeros from position 14 on.
std::string hex(std::uint64_t value) {
  constexpr int HexDigits = 16;
  std::string text(HexDigits, '0');
  char digits[HexDigits];
  const auto end = std::to_chars(digits, digits + HexDigits, value, 16).ptr;
  const auto count = static_cast<std::size_t>(end - digits);
  text.replace(HexDigits - count, count, digits, count);
  return text;
}

// New files leave the size out, because their digest already gives the length on the same line.
void appendIdentity(std::string& text, const FileIdentity& identity, bool withSize) {
  text += std::to_string(identity.inode) + ' ';
  if (withSize) text += std::to_string(identity.size) + ' ';
  text += std::to_string(identity.modifiedNanoseconds);
}

// A new file's numbers: length, checksum and, from format 3 on, inode
// number and modification time; from format 4 on, birth time.
void appendNewFile(std::string& text, const NewFile& file, Format format) {
  text += std::to_string(file.digest.length) + ' ' + hex(file.digest.checksum);
  if (format >= Format::Third) {
    text += ' ';
    // A missing identity is written as two zeros, so the number of fields on the line stays the
    // same.
    appendIdentity(text, file.identity.value_or(FileIdentity{}), false);
  }
  if (format >= Format::Fourth) text += ' ' + std::to_string(file.bornNanoseconds);
}

std::string formatAs(const CommitRecord& record, Format format) {
  std::string text = headerOf(format);
  for (std::size_t i = 0; i < Replacements.size(); ++i) {
    text += pairOf(Replacements[i]);
    appendNewFile(text, record.files[i], format);
    if (format >= Format::Third) {
      const OldFile old = record.originals ? (*record.originals)[i] : OldFile{};
      text += ' ';
      text += OldLabel;
      appendIdentity(text, old.identity, true);
      if (format >= Format::Fourth) text += ' ' + std::to_string(old.changedNanoseconds);
      text += ' ';
      text += old.checksum ? hex(*old.checksum) : std::string(NoChecksum);
    }
    text += '\n';
  }
  if (record.backups) {
    for (std::size_t i = 0; i < BackupReplacements.size(); ++i) {
      text += pairOf(BackupReplacements[i]);
      if (const std::optional<NewFile>& backup = (*record.backups)[i]) {
        appendNewFile(text, *backup, format);
      } else {
        text += NoFile;
      }
      text += '\n';
    }
  }
  // The right side is complete before anything is appended, so the checksum covers all lines above
  // and not the label.
  text += std::string(CheckLabel) + hex(checksumOf(text, checksumKindOf(format))) + '\n';
  return text;
}

// Reads the text's fields one after another; any field that is not there,
// or not of its kind, makes the reader fail for good.
class FieldReader {
 public:
  explicit FieldReader(std::string_view text) : rest_(text) {}

  bool failed() const noexcept { return failed_; }

  // Takes the exact text, or fails.
  void expect(std::string_view exact) {
    if (failed_ || !rest_.starts_with(exact)) {
      failed_ = true;
      return;
    }
    rest_.remove_prefix(exact.size());
  }

  // Takes the exact text if it is next.
  bool skipIf(std::string_view exact) {
    if (failed_ || !rest_.starts_with(exact)) return false;
    rest_.remove_prefix(exact.size());
    return true;
  }

  // A number up to the next space or line end, which is taken too.
  template <typename Number>
  Number number(int base = 10) {
    // A failed reader hands out zeros and takes nothing more, so callers can read a whole line and
    // ask failed() once.
    Number value{};
    if (failed_) return value;
    const char* first = rest_.data();
    const char* last = first + rest_.size();
    const auto [stop, error] = std::from_chars(first, last, value, base);
    // A space or line end has to follow: "12x" fails, as does a number that ends the text or
    // overflows its type. Which of the two followed is not reported; the comparison at the end of
    // parseAs settles that.
    if (error != std::errc() || stop == first || stop == last || (*stop != ' ' && *stop != '\n')) {
      failed_ = true;
      return value;
    }
    rest_.remove_prefix(static_cast<std::size_t>(stop - first) + 1);
    return value;
  }

 private:
  std::string_view rest_;
  bool failed_ = false;
};

NewFile readNewFile(FieldReader& reader, Format format) {
  NewFile file;
  file.digest.length = reader.number<std::uint64_t>();
  file.digest.checksum = reader.number<std::uint64_t>(16);
  if (format >= Format::Third) {
    FileIdentity identity;
    identity.inode = reader.number<std::uint64_t>();
    identity.size = file.digest.length;
    identity.modifiedNanoseconds = reader.number<std::int64_t>();
    file.identity = identity;
  }
  if (format >= Format::Fourth) file.bornNanoseconds = reader.number<std::int64_t>();
  return file;
}

std::optional<CommitRecord> parseAs(std::string_view text, Format format) {
  FieldReader reader(text);
  reader.expect(headerOf(format));
  CommitRecord record;
  record.format = format;
  // Kept aside so that a format 2 record ends with no originals rather than with zeroed ones.
  std::array<OldFile, Replacements.size()> originals{};
  for (std::size_t i = 0; i < Replacements.size(); ++i) {
    reader.expect(pairOf(Replacements[i]));
    record.files[i] = readNewFile(reader, format);
    if (format >= Format::Third) {
      reader.expect(OldLabel);
      originals[i].identity.inode = reader.number<std::uint64_t>();
      originals[i].identity.size = reader.number<std::uint64_t>();
      originals[i].identity.modifiedNanoseconds = reader.number<std::int64_t>();
      if (format >= Format::Fourth) originals[i].changedNanoseconds = reader.number<std::int64_t>();
      // The dash is tried first, with its line end, since number() would fail on it; a checksum
      // takes the line end itself.
      if (!reader.skipIf(std::string(NoChecksum) + '\n')) {
        originals[i].checksum = reader.number<std::uint64_t>(16);
      }
    }
    if (reader.failed()) return std::nullopt;
  }
  if (format >= Format::Third) record.originals = originals;
  // Backups are optional: when the first pair is not next, only the check line may remain, and the
  // comparison below rejects anything else.
  if (reader.skipIf(pairOf(BackupReplacements[0]))) {
    BackupFiles backups;
    for (std::size_t i = 0; i < BackupReplacements.size(); ++i) {
      // The first pair was already taken by the test that led here.
      if (i > 0) reader.expect(pairOf(BackupReplacements[i]));
      // Only the latest list may be missing from a set of backups.
      if (i + 1 == BackupReplacements.size() && reader.skipIf(std::string(NoFile) + '\n')) continue;
      backups[i] = readNewFile(reader, format);
    }
    if (reader.failed()) return std::nullopt;
    record.backups = backups;
  }
  // Only the exact text the program writes verifies: the same numbers in
  // another spelling, or anything after the check line, do not.
  if (formatAs(record, format) != text) return std::nullopt;
  return record;
}

}  // namespace

FileIdentity identityOf(const platform::FileStatus& status) noexcept {
  return {status.inode, status.size, status.modifiedNanoseconds};
}

ChecksumKind checksumKindOf(RecordFormat format) noexcept {
  return format >= RecordFormat::Fourth ? ChecksumKind::Present : ChecksumKind::Earlier;
}

NewFile newFileOf(const FileDigest& digest, const platform::FileStatus& status) noexcept {
  return {digest, identityOf(status), status.bornNanoseconds};
}

OldFile oldFileOf(const platform::FileStatus& status) noexcept {
  return {identityOf(status), status.changedNanoseconds, std::nullopt};
}

std::string formatCommitRecord(const CommitRecord& record) {
  return formatAs(record, record.format);
}

std::optional<CommitRecord> parseCommitRecord(std::string_view text) {
  if (text.size() > CommitRecordLimit) return std::nullopt;
  // At most one header can match, so a text that fails in its own format is not tried in another.
  for (const Format format : {Format::Fourth, Format::Third, Format::Second}) {
    if (text.starts_with(headerOf(format))) return parseAs(text, format);
  }
  return std::nullopt;
}

// Format 1 has no RecordFormat value, so parseCommitRecord gives none for such a text; this tells
// it from other unreadable ones.
bool isEarlierCommitRecord(std::string_view text) { return text.starts_with(FirstHeader); }

}  // namespace cesort::commit

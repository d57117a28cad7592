/*
 * Finds the error log in a database directory, reads its last records and prints them decoded.
 * readErrorLog settles what stands under the log's name, then reads from a record boundary near
 * the end to the end of the file. The kind it stores decides which other fields mean anything, so
 * printErrorLog branches on it before using them. The state keeps raw records; they are decoded
 * only while printing, when parseLogRecord takes each one apart from the front with helpers that
 * shorten the view they are given.
 */
#include "inspect/error_log_view.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>

#include "base/file_names.h"
#include "base/record_layouts.h"
#include "base/run_failure.h"
#include "base/step_number.h"
#include "common/plain_files.h"
#include "common/wording.h"
#include "inspect/visible_text.h"

namespace cesort::tools {
namespace {

constexpr auto LogRecordBytes = static_cast<std::uint64_t>(base::LogRecordLength);

std::string errorText(int error) { return std::generic_category().message(error); }

// Takes the literal text off the front of rest.
bool take(std::string_view& rest, std::string_view text) {
  // On a mismatch rest is left as it was; takeNumber, by contrast, may already have taken the sign
  // position when it fails, so its caller has to give up on the record.
  if (!rest.starts_with(text)) return false;
  rest.remove_prefix(text.size());
  return true;
}

// Takes a number as formatNumber writes it off the front of rest: the sign
// position, then the digits without a leading zero.
std::optional<std::int64_t> takeNumber(std::string_view& rest) {
  // The sign position is required even for a positive number: "Error53" is refused, "Error 53" is
  // not.
  if (rest.empty() || (rest.front() != ' ' && rest.front() != '-')) return std::nullopt;
  const bool negative = rest.front() == '-';
  rest.remove_prefix(1);
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  // A leading zero and a negative zero are refused, so "05" and "-0" fail while " 0" gives 0. The
  // test for no digits comes first because front() must not be called on an empty view.
  if (digits == 0 || (rest.front() == '0' && (digits > 1 || negative))) return std::nullopt;
  // A record of 25 bytes leaves room for no more than 10 digits in all.
  std::int64_t value = 0;
  for (std::size_t i = 0; i < digits; ++i) value = value * 10 + (rest[i] - '0');
  rest.remove_prefix(digits);
  return negative ? -value : value;
}

// What a logged code or step is, or a note that it is none of the program's.
std::string codeLine(std::int64_t code) {
  // A number that does not fit an int never reaches the cast; it gets an empty phrase and so the
  // same note as an unknown code.
  const std::string_view phrase =
      code >= INT_MIN && code <= INT_MAX
          ? base::describeFailureCode(static_cast<base::FailureCode>(code))
          : std::string_view();
  return "code " + std::to_string(code) + ": " +
         (phrase.empty() ? std::string("no failure code of ce-sort") : std::string(phrase));
}

std::string stepLine(std::int64_t step) {
  const std::string_view phrase = step >= INT_MIN && step <= INT_MAX
                                      ? base::describeStep(static_cast<base::StepNumber>(step))
                                      : std::string_view();
  return "step " + std::to_string(step) + ": " +
         (phrase.empty() ? std::string("no step of a ce-sort run") : std::string(phrase));
}

std::string withoutTrailingSpaces(std::string_view text) {
  // Text of spaces alone finds no last character and becomes empty; leading spaces stay.
  const std::size_t end = text.find_last_not_of(' ');
  return std::string(text.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

// Reads from offset to the end of the open file, as long as it was found.
bool readTail(int file, std::uint64_t offset, std::uint64_t size, std::string& bytes) {
  // The caller must pass an offset no greater than size, or the unsigned difference wraps.
  // readErrorLog asks for at most 149 bytes: five records of 25 and a part of up to 24.
  bytes.resize(static_cast<std::size_t>(size - offset));
  std::size_t got = 0;
  // A read may deliver less than asked, so the loop goes on until the buffer is full. An
  // interrupted read is repeated; after another failure errno still holds the reason, which the
  // caller turns into text.
  while (got < bytes.size()) {
    const ssize_t read = readSomeAt(file, bytes.data() + got, bytes.size() - got, offset + got);
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return false;
    // The file ended earlier than its size said. That is no failure: the resize below drops the
    // bytes that were never filled.
    if (read == 0) break;
    got += static_cast<std::size_t>(read);
  }
  bytes.resize(got);
  return true;
}

}  // namespace

std::optional<LogEntry> parseLogRecord(std::string_view record) {
  if (record.size() != LogRecordBytes) return std::nullopt;
  std::string_view rest = record;
  if (!take(rest, "Error")) return std::nullopt;
  const std::optional<std::int64_t> code = takeNumber(rest);
  if (!code || !take(rest, " in line")) return std::nullopt;
  const std::optional<std::int64_t> step = takeNumber(rest);
  // Only filling may follow the step, so one stray byte after it makes the whole record
  // unreadable.
  if (!step || rest.find_first_not_of(' ') != std::string_view::npos) return std::nullopt;
  return LogEntry{*code, *step};
}

std::uint64_t ErrorLogState::wholeRecords() const { return size / LogRecordBytes; }

ErrorLogState readErrorLog(const std::filesystem::path& directory) {
  ErrorLogState log;
  const std::string path = (directory / base::ErrorLogFileName).string();
  struct stat status {};
  if (lookAt(path.c_str(), status) != 0) {
    // A name that does not exist leaves the kind at its default, Missing; another error means the
    // log may be there but could not be looked at.
    if (errno != ENOENT) {
      log.kind = ErrorLogState::Kind::Unreadable;
      log.problem = errorText(errno);
    }
    return log;
  }
  // This comes before the test for a regular file, which a link would fail too, to be reported as
  // NotRegular.
  if (isSymbolicLink(status)) {
    log.kind = ErrorLogState::Kind::SymbolicLink;
    return log;
  }
  if (!S_ISREG(status.st_mode)) {
    log.kind = ErrorLogState::Kind::NotRegular;
    return log;
  }
  // O_NONBLOCK: a FIFO put under the name since the look opens without
  // waiting, and is then told apart by its status.
  const int file = ::open(path.c_str(), ReadNoFollowFlags);
  if (file < 0) {
    log.kind = ErrorLogState::Kind::Unreadable;
    log.problem = errorText(errno);
    return log;
  }
  // From here on no branch returns early, so the descriptor is closed on each path. The error
  // texts are made before the close, which could change errno.
  log.kind = ErrorLogState::Kind::File;
  // The type and size are taken from the open file, since the name may have come to mean another
  // file after the first look.
  if (::fstat(file, &status) != 0) {
    log.kind = ErrorLogState::Kind::Unreadable;
    log.problem = errorText(errno);
  } else if (!S_ISREG(status.st_mode)) {
    log.kind = ErrorLogState::Kind::NotRegular;
  } else {
    log.links = static_cast<std::uint64_t>(status.st_nlink);
    log.size = static_cast<std::uint64_t>(status.st_size);
    const std::uint64_t whole = log.size / LogRecordBytes;
    // With 310 bytes there are 12 whole records: 12 - 5 = 7 are skipped, reading starts at byte
    // 175 and the first record shown is number 8. With 3 records min gives 3, so reading starts at
    // 0 instead of the subtraction wrapping.
    const std::uint64_t from = (whole - std::min(whole, ShownLogRecords)) * LogRecordBytes;
    std::string tail;
    if (!readTail(file, from, log.size, tail)) {
      log.kind = ErrorLogState::Kind::Unreadable;
      log.problem = errorText(errno);
    } else {
      // A log cut short while it is read is shown as far as it was read.
      log.size = from + tail.size();
      // Counted from the bytes that arrived, not from the earlier size, so that each substr below
      // starts inside the tail.
      const std::uint64_t found = tail.size() / LogRecordBytes;
      log.firstShown = from / LogRecordBytes + 1;
      for (std::uint64_t n = 0; n < found; ++n) {
        log.lastRecords.push_back(tail.substr(static_cast<std::size_t>(n * LogRecordBytes),
                                              static_cast<std::size_t>(LogRecordBytes)));
      }
      // When the tail ends on a record boundary this offset equals its length, which substr allows
      // and answers with an empty string.
      log.partRecord = tail.substr(static_cast<std::size_t>(found * LogRecordBytes));
    }
  }
  ::close(file);
  return log;
}

void printErrorLog(std::ostream& out, const ErrorLogState& log) {
  const std::string name(base::ErrorLogFileName);
  const std::string elsewhere =
      "ce-sort writes no record to it: a failed run writes its record to standard error instead";
  out << "\nError log " << name;
  switch (log.kind) {
    case ErrorLogState::Kind::Missing:
      out << ": there is none; no failed run has recorded its failure here\n";
      return;
    case ErrorLogState::Kind::SymbolicLink:
      out << ": a symbolic link, not read; " << elsewhere << '\n';
      return;
    case ErrorLogState::Kind::NotRegular:
      out << ": not a regular file, not read; " << elsewhere << '\n';
      return;
    case ErrorLogState::Kind::Unreadable:
      out << ": cannot be read: " << log.problem << '\n';
      return;
    case ErrorLogState::Kind::File:
      break;
  }
  const std::uint64_t whole = log.wholeRecords();
  out << ": " << plural(whole, "record", "records") << " of " << base::LogRecordLength << " bytes";
  if (whole > log.lastRecords.size()) {
    out << "; the last " << log.lastRecords.size() << " shown";
  }
  out << '\n';
  if (log.links > 1) out << "  It has " << log.links << " names: " << elsewhere << ".\n";
  // Each record under its record number, right-aligned in the column of the
  // report's other tables; what it means below its text.
  constexpr std::size_t NumberWidth = 6;
  const std::string indent(2 + NumberWidth + 2, ' ');
  std::uint64_t number = log.firstShown;
  for (const std::string& record : log.lastRecords) {
    const std::string label = std::to_string(number++);
    // A label longer than the column gets no padding; the test keeps the unsigned subtraction from
    // wrapping.
    out << "  " << std::string(label.size() < NumberWidth ? NumberWidth - label.size() : 0, ' ')
        << label << "  ";
    const std::optional<LogEntry> entry = parseLogRecord(record);
    if (!entry) {
      // Trailing spaces are kept here, unlike in a decoded record, because the exact bytes may
      // show why it was refused.
      out << '"' << visibleBytes(record) << "\"  unreadable: not a record ce-sort writes\n";
      continue;
    }
    out << '"' << visibleBytes(withoutTrailingSpaces(record)) << "\"\n"
        << indent << codeLine(entry->code) << '\n'
        << indent << stepLine(entry->step) << '\n';
  }
  if (!log.partRecord.empty()) {
    out << "  It ends in part of a record, " << plural(log.partRecord.size(), "byte", "bytes")
        << ": \"" << visibleBytes(log.partRecord) << "\"; the next failed run writes its record "
        << "over them, as record " << whole + 1 << ".\n";
  }
}

}  // namespace cesort::tools

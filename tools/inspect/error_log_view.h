// The error log CE-SORT.ERR as ce-inspect shows it: whether it is there and
// is a file ce-sort writes to, how many records it holds, its last records
// decoded into what failed and where in the run, and a part-record at its
// end. The log is never judged: it leaves the checks and the exit status as
// they are.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace cesort::tools {

// The most records of the log the report decodes, the last ones.
inline constexpr std::uint64_t ShownLogRecords = 5;

// A log record as the failure trap writes it: "Error", the failure code,
// " in line", the step, each number after its sign position (a space, or '-'),
// filled with spaces to 25 bytes.
struct LogEntry {
  std::int64_t code = 0;
  std::int64_t step = 0;
};

// The code and step of a record of 25 bytes; nothing when the record is not
// in the form the failure trap writes.
std::optional<LogEntry> parseLogRecord(std::string_view record);

struct ErrorLogState {
  enum class Kind {
    Missing,
    File,
    // A symbolic link (dangling or not): ce-sort writes nothing through it.
    SymbolicLink,
    // A FIFO, a directory, a device or a socket: ce-sort does not write it.
    NotRegular,
    // A regular file that could not be read (problem says why).
    Unreadable,
  };
  Kind kind = Kind::Missing;
  std::string problem;
  // The log's names (links); ce-sort writes to none with more than one.
  std::uint64_t links = 1;
  std::uint64_t size = 0;
  // The last whole records, at most ShownLogRecords, in log order; the first
  // of them is record firstShown (from 1).
  std::vector<std::string> lastRecords;
  std::uint64_t firstShown = 1;
  // The bytes after the last whole record.
  std::string partRecord;

  std::uint64_t wholeRecords() const;
};

// Reads CE-SORT.ERR in the directory, its last records only, read-only, never
// through a link and never opening what is not a regular file.
ErrorLogState readErrorLog(const std::filesystem::path& directory);

// The report's section on the log.
void printErrorLog(std::ostream& out, const ErrorLogState& log);

}  // namespace cesort::tools

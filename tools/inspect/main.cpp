// ce-inspect: shows a review database and checks it, changing nothing.
#include <array>
#include <charconv>
#include <cstdint>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/option_parser.h"
#include "common/version_text.h"
#include "inspect/database_checks.h"
#include "inspect/database_snapshot.h"
#include "inspect/report_printer.h"

namespace cesort::tools {
namespace {

using cli::OptionDef;

// Exit statuses.
constexpr int ExitChecksPassed = 0;
constexpr int ExitNeedsSorting = 1;
// Also returned when the directory can't be inspected or the report can't be written. It says
// nothing about the database, so the statuses do not form a scale from good to bad.
constexpr int ExitUsage = 2;
constexpr int ExitCheckFailed = 3;
constexpr int ExitNoDatabase = 4;

constexpr std::string_view ProgramName = "ce-inspect";

// The text repeats values held elsewhere: 32767 is MostRecordsRead, 5 is ShownLogRecords, and the
// exit statuses are the constants above. None is filled in from its constant, so a change there
// must be made here by hand too.
constexpr std::string_view HelpText =
    "Usage: ce-inspect [OPTION]... [DIRECTORY]\n"
    "Shows the review database in DIRECTORY (the current directory when none is\n"
    "given) and checks it, saying what the next ce-sort run would do about each\n"
    "fault. Nothing is written, created or deleted.\n"
    "\n"
    "Options:\n"
    "  --limit=N   show at most N rows of the record and slot tables (default 20)\n"
    "  --all       show every row (at most 32767: no more records are read)\n"
    "  --bytes     show titles and entry texts byte for byte, every byte beyond\n"
    "              ASCII escaped, also when they are valid UTF-8\n"
    "  --help      show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Titles, index records, entry numbers and entry texts are shown in double\n"
    "quotes, titles and entry texts without their trailing spaces, and as text\n"
    "when they are valid UTF-8. Any other byte outside printable ASCII is shown\n"
    "as \\xHH (hex), a run of four or more equal ones as \\xHH{COUNT}:\n"
    "\"\\x00{60}\" is a title of 60 zero bytes. \\\\ is a backslash, \\\" a double\n"
    "quote. (blank) is a title of 60 spaces; (missing) is a record past the end\n"
    "of its file, which ce-sort reads as zero bytes; (cleared) is a latest slot\n"
    "whose entry number is five spaces. Index records are always shown byte for\n"
    "byte.\n"
    "\n"
    "The error log CE-SORT.ERR: how many records it holds, and its last 5 read as\n"
    "the failure code and the step of the run that failed, each with what it\n"
    "means; a record not in the form ce-sort writes is shown byte for byte as\n"
    "unreadable. Part of a record at its end is shown, where the next failed run\n"
    "writes its record. A log ce-sort writes no record to (a symbolic link, not a\n"
    "regular file, a file with a second name) is said to be one. The log changes\n"
    "no check and no exit status.\n"
    "\n"
    "Checks: the database files are there; no file looks like records of another\n"
    "length; REVIEW.CED, INDEX.CED and TITLE.CED hold the same number of\n"
    "records; no file ends with part of a record; latest slots 1 to 10 name\n"
    "existing reviews or are cleared; no work file is left behind; no\n"
    "replacement of the database files was interrupted; the titles are in order\n"
    "and none is blank; the review count is within the capacity; the next\n"
    "ce-sort run completes. \"Next run:\" says what that run does, as\n"
    "ce-sort -n says it, from the same code; \"With -b:\" what a -b run does\n"
    "where it differs or a .BAK set stands; \"It changes:\" the files the run\n"
    "changes, and the .BAK names a -b run changes besides.\n"
    "Each check is marked PASS, NOTE (no fault, and no ce-sort run changes it:\n"
    "work files or staged backups beside a database in order, which a run that\n"
    "writes nothing leaves), SORT (wrong, and the next ce-sort run puts it\n"
    "right: it sorts the database, finishes an interrupted replacement or clears\n"
    "work files) or FAIL (wrong, and no ce-sort run puts it right; so are files\n"
    "that look like records of another length, which a sort would pair\n"
    "misaligned). Where REVIEW.CED is missing or empty there is no database to\n"
    "check: the report says \"no database here\".\n"
    "\n"
    "Exit status: 0 when every check passes or only notes (NOTE), 1 when the\n"
    "database needs sorting (SORT, no FAIL), 3 when a check fails (FAIL), 4 when\n"
    "there is no database here, 2 for bad usage or a directory that cannot be\n"
    "inspected.\n";

// These ids link the rows of Options to the cases of the switch in inspect; a new option needs all
// three.
enum OptionId { Limit, All, Bytes, HelpOption, VersionOption };

// The array size is written out, so it must grow with each row added. Limit is the one option
// whose value inspect reads.
constexpr std::array<OptionDef, 5> Options = {{
    {Limit, "limit", 0, true},
    {All, "all"},
    {Bytes, "bytes"},
    {HelpOption, "help"},
    {VersionOption, "version"},
}};

// Returns the status so that a caller can report the mistake and leave in one statement.
int usageError(const std::string& message) {
  std::cerr << cli::usageErrorText(ProgramName, message);
  return ExitUsage;
}

// The whole text must be an unsigned decimal number that fits 64 bits. "20" gives 20; "20x" stops
// early, and "-1", " 5" and an empty text do not parse, so all of these give false. After "20x"
// value already holds 20, so use it only when the result is true.
bool parseCount(std::string_view text, std::uint64_t& value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return !text.empty() && error == std::errc() && stop == end;
}

// Noted shares the status of Passed, since a note is no fault.
int exitStatusOf(CheckStatus status) {
  switch (status) {
    case CheckStatus::Passed:
    case CheckStatus::Noted:
      return ExitChecksPassed;
    case CheckStatus::NextRunMends:
      return ExitNeedsSorting;
    case CheckStatus::Failed:
      return ExitCheckFailed;
  }
  // Reached only by a value outside the enumeration, which counts as a failed check rather than a
  // pass.
  return ExitCheckFailed;
}

// Inspects the directory the arguments (without the program's name) name,
// and gives the exit status.
int inspect(const std::vector<std::string>& arguments) {
  const cli::ParsedArguments parsed = cli::parseArguments(Options, arguments);
  if (!parsed.error.empty()) return usageError(parsed.error);
  // Tested before the options are looked at, so two directories are a usage error even beside
  // --help.
  if (parsed.operands.size() > 1) {
    return usageError("unexpected argument '" + parsed.operands[1] + "'");
  }

  ReportOptions options;
  // Options take effect in the order parsed, and a later one overrides an earlier: --limit=5 then
  // --all shows every row, the reverse shows five. --help and --version end the loop at once,
  // before any directory is read.
  for (const cli::ParsedOption& option : parsed.options) {
    switch (option.id) {
      case Limit: {
        std::uint64_t limit = 0;
        if (!parseCount(option.value, limit)) {
          return usageError("--limit needs a row count, not '" + option.value + "'");
        }
        // Zero is accepted: no rows are asked for, yet readDatabase still reads the titles and
        // slots the checks need.
        options.rowLimit = limit;
        break;
      }
      case All:
        // An empty limit stands for all rows; readDatabase is then given MostRecordsRead.
        options.rowLimit.reset();
        break;
      case Bytes:
        options.bytes = true;
        break;
      case HelpOption:
        std::cout << HelpText;
        return ExitChecksPassed;
      case VersionOption:
        std::cout << versionText(ProgramName);
        return ExitChecksPassed;
    }
  }
  const std::string directory = parsed.operands.empty() ? "." : parsed.operands.front();

  DatabaseSnapshot snapshot;
  try {
    // The row limit also bounds what is read. With --limit=50000, readDatabase cuts the figure to
    // 32767.
    snapshot = readDatabase(directory, options.rowLimit.value_or(MostRecordsRead));
  } catch (const std::exception& error) {
    std::cerr << "ce-inspect: " << error.what() << '\n';
    return ExitUsage;
  }
  const std::vector<CheckResult> checks = checkDatabase(snapshot);
  printReport(std::cout, snapshot, checks, options);
  // Output may still sit in the buffer, so a full disk might show only on flushing. Without this
  // the test below could miss it and a lost report would end with a normal status.
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "ce-inspect: cannot write the report\n";
    return ExitUsage;
  }
  // Must come before the status of the checks: without a database there are no results,
  // worstStatus gives Passed, and the exit status would be 0.
  if (!noDatabaseReason(snapshot).empty()) return ExitNoDatabase;
  return exitStatusOf(worstStatus(checks));
}

}  // namespace
}  // namespace cesort::tools

// Skips argv[0], as inspect expects only options and the directory.
int main(int argc, char** argv) {
  return cesort::tools::inspect(std::vector<std::string>(argv + 1, argv + argc));
}

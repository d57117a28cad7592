// ce-inspect: shows a review database and checks it, changing nothing.
#include <charconv>
#include <cstdint>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "inspect/database_report.h"

namespace {

constexpr int ExitChecksPassed = 0;
constexpr int ExitCheckFailed = 1;
constexpr int ExitUsage = 2;

constexpr std::string_view Usage = "Usage: ce-inspect [OPTIONS] [DIRECTORY]\n";

constexpr std::string_view Help =
    "Shows the review database in DIRECTORY (the current directory when none is\n"
    "given) and checks it. Nothing is written, created or deleted.\n"
    "\n"
    "Options:\n"
    "  --limit N   show at most N rows of the record and slot tables (default 20)\n"
    "  --all       show every row\n"
    "  --help      show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Titles, index records, entry numbers and entry texts are shown in double\n"
    "quotes, titles and entry texts without their trailing spaces. A byte outside\n"
    "printable ASCII is shown as \\xHH (hex), a run of four or more equal ones as\n"
    "\\xHH{COUNT}: \"\\x00{60}\" is a title of 60 zero bytes. \\\\ is a backslash,\n"
    "\\\" a double quote. (blank) is a title of 60 spaces; (missing) is a record\n"
    "past the end of its file, which ce-sort reads as zero bytes.\n"
    "\n"
    "Checks: the database files are there; REVIEW.CED, INDEX.CED and TITLE.CED\n"
    "hold the same number of records; no file ends with part of a record; latest\n"
    "slots 1 to 10 name existing reviews; no work file is left behind; the titles\n"
    "are in order and none is blank (else ce-sort would rewrite the database);\n"
    "the review count is within the capacity.\n"
    "\n"
    "Exit status: 0 when every check passes, 1 when a check fails, 2 for bad\n"
    "usage or a directory that cannot be inspected.\n";

int usageError(const std::string& message) {
  std::cerr << "ce-inspect: " << message << '\n'
            << Usage << "Try 'ce-inspect --help' for more information.\n";
  return ExitUsage;
}

bool parseCount(std::string_view text, std::uint64_t& value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return !text.empty() && error == std::errc() && stop == end;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  cesort::tools::ReportOptions options;
  std::vector<std::string> directories;
  bool optionsEnded = false;

  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
      directories.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help") {
      std::cout << Usage << Help;
      return ExitChecksPassed;
    } else if (argument == "--version") {
      std::cout << "ce-inspect (ce-sort) " << CE_SORT_VERSION << '\n';
      return ExitChecksPassed;
    } else if (argument == "--all") {
      options.rowLimit.reset();
    } else if (argument == "--limit" || argument.starts_with("--limit=")) {
      std::string value;
      if (argument == "--limit") {
        if (i + 1 == arguments.size()) return usageError("--limit needs a row count");
        value = arguments[++i];
      } else {
        value = argument.substr(std::string_view("--limit=").size());
      }
      std::uint64_t limit = 0;
      if (!parseCount(value, limit)) {
        return usageError("--limit needs a row count, not '" + value + "'");
      }
      options.rowLimit = limit;
    } else {
      return usageError("unknown option '" + argument + "'");
    }
  }
  if (directories.size() > 1) return usageError("only one DIRECTORY may be given");
  const std::string directory = directories.empty() ? "." : directories.front();

  cesort::tools::DatabaseReport report;
  try {
    report = cesort::tools::inspectDatabase(directory);
  } catch (const std::exception& error) {
    std::cerr << "ce-inspect: " << error.what() << '\n';
    return ExitUsage;
  }
  cesort::tools::printReport(std::cout, report, options);
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "ce-inspect: cannot write the report\n";
    return ExitUsage;
  }
  return report.allPassed() ? ExitChecksPassed : ExitCheckFailed;
}

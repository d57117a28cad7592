/*
 * Turns the program's arguments into a CommandLine and supplies the help and version texts. The
 * option parser splits the arguments by the table below, then the operands are checked, and the
 * options are applied only once neither step has found a fault. A fault travels as a string, where
 * empty means none, and ends up in usageError. The file system is consulted only through the probe
 * the caller passes in.
 */
#include "run/command_line.h"

#include <array>

#include "cli/option_parser.h"

namespace cesort::run {
namespace {

// These ids tie a row of the table to its case in parseCommandLine, so a new option needs an id, a
// row and a case.
enum OptionId { Directory, Verbose, Backup, DryRun, Help, Version };

// Only directory sets the last member, and it is the one option whose value is read later. The
// array size must grow with the rows.
constexpr std::array<cli::OptionDef, 6> Options = {{
    {Directory, "directory", 'C', true},
    {Verbose, "verbose", 'v'},
    {Backup, "backup", 'b'},
    {DryRun, "dry-run", 'n'},
    {Help, "help"},
    {Version, "version"},
}};

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// What is wrong with the operands, or nothing: at most one, which names a
// directory, and only without -C.
std::string operandFault(const cli::ParsedArguments& parsed,
                         const DirectoryProbe& whyNotADirectory) {
  if (parsed.operands.empty()) return "";
  if (parsed.operands.size() > 1) {
    std::string fault = "too many operands:";
    for (const std::string& operand : parsed.operands) fault += " " + quoted(operand);
    return fault;
  }
  const std::string& operand = parsed.operands.front();
  // Looked for before the probe is called, so an operand beside -C is reported as that conflict
  // even when it names no directory.
  for (const cli::ParsedOption& option : parsed.options) {
    if (option.id == Directory) return "operand " + quoted(operand) + " given with -C";
  }
  const std::string reason = whyNotADirectory(operand);
  return reason.empty() ? "" : quoted(operand) + ": " + reason;
}

}  // namespace

CommandLine parseCommandLine(std::span<const std::string> arguments,
                             const DirectoryProbe& whyNotADirectory) {
  const cli::ParsedArguments parsed = cli::parseArguments(Options, arguments);
  CommandLine commandLine;
  std::string fault = parsed.error;
  // The parser's own error takes precedence; the operands are judged only when it reported none.
  if (fault.empty()) fault = operandFault(parsed, whyNotADirectory);
  if (!fault.empty()) {
    // Returning here leaves the directory and options at their defaults, even if --help was also
    // given.
    commandLine.request = Request::Usage;
    commandLine.usageError = fault;
    return commandLine;
  }
  // operandFault has ruled out an operand together with -C, so the loop below cannot overwrite
  // this value.
  if (!parsed.operands.empty()) commandLine.directory = parsed.operands.front();
  for (const cli::ParsedOption& option : parsed.options) {
    switch (option.id) {
      case Directory:
        commandLine.directory = option.value;
        break;
      case Verbose:
        commandLine.options.verbose = true;
        break;
      case Backup:
        commandLine.options.backup = true;
        break;
      case DryRun:
        commandLine.options.dryRun = true;
        break;
      case Help:
      case Version:
        // The request leaves Run only once, so "--version --help" stays Version.
        if (commandLine.request == Request::Run) {
          commandLine.request = option.id == Help ? Request::Help : Request::Version;
        }
        break;
    }
  }
  return commandLine;
}

std::string usageText() {
  // This text is written by hand, apart from the Options table, so a changed option must be
  // changed in both.
  return "Usage: ce-sort [OPTION]... [DIR]\n"
         "Puts the review database in DIR (the current directory when none is given) in\n"
         "ascending title order: REVIEW.CED, INDEX.CED and TITLE.CED are rewritten in\n"
         "title order without the reviews whose title is blank, and LATEST.CED is\n"
         "re-pointed at the new record numbers. A database already in order is left\n"
         "untouched. A failure appends one 25-byte record to CE-SORT.ERR and the\n"
         "program exits with status 1.\n"
         "\n"
         "  -C, --directory=DIR  work on the database in DIR, as if started there; the\n"
         "                       same as DIR given alone\n"
         "  -v, --verbose        once the run has ended, say in one line what it did\n"
         "  -b, --backup         keep the replaced files as REVIEW.BAK, INDEX.BAK,\n"
         "                       TITLE.BAK and LATEST.BAK, to undo the sort with\n"
         "  -n, --dry-run        change nothing: read what a run reads, say what it\n"
         "                       would do, and exit with the status it would\n"
         "      --help           show this text and exit\n"
         "      --version        show the version and exit\n"
         "\n"
         "To see what a sort would do before sorting: ce-sort -n DIR, or, with the\n"
         "database shown and checked, ce-inspect DIR\n"
         "\n"
         "Exit status: 0 when the run completed (sorted, nothing to do, or no\n"
         "database), 1 when it failed, 2 for bad usage or a DIR that cannot be\n"
         "entered.\n";
}

std::string versionText() {
  // The std::string comes first because + cannot join two C strings.
  return std::string("ce-sort ") + CE_SORT_VERSION +
         "\n"
         "Copyright (C) 2026 The ce-sort authors.\n"
         "License MIT: <https://opensource.org/licenses/MIT>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace cesort::run

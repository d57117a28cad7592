// ce-mkdb: writes a sample review database into a directory.
#include <array>
#include <charconv>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/file_names.h"
#include "cli/option_parser.h"
#include "common/version_text.h"
#include "common/wording.h"
#include "sample/sample_database.h"

namespace cesort::tools {
namespace {

using cli::OptionDef;

// A request for help or the version also ends with this status, although no database is written
// then.
constexpr int ExitWritten = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

constexpr std::string_view ProgramName = "ce-mkdb";

// The ranges and defaults here are plain text that no code reads. validateSampleOptions enforces
// the limits and SampleOptions holds the defaults, so a change there has to be repeated here.
constexpr std::string_view HelpText =
    "Usage: ce-mkdb [OPTION]... DIRECTORY\n"
    "Writes a sample review database (REVIEW.CED, INDEX.CED, TITLE.CED and\n"
    "LATEST.CED) into DIRECTORY, which is made when missing. The same options\n"
    "give the same bytes every time.\n"
    "\n"
    "Options:\n"
    "  --reviews=N          reviews in REVIEW.CED, 0 to 99999 (default 20); with 0,\n"
    "                       every latest slot is cleared\n"
    "  --order=ORDER        title order: sorted, reversed, random (distinct titles\n"
    "                       in no order) or equal (most titles equal); default random\n"
    "  --blank=PERCENT      share of reviews with a blank title, 0 to 100 (default 0)\n"
    "  --index-records=N    records in INDEX.CED (default: the review count)\n"
    "  --title-records=N    records in TITLE.CED (default: the review count)\n"
    "  --fragment=BYTES     end REVIEW.CED with the first BYTES bytes (0 to 1198) of\n"
    "                       one more review record; 0, the default, for none\n"
    "  --latest=SLOTS       slots in LATEST.CED; 0 writes no LATEST.CED (default 10)\n"
    "  --seed=S             seed of the made-up contents (default 1)\n"
    "  --force              replace database files already in DIRECTORY\n"
    "  --help               show this help and exit\n"
    "  --version            show the version and exit\n"
    "\n"
    "Every record names the record number it was given here, so after a sort each\n"
    "review can be traced: the review text says \"Review <n>\", the index record\n"
    "ends with <n> as 8 digits, and a latest slot's text is \"Latest <k>: <title>\".\n"
    "\n"
    "Exit status: 0 when the database was written, 1 when it was not (files\n"
    "already there, or an error), 2 for bad usage.\n";

// Each value doubles as the index of its entry in Options, because optionName looks the name up by
// id. A new option needs the same place in both lists, or error messages name the wrong option.
enum OptionId {
  Reviews,
  Order,
  Blank,
  IndexRecords,
  TitleRecords,
  Fragment,
  Latest,
  Seed,
  Force,
  HelpOption,
  VersionOption
};

// The entries marked true are those whose value parseCommand reads; the last three only have to be
// present. The order must stay that of OptionId.
constexpr std::array<OptionDef, 11> Options = {{
    {Reviews, "reviews", 0, true},
    {Order, "order", 0, true},
    {Blank, "blank", 0, true},
    {IndexRecords, "index-records", 0, true},
    {TitleRecords, "title-records", 0, true},
    {Fragment, "fragment", 0, true},
    {Latest, "latest", 0, true},
    {Seed, "seed", 0, true},
    {Force, "force"},
    {HelpOption, "help"},
    {VersionOption, "version"},
}};

// Kept apart from other runtime errors so that makeSample can answer it with the usage text and
// ExitUsage, while a failure in writing gives ExitFailed.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string optionName(int id) { return "--" + std::string(Options[std::size_t(id)].longName); }

// Accepts digits alone and leaves upper limits to validateSampleOptions. A number too large for
// Number is refused here, since from_chars reports it as out of range instead of wrapping it.
template <typename Number>
Number parseNumber(int id, const std::string& text) {
  Number value{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // The test of stop refuses trailing characters: "12x" parses as 12 but stops before the x. "-5"
  // parses as an int and fails on value < 0, while for the unsigned seed from_chars itself rejects
  // the minus sign. A leading plus sign is refused for both.
  if (text.empty() || error != std::errc() || stop != end || value < 0) {
    throw UsageError(optionName(id) + " needs a whole number, not '" + text + "'");
  }
  return value;
}

enum class Request { Write, Help, Version };

// For Help and Version the directory stays empty and the options have not been checked as a whole,
// so only a Write command may go on to writeSampleDatabase.
struct Command {
  Request request = Request::Write;
  SampleOptions options;
  std::string directory;
  bool force = false;
};

// Throws UsageError for a command line that asks for no sample or a bad one.
Command parseCommand(const std::vector<std::string>& arguments) {
  const cli::ParsedArguments parsed = cli::parseArguments(Options, arguments);
  if (!parsed.error.empty()) throw UsageError(parsed.error);
  Command command;
  SampleOptions& options = command.options;
  for (const cli::ParsedOption& option : parsed.options) {
    // An option given twice simply overwrites its earlier value, so the last one counts.
    switch (option.id) {
      case Reviews:
        options.reviewCount = parseNumber<int>(option.id, option.value);
        break;
      case Order:
        if (const std::optional<TitleOrder> order = parseTitleOrder(option.value)) {
          options.order = *order;
        } else {
          throw UsageError("--order must be sorted, reversed, random or equal, not '" +
                           option.value + "'");
        }
        break;
      case Blank:
        options.blankPercent = parseNumber<int>(option.id, option.value);
        break;
      case IndexRecords:
        options.indexRecordCount = parseNumber<int>(option.id, option.value);
        break;
      case TitleRecords:
        options.titleRecordCount = parseNumber<int>(option.id, option.value);
        break;
      case Fragment:
        options.fragmentBytes = parseNumber<int>(option.id, option.value);
        break;
      case Latest:
        options.latestSlotCount = parseNumber<int>(option.id, option.value);
        break;
      case Seed:
        options.seed = parseNumber<std::uint64_t>(option.id, option.value);
        break;
      case Force:
        command.force = true;
        break;
      case HelpOption:
      case VersionOption:
        // The first of --help and --version wins, because the request is no longer Write when the
        // second arrives. The loop still runs to its end, so a bad number elsewhere is a usage
        // error even beside --help.
        if (command.request == Request::Write) {
          command.request = option.id == HelpOption ? Request::Help : Request::Version;
        }
        break;
    }
  }
  // Tested before the early return below, so a surplus operand is refused with --help and
  // --version too.
  if (parsed.operands.size() > 1) {
    throw UsageError("unexpected argument '" + parsed.operands[1] + "'");
  }
  // Help and version need no directory, so they leave before the operand is demanded.
  if (command.request != Request::Write) return command;
  if (parsed.operands.empty()) throw UsageError("missing DIRECTORY operand");
  command.directory = parsed.operands.front();
  // makeSampleDatabase makes the same check again, but its exception would end in ExitFailed.
  // Checking here turns a value out of range into a usage error, before the disk is touched.
  try {
    validateSampleOptions(command.options);
  } catch (const std::invalid_argument& error) {
    throw UsageError(error.what());
  }
  return command;
}

// Gives the names found, in the order of DatabaseFileNames, for makeSample to list in its refusal.
std::vector<std::string> existingDatabaseFiles(const std::filesystem::path& directory) {
  std::vector<std::string> found;
  for (std::string_view name : base::DatabaseFileNames) {
    std::error_code error;
    // symlink_status does not follow links, so a link whose target is gone still counts as a file
    // in the way. When the lookup fails, as in a directory not made yet, the name counts as
    // absent.
    if (std::filesystem::exists(std::filesystem::symlink_status(directory / name, error))) {
      found.emplace_back(name);
    }
  }
  return found;
}

// Writes the sample the arguments (without the program's name) ask for, and
// gives the exit status.
int makeSample(const std::vector<std::string>& arguments) {
  Command command;
  try {
    command = parseCommand(arguments);
  } catch (const UsageError& error) {
    std::cerr << cli::usageErrorText(ProgramName, error.what());
    return ExitUsage;
  }
  if (command.request == Request::Help) {
    std::cout << HelpText;
    return ExitWritten;
  }
  if (command.request == Request::Version) {
    std::cout << versionText(ProgramName);
    return ExitWritten;
  }

  const std::filesystem::path directory(command.directory);
  // Any one database file is enough to refuse, even LATEST.CED when --latest=0 asks for none,
  // since that run would remove it.
  if (!command.force) {
    const std::vector<std::string> found = existingDatabaseFiles(directory);
    if (!found.empty()) {
      std::cerr << "ce-mkdb: '" << command.directory << "' already holds " << joined(found, ", ")
                << "; --force replaces them\n";
      return ExitFailed;
    }
  }
  // Everything that goes wrong from here on, from making the directory to closing the last file,
  // arrives as an exception whose message already names the path. Files finished before the
  // failure stay in place.
  try {
    writeSampleDatabase(directory, command.options);
  } catch (const std::exception& error) {
    std::cerr << "ce-mkdb: " << error.what() << '\n';
    return ExitFailed;
  }

  const SampleOptions& options = command.options;
  std::cout << "ce-mkdb: wrote " << plural(std::uint64_t(options.reviewCount), "review", "reviews")
            << " (" << titleOrderName(options.order) << " titles, " << options.blankPercent
            << "% blank, seed " << options.seed << ") to " << command.directory << '\n';
  return ExitWritten;
}

}  // namespace
}  // namespace cesort::tools

int main(int argc, char** argv) {
  return cesort::tools::makeSample(std::vector<std::string>(argv + 1, argv + argc));
}

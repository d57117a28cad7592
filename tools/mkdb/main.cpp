// ce-mkdb: writes a sample review database into a directory.
#include <charconv>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/record_layouts.h"
#include "sample/sample_database.h"

namespace {

namespace db = cesort::base;
namespace tools = cesort::tools;

constexpr int ExitWritten = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

constexpr std::string_view Usage = "Usage: ce-mkdb [OPTIONS] DIRECTORY\n";

constexpr std::string_view Help =
    "Writes a sample review database (REVIEW.CED, INDEX.CED, TITLE.CED and\n"
    "LATEST.CED) into DIRECTORY, which is made when missing. The same options\n"
    "give the same bytes every time.\n"
    "\n"
    "Options:\n"
    "  --reviews N          reviews in REVIEW.CED (default 20)\n"
    "  --order ORDER        title order: sorted, reversed, random (distinct titles\n"
    "                       in no order) or equal (most titles equal); default random\n"
    "  --blank PERCENT      share of reviews with a blank title, 0 to 100 (default 0)\n"
    "  --index-records N    records in INDEX.CED (default: the review count)\n"
    "  --title-records N    records in TITLE.CED (default: the review count)\n"
    "  --fragment BYTES     end REVIEW.CED with the first BYTES bytes (1 to 1198) of\n"
    "                       one more review record\n"
    "  --latest SLOTS       slots in LATEST.CED; 0 writes no LATEST.CED (default 10)\n"
    "  --seed S             seed of the made-up contents (default 1)\n"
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

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

template <typename Number>
Number parseNumber(const std::string& option, const std::string& text) {
  Number value{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < 0) {
    throw UsageError(option + " needs a whole number, not '" + text + "'");
  }
  return value;
}

struct Command {
  tools::SampleOptions options;
  std::string directory;
  bool force = false;
};

// Returns false when --help or --version was answered.
bool parseCommand(const std::vector<std::string>& arguments, Command& command) {
  std::vector<std::string> operands;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string option = arguments[i];
    if (optionsEnded || option.empty() || option[0] != '-' || option == "-") {
      operands.push_back(option);
      continue;
    }
    if (option == "--") {
      optionsEnded = true;
      continue;
    }
    if (option == "--help") {
      std::cout << Usage << Help;
      return false;
    }
    if (option == "--version") {
      std::cout << "ce-mkdb (ce-sort) " << CE_SORT_VERSION << '\n';
      return false;
    }
    if (option == "--force") {
      command.force = true;
      continue;
    }

    std::optional<std::string> inlineValue;
    if (const std::size_t equals = option.find('='); equals != std::string::npos) {
      inlineValue = option.substr(equals + 1);
      option.resize(equals);
    }
    const auto value = [&]() -> std::string {
      if (inlineValue) return *inlineValue;
      if (i + 1 == arguments.size()) throw UsageError(option + " needs a value");
      return arguments[++i];
    };
    tools::SampleOptions& options = command.options;
    if (option == "--reviews") {
      options.reviewCount = parseNumber<int>(option, value());
    } else if (option == "--order") {
      const std::string name = value();
      const std::optional<tools::TitleOrder> order = tools::parseTitleOrder(name);
      if (!order) {
        throw UsageError("--order must be sorted, reversed, random or equal, not '" + name + "'");
      }
      options.order = *order;
    } else if (option == "--blank") {
      options.blankPercent = parseNumber<int>(option, value());
    } else if (option == "--index-records") {
      options.indexRecordCount = parseNumber<int>(option, value());
    } else if (option == "--title-records") {
      options.titleRecordCount = parseNumber<int>(option, value());
    } else if (option == "--fragment") {
      options.fragmentBytes = parseNumber<int>(option, value());
    } else if (option == "--latest") {
      options.latestSlotCount = parseNumber<int>(option, value());
    } else if (option == "--seed") {
      options.seed = parseNumber<std::uint64_t>(option, value());
    } else {
      throw UsageError("unknown option '" + arguments[i] + "'");
    }
  }
  if (operands.empty()) throw UsageError("a DIRECTORY is needed");
  if (operands.size() > 1) throw UsageError("only one DIRECTORY may be given");
  command.directory = operands.front();
  try {
    tools::validateSampleOptions(command.options);
  } catch (const std::invalid_argument& error) {
    throw UsageError(error.what());
  }
  return true;
}

std::vector<std::string> existingDatabaseFiles(const std::filesystem::path& directory) {
  std::vector<std::string> found;
  for (std::string_view name :
       {db::ReviewFileName, db::IndexFileName, db::TitleFileName, db::LatestFileName}) {
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(directory / name, error))) {
      found.emplace_back(name);
    }
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  Command command;
  try {
    if (!parseCommand(std::vector<std::string>(argv + 1, argv + argc), command)) {
      return ExitWritten;
    }
  } catch (const UsageError& error) {
    std::cerr << "ce-mkdb: " << error.what() << '\n'
              << Usage << "Try 'ce-mkdb --help' for more information.\n";
    return ExitUsage;
  }

  const std::filesystem::path directory(command.directory);
  if (!command.force) {
    const std::vector<std::string> found = existingDatabaseFiles(directory);
    if (!found.empty()) {
      std::string names;
      for (std::size_t i = 0; i < found.size(); ++i) names += (i > 0 ? ", " : "") + found[i];
      std::cerr << "ce-mkdb: " << command.directory << " already holds " << names
                << "; --force replaces them\n";
      return ExitFailed;
    }
  }
  try {
    tools::writeSampleDatabase(directory, command.options);
  } catch (const std::exception& error) {
    std::cerr << "ce-mkdb: " << error.what() << '\n';
    return ExitFailed;
  }

  const tools::SampleOptions& options = command.options;
  std::cout << "ce-mkdb: wrote " << options.reviewCount << " reviews ("
            << tools::titleOrderName(options.order) << " titles, " << options.blankPercent
            << "% blank, seed " << options.seed << ") to " << command.directory << '\n';
  return ExitWritten;
}

#include "cli/option_parser.h"

#include <getopt.h>

#include <cstddef>
#include <optional>

namespace cesort::cli {
namespace {

// The value getopt_long returns for options[index]: its letter, or a number
// past every letter for a long option alone.
constexpr int FirstLongOnlyValue = 256;

int getoptValue(std::span<const OptionDef> options, std::size_t index) {
  const OptionDef& option = options[index];
  return option.shortName != 0 ? static_cast<unsigned char>(option.shortName)
                               : FirstLongOnlyValue + static_cast<int>(index);
}

std::optional<std::size_t> optionOf(std::span<const OptionDef> options, int value) {
  for (std::size_t index = 0; index < options.size(); ++index) {
    if (getoptValue(options, index) == value) return index;
  }
  return std::nullopt;
}

// The words getopt_long would print for a long option it does not take: the
// argument is a prefix of several long options, or of none.
std::string unknownLongOption(std::span<const OptionDef> options, const std::string& argument) {
  const std::size_t end = argument.find('=');
  const std::string_view name =
      std::string_view(argument).substr(2, end == std::string::npos ? end : end - 2);
  std::string possibilities;
  int matches = 0;
  for (const OptionDef& option : options) {
    if (!option.longName.starts_with(name)) continue;
    ++matches;
    possibilities += " '--" + std::string(option.longName) + "'";
  }
  if (matches > 1) {
    return "option '" + argument + "' is ambiguous; possibilities:" + possibilities;
  }
  return "unrecognized option '" + argument + "'";
}

}  // namespace

ParsedArguments parseArguments(std::span<const OptionDef> options,
                               std::span<const std::string> arguments) {
  // "-": operands come back in their place, as value 1; ":": a missing value
  // comes back as ':', not '?'. Nothing is printed (opterr).
  std::string shortOptions = "-:";
  std::vector<option> longOptions;
  for (std::size_t index = 0; index < options.size(); ++index) {
    const OptionDef& definition = options[index];
    if (definition.shortName != 0) {
      shortOptions += definition.shortName;
      if (definition.takesValue) shortOptions += ':';
    }
    longOptions.push_back({definition.longName.data(),
                           definition.takesValue ? required_argument : no_argument, nullptr,
                           getoptValue(options, index)});
  }
  longOptions.push_back({nullptr, 0, nullptr, 0});

  // getopt_long may reorder what argv points to, so it gets copies.
  std::vector<std::string> words = {"program"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  ParsedArguments parsed;
  optind = 0;  // glibc: start afresh, forgetting any earlier parse
  opterr = 0;
  for (;;) {
    const int value =
        getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
    if (value == -1) break;
    if (value == 1) {
      parsed.operands.emplace_back(optarg);
      continue;
    }
    // The argument that held the fault, for faults of long options and of
    // missing values (which only the last argument can have).
    const std::string current = optind > 0 ? argv[static_cast<std::size_t>(optind - 1)] : "";
    // getopt_long of the BSDs (and of MinGW-w64) answers ':' for a value
    // given to a long option that takes none, too: "--name=value".
    const bool unwantedValue =
        value == ':' && current.starts_with("--") && current.find('=') != std::string::npos;
    if (value == ':' && !unwantedValue) {
      const OptionDef& option = options[*optionOf(options, optopt)];
      parsed.error =
          current.starts_with("--")
              ? "option '--" + std::string(option.longName) + "' requires an argument"
              : "option requires an argument -- '" + std::string(1, option.shortName) + "'";
      break;
    }
    if (value == '?' || unwantedValue) {
      if (optopt == 0) {
        parsed.error = unknownLongOption(options, current);
      } else if (const std::optional<std::size_t> index = optionOf(options, optopt)) {
        // Only a long option can be given a value it does not take.
        parsed.error =
            "option '--" + std::string(options[*index].longName) + "' doesn't allow an argument";
      } else {
        parsed.error = "invalid option -- '" + std::string(1, static_cast<char>(optopt)) + "'";
      }
      break;
    }
    const OptionDef& option = options[*optionOf(options, value)];
    parsed.options.push_back({option.id, option.takesValue && optarg ? optarg : ""});
  }
  if (parsed.error.empty()) {
    // What follows "--".
    for (int index = optind; index < argc; ++index) {
      parsed.operands.emplace_back(argv[static_cast<std::size_t>(index)]);
    }
  }
  return parsed;
}

std::string usageErrorText(std::string_view program, std::string_view error) {
  const std::string name(program);
  return name + ": " + std::string(error) + "\nTry '" + name + " --help' for more information.\n";
}

}  // namespace cesort::cli

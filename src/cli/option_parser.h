// The option parser of ce-sort and its companion programs: the arguments read
// by getopt_long, so that they are taken as in any GNU program. Short options
// may stand in clusters (-vb); a value may be joined or apart (-CDIR, -C DIR,
// --directory=DIR, --directory DIR); a long option may be cut to any prefix
// that names no other; "--" ends the options; operands may stand among the
// options and come back in their order.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cesort::cli {

struct OptionDef {
  // What the parse gives back for the option; the program's own number.
  int id;
  // Without the leading "--".
  std::string_view longName;
  // The one-letter name, or 0 for a long option alone.
  char shortName = 0;
  bool takesValue = false;
};

struct ParsedOption {
  int id;
  // The value of an option that takes one; empty otherwise.
  std::string value;
};

struct ParsedArguments {
  // The options given, in their order; a repeated option comes back each time.
  std::vector<ParsedOption> options;
  // The other arguments, in their order.
  std::vector<std::string> operands;
  // What is wrong with the arguments, worded as getopt_long words it
  // ("unrecognized option '--bogus'", "invalid option -- 'x'"); empty when
  // they parsed. Parsing stops at the first fault.
  std::string error;
};

// Parses the arguments (without the program's name) against the options.
// Not reentrant: getopt_long keeps its state in globals.
ParsedArguments parseArguments(std::span<const OptionDef> options,
                               std::span<const std::string> arguments);

// The two lines of a usage error, for standard error:
//   <program>: <error>
//   Try '<program> --help' for more information.
std::string usageErrorText(std::string_view program, std::string_view error);

}  // namespace cesort::cli

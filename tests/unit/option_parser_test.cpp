// The option parser against the ways GNU programs take their arguments, and
// the command line of ce-sort read through it.
#include "cli/option_parser.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "run/command_line.h"
#include "support/named_case.h"

namespace cesort::cli {
namespace {

using Arguments = std::vector<std::string>;

// These values appear as digits in the expected words of the cases below: Count is 0, so "-n5"
// shows as "0=5 ". Changing the order here changes those strings.
enum Id { Count, Colour, Verbose, Help, Version };

// Where no letter stands, or a 0, the option has its long name alone; where the last field is left
// out, it takes no value. The shared beginnings matter to the abbreviation cases: "--cou" fits
// only "count", while "--ver" fits both "verbose" and "version".
constexpr std::array<OptionDef, 5> Options = {{
    {Count, "count", 'n', true},
    {Colour, "colour", 0, true},
    {Verbose, "verbose", 'v'},
    {Help, "help"},
    {Version, "version"},
}};

// The options as "id=value" words, then the operands as "[operand]".
std::string parsedWords(const ParsedArguments& parsed) {
  std::string words;
  for (const ParsedOption& option : parsed.options) {
    // The closing space ends each word, so an option without a value still shows, as "2= ".
    words += std::to_string(option.id) + "=" + option.value + " ";
  }
  // Operands come after the options wherever they stood, so "a -v b" gives "2= [a] [b] ". The
  // brackets keep an empty operand visible as "[] ".
  for (const std::string& operand : parsed.operands) words += "[" + operand + "] ";
  return words;
}

// The name goes to the base and comes first in a case's braces; the fields here follow by
// position.
struct ParseCase : testing::NamedCase {
  Arguments arguments;
  std::string parsed;  // as parsedWords shows it
  // Empty for arguments that must be accepted, so those cases leave it out.
  std::string error = {};
};

class OptionParserTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(OptionParserTest, TakesArgumentsAsGetoptLongDoes) {
  const ParseCase& c = GetParam();
  const ParsedArguments parsed = parseArguments(Options, c.arguments);
  EXPECT_EQ(parsed.error, c.error);
  // After a fault only the error text counts. What was parsed before it is left unchecked, which
  // is why the fault cases give "" for their words.
  if (c.error.empty()) {
    EXPECT_EQ(parsedWords(parsed), c.parsed);
  }
}

// GoogleTest needs the case names to be unique and made of letters and digits, as they become part
// of the test names. In the cluster "-vn3", v takes no value, so the scan goes on to n, which
// takes the rest of the argument: "2= 0=3 ". An option that needs a value takes the next argument
// even if it begins with a dash, so "-n --help" gives "0=--help ".
INSTANTIATE_TEST_SUITE_P(
    Arguments, OptionParserTest,
    ::testing::Values(
        ParseCase{"Nothing", {}, ""}, ParseCase{"ValueJoined", {"-n5"}, "0=5 "},
        ParseCase{"ValueApart", {"-n", "5"}, "0=5 "},
        ParseCase{"LongValueWithEquals", {"--count=5"}, "0=5 "},
        ParseCase{"LongValueApart", {"--count", "5"}, "0=5 "},
        ParseCase{"EmptyValue", {"--count="}, "0= "},
        ParseCase{"ValueThatLooksLikeAnOption", {"-n", "--help"}, "0=--help "},
        ParseCase{"Abbreviation", {"--cou=7", "--verb", "--h"}, "0=7 2= 3= "},
        ParseCase{"LongOnlyOption", {"--colour", "red"}, "1=red "},
        ParseCase{"Cluster", {"-vn3"}, "2= 0=3 "},
        ParseCase{"RepeatedOptionComesBackEachTime", {"-n1", "-n2"}, "0=1 0=2 "},
        ParseCase{"OperandsInTheirPlaces", {"a", "-v", "b"}, "2= [a] [b] "},
        ParseCase{"DashAloneIsAnOperand", {"-"}, "[-] "},
        ParseCase{"EmptyArgumentIsAnOperand", {""}, "[] "},
        ParseCase{"DoubleDashEndsTheOptions", {"-v", "--", "-n", "--help"}, "2= [-n] [--help] "},
        ParseCase{"UnknownLongOption", {"--bogus"}, "", "unrecognized option '--bogus'"},
        ParseCase{
            "UnknownLongOptionWithValue", {"--bogus=1"}, "", "unrecognized option '--bogus=1'"},
        ParseCase{"UnknownShortOption", {"-x"}, "", "invalid option -- 'x'"},
        ParseCase{"UnknownShortOptionInACluster", {"-vxv"}, "", "invalid option -- 'x'"},
        ParseCase{"AmbiguousAbbreviation",
                  {"--ver"},
                  "",
                  "option '--ver' is ambiguous; possibilities: '--verbose' '--version'"},
        ParseCase{"MissingShortValue", {"-v", "-n"}, "", "option requires an argument -- 'n'"},
        ParseCase{"MissingLongValue", {"--count"}, "", "option '--count' requires an argument"},
        ParseCase{"MissingValueOfAnAbbreviation",
                  {"--col"},
                  "",
                  "option '--colour' requires an argument"},
        ParseCase{"ValueNotTaken", {"--help=yes"}, "", "option '--help' doesn't allow an argument"},
        ParseCase{"ValueNotTakenByAnAbbreviation",
                  {"--verb=1"},
                  "",
                  "option '--verbose' doesn't allow an argument"},
        ParseCase{"FirstFaultCounts", {"--bogus", "-x"}, "", "unrecognized option '--bogus'"}),
    testing::caseName<ParseCase>);

TEST(OptionParserTest, EachParseStartsAfresh) {
  // A parse that stopped in the middle of a cluster leaves getopt_long's state
  // behind; the next parse must not carry it on.
  EXPECT_NE(parseArguments(Options, Arguments{"-vx", "-v"}).error, "");
  // The 4 must come back as the value of n, with no error and no operand: that shows the scan
  // began again at the first argument and not inside the earlier "-vx".
  EXPECT_EQ(parsedWords(parseArguments(Options, Arguments{"-n", "4"})), "0=4 ");
}

TEST(OptionParserTest, AUsageErrorIsTwoLines) {
  // The parser's error text goes in unchanged after the program's name, and both lines bring their
  // own newline.
  EXPECT_EQ(usageErrorText("ce-tool", "invalid option -- 'x'"),
            "ce-tool: invalid option -- 'x'\n"
            "Try 'ce-tool --help' for more information.\n");
}

}  // namespace
}  // namespace cesort::cli

namespace cesort::run {
namespace {

using Arguments = std::vector<std::string>;

// The fields are filled by position here and in usageCase, so a new one placed before usageError
// shifts the values in both.
struct CommandLineCase : testing::NamedCase {
  Arguments arguments;
  Request request;
  // No value means that no directory was named. That differs from an empty name: "-C" followed by
  // "" must give "".
  std::optional<std::string> directory = std::nullopt;
  bool verbose = false;
  bool backup = false;
  std::string usageError = {};
};

// The names the tests take as directories; "file" is a file, every other
// name is missing.
std::string whyNotADirectory(const std::string& name) {
  // An empty answer means the name is a directory; other text is the reason it is not, which ends
  // up in the usage error. "-v" is among the directories so that it can be accepted as an operand
  // after "--".
  if (name == "db" || name == "other" || name == "-v") return "";
  return name == "file" ? "Not a directory" : "No such file or directory";
}

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, SaysWhatTheArgumentsAskFor) {
  const CommandLineCase& c = GetParam();
  // The check for directories is handed in, so the cases do not depend on what is on the disk. It
  // applies to operands: "-C file" is taken as given, while the operand "file" is refused.
  const CommandLine commandLine = parseCommandLine(c.arguments, whyNotADirectory);
  EXPECT_EQ(commandLine.request, c.request);
  EXPECT_EQ(commandLine.usageError, c.usageError);
  // The directory and the switches matter only when a run is asked for. For help, version and
  // usage errors they are not compared, so those cases leave them at their defaults.
  if (c.request == Request::Run) {
    EXPECT_EQ(commandLine.directory, c.directory);
    EXPECT_EQ(commandLine.options.verbose, c.verbose);
    EXPECT_EQ(commandLine.options.backup, c.backup);
  }
}

// Builds a case that must end in a usage error, with the fields that are not compared set to plain
// defaults.
CommandLineCase usageCase(const char* name, Arguments arguments, std::string error) {
  return {name, std::move(arguments), Request::Usage, {}, false, false, std::move(error)};
}

// The cases fix which answer wins. A fault in the options comes before the operands are counted,
// and the count before they are checked: "a", "b" and "c" are all missing, yet the error is "too
// many operands". A bad operand wins over --help. Of --version and --help the first given answers,
// but of several -C options the last counts, so "-C a -Cb" gives "b".
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"NoArgument", {}, Request::Run},
        CommandLineCase{"Directory", {"-C", "db"}, Request::Run, "db"},
        CommandLineCase{"DirectoryJoined", {"-Cdb"}, Request::Run, "db"},
        CommandLineCase{"LongDirectory", {"--directory=db"}, Request::Run, "db"},
        CommandLineCase{"AbbreviatedDirectory", {"--dir", "db"}, Request::Run, "db"},
        CommandLineCase{"LastDirectoryCounts", {"-C", "a", "-Cb"}, Request::Run, "b"},
        CommandLineCase{"EmptyDirectoryIsADirectory", {"-C", ""}, Request::Run, ""},
        CommandLineCase{"DirectoryOptionIsNotProbed", {"-C", "file"}, Request::Run, "file"},
        CommandLineCase{"VerboseAndBackup", {"-vb"}, Request::Run, std::nullopt, true, true},
        CommandLineCase{"LongVerboseAndBackup",
                        {"--verbose", "--backup"},
                        Request::Run,
                        std::nullopt,
                        true,
                        true},
        CommandLineCase{"DirectoryOperand", {"db"}, Request::Run, "db"},
        CommandLineCase{
            "DirectoryOperandAmongOptions", {"-v", "db", "-b"}, Request::Run, "db", true, true},
        CommandLineCase{"DirectoryOperandAfterDoubleDash", {"--", "-v"}, Request::Run, "-v"},
        CommandLineCase{"Help", {"--help"}, Request::Help},
        CommandLineCase{"HelpAmongOptions", {"-v", "--help", "-Cx"}, Request::Help},
        CommandLineCase{"HelpBesideADirectoryOperand", {"--help", "db"}, Request::Help},
        CommandLineCase{"Version", {"--version"}, Request::Version},
        CommandLineCase{"FirstOfHelpAndVersionAnswers", {"--version", "--help"}, Request::Version},
        usageCase("FileOperand", {"file"}, "'file': Not a directory"),
        usageCase("MissingOperand", {"absent"}, "'absent': No such file or directory"),
        usageCase("EmptyOperand", {""}, "'': No such file or directory"),
        usageCase("FileOperandBesideHelp", {"--help", "file"}, "'file': Not a directory"),
        usageCase("TwoOperands", {"db", "other"}, "too many operands: 'db' 'other'"),
        usageCase("ThreeOperands", {"-v", "a", "--", "b", "c"}, "too many operands: 'a' 'b' 'c'"),
        usageCase("OperandBesideDirectoryOption", {"-C", "db", "other"},
                  "operand 'other' given with -C"),
        usageCase("OperandBeforeLongDirectoryOption", {"db", "--directory=other"},
                  "operand 'db' given with -C"),
        usageCase("ShortHelpIsNoOption", {"-h"}, "invalid option -- 'h'"),
        usageCase("OptionFaultBeforeOperands", {"--bogus", "db", "other"},
                  "unrecognized option '--bogus'"),
        usageCase("UnknownOption", {"--bogus"}, "unrecognized option '--bogus'")),
    testing::caseName<CommandLineCase>);

}  // namespace
}  // namespace cesort::run

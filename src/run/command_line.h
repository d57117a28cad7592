// The program's command line: -C DIR or DIR alone, -v, -b, --help and
// --version, parsed as GNU programs parse theirs. --help and --version answer
// and touch no file, and a command line that does not parse is refused before
// any file is opened, so a stray argument never starts a rewrite.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "run/run_options.h"

namespace cesort::run {

// Exit statuses of the program.
inline constexpr int ExitCompleted = 0;
inline constexpr int ExitFailed = 1;
inline constexpr int ExitUsage = 2;

inline constexpr const char* ProgramName = "ce-sort";

enum class Request { Run, Help, Version, Usage };

struct CommandLine {
  Request request = Request::Run;
  // The directory to run in: the last -C DIR, or the operand; none for the
  // current directory.
  std::optional<std::string> directory;
  RunOptions options;
  // For Request::Usage: what is wrong, without the program's name.
  std::string usageError;
};

// Why a name is not a directory, in the words of the system ("Not a
// directory", "No such file or directory"); empty when it is one.
using DirectoryProbe = std::function<std::string(const std::string& name)>;

// What the arguments (without the program name) ask for. A command line with
// a fault is a usage error, whatever else it holds; otherwise the first of
// --help and --version answers. One operand names the directory to run in,
// as -C does, and must be a directory (asked of the probe); a second operand,
// or an operand beside -C, is a fault.
CommandLine parseCommandLine(std::span<const std::string> arguments,
                             const DirectoryProbe& whyNotADirectory);

// The help text, and the program's name and version with its copyright and
// licence; main writes them with stdio, so that the program carries no
// iostreams.
std::string usageText();
std::string versionText();

}  // namespace cesort::run

// The program's command line. The run itself takes no argument; --help and
// --version answer and touch no file, and anything else is refused before
// any file is opened, so a stray argument never starts a rewrite.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace cesort::run {

// Exit statuses of the program.
inline constexpr int ExitCompleted = 0;
inline constexpr int ExitFailed = 1;
inline constexpr int ExitUsage = 2;

enum class Request { Run, Help, Version, Usage };

// What the arguments (without the program name) ask for.
Request parseCommandLine(std::span<const std::string_view> arguments);

// The usage text.
std::string usageText();

// The program's name and version, on one line.
std::string versionText();

}  // namespace cesort::run

// Runs a program as a child process, the way a user runs it from a shell but
// with its output captured.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace cesort::testing {

struct ProgramResult {
  // The exit code, or 128 + the signal number when a signal ended it.
  int exitStatus = 0;
  std::string out;
  std::string err;
};

// Runs binary (a path; a relative one is taken from the current directory,
// not the working one) with the arguments, in workingDirectory, with stdin
// from /dev/null and stdout and stderr into pipes, so neither is a terminal.
// The environment is this process's, with each "NAME=value" of
// extraEnvironment added or replacing the variable of that name. Waits for
// the program to end. Throws std::runtime_error when it cannot be started.
ProgramResult runProgram(const std::string& binary, const std::vector<std::string>& arguments,
                         const std::filesystem::path& workingDirectory,
                         const std::vector<std::string>& extraEnvironment = {});

}  // namespace cesort::testing

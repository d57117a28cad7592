// Runs a program as a child process, the way a user runs it from a shell but
// with its output captured.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cesort::testing {

struct ProgramResult {
  // The exit code, or 128 + the signal number when a signal ended it.
  int exitStatus = 0;
  // The signal that ended it; 0 when it exited.
  int signal = 0;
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

// What a run of a program came to, measured.
struct MeasuredRun {
  // As ProgramResult's.
  int exitStatus = 0;
  // The most memory the program held at once, its peak resident set
  // (wait4's ru_maxrss), in KiB.
  long peakKilobytes = 0;
};

// Runs binary with the arguments in workingDirectory, stdin, stdout and
// stderr on /dev/null, its address space limited to addressSpaceBytes
// (RLIMIT_AS, set in the child before the exec; 0 for no limit), and waits
// for it with wait4: started by a small launcher (tests/launch), so that its
// peak is its own and not this process's, which a child forked from here is
// charged with. A child that cannot limit itself or start ends with 127.
// Throws std::runtime_error when it cannot be forked or waited for.
MeasuredRun runMeasured(const std::string& binary, const std::vector<std::string>& arguments,
                        const std::filesystem::path& workingDirectory,
                        std::uint64_t addressSpaceBytes);

// Starts command (its first word a path) in directory in the background,
// after delay (waited in the child, before the program runs), with stdin and
// stdout on /dev/null, stderr into errors (or /dev/null where none is given)
// and LeakSanitizer off (it cannot work in a traced process); returns the
// pid. The child ends with 127 when the program cannot be started.
pid_t startProgram(const std::filesystem::path& directory, std::vector<std::string> command,
                   const std::filesystem::path& errors = {},
                   std::chrono::microseconds delay = std::chrono::microseconds(0));

// Waits for the child to end: its exit code, or 128 + the signal that ended
// it; -1 when it cannot be waited for.
int exitStatusOf(pid_t child);

}  // namespace cesort::testing

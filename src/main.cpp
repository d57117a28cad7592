#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/ansi_console.h"
#include "platform/posix_file_system.h"
#include "platform/termination_signals.h"
#include "run/command_line.h"
#include "run/option_parser.h"
#include "run/run_summary.h"
#include "run/sort_run.h"

int main(int argc, char** argv) {
  using namespace cesort;
  // First of all, so that no signal from outside can end the process midway.
  platform::deferTerminationSignals();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const run::CommandLine commandLine = run::parseCommandLine(arguments);
  switch (commandLine.request) {
    case run::Request::Help:
      run::writeUsage(std::cout);
      return run::ExitCompleted;
    case run::Request::Version:
      run::writeVersion(std::cout);
      return run::ExitCompleted;
    case run::Request::Usage:
      run::writeUsageError(std::cerr, run::ProgramName, commandLine.usageError);
      return run::ExitUsage;
    case run::Request::Run:
      break;
  }
  if (commandLine.directory && ::chdir(commandLine.directory->c_str()) != 0) {
    const int error = errno;
    std::cerr << run::ProgramName << ": cannot enter directory '" << *commandLine.directory
              << "': " << std::generic_category().message(error) << '\n';
    return run::ExitUsage;
  }
  platform::PosixFileSystem fileSystem(".");
  const auto console = platform::makeStandardConsole();
  run::SortRun sortRun(fileSystem, *console, commandLine.options);
  const run::RunOutcome outcome = sortRun.run();
  // The screen is clear by now: what the run did, or a failure the log
  // could not take, is told here.
  run::tellOutcome(sortRun, commandLine.options, std::cout, std::cerr);
  return outcome == run::RunOutcome::Completed ? run::ExitCompleted : run::ExitFailed;
}

#include <iostream>
#include <string_view>
#include <vector>

#include "platform/ansi_console.h"
#include "platform/posix_file_system.h"
#include "platform/termination_signals.h"
#include "run/command_line.h"
#include "run/sort_run.h"

int main(int argc, char** argv) {
  using namespace cesort;
  // First of all, so that no signal from outside can end the process midway.
  platform::deferTerminationSignals();
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  switch (run::parseCommandLine(arguments)) {
    case run::Request::Help:
      run::writeUsage(std::cout);
      return run::ExitCompleted;
    case run::Request::Version:
      run::writeVersion(std::cout);
      return run::ExitCompleted;
    case run::Request::Usage:
      run::writeUsage(std::cerr);
      return run::ExitUsage;
    case run::Request::Run:
      break;
  }
  platform::PosixFileSystem fileSystem(".");
  const auto console = platform::makeStandardConsole();
  run::SortRun sortRun(fileSystem, *console);
  const run::RunOutcome outcome = sortRun.run();
  // The screen is clear by now; a failure the log could not take is told here.
  sortRun.reportUnloggedFailure(std::cerr);
  return outcome == run::RunOutcome::Completed ? run::ExitCompleted : run::ExitFailed;
}

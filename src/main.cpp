#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/option_parser.h"
#include "platform/directory_file_system.h"
#include "platform/process_setup.h"
#include "platform/standard_console.h"
#include "platform/stop_requests.h"
#include "platform/termination_signals.h"
#include "run/command_line.h"
#include "run/run_summary.h"
#include "run/sort_run.h"

int main(int argc, char** argv) {
  using namespace cesort;
  // First of all, so that no signal from outside can end the process midway.
  platform::deferTerminationSignals();
  platform::watchStopRequests();
  const std::vector<std::string> arguments = platform::programArguments(argc, argv);
  const run::CommandLine commandLine = run::parseCommandLine(arguments, platform::whyNotADirectory);
  switch (commandLine.request) {
    case run::Request::Help:
      std::fputs(run::usageText().c_str(), stdout);
      return run::ExitCompleted;
    case run::Request::Version:
      std::fputs(run::versionText().c_str(), stdout);
      return run::ExitCompleted;
    case run::Request::Usage:
      std::fputs(cli::usageErrorText(run::ProgramName, commandLine.usageError).c_str(), stderr);
      return run::ExitUsage;
    case run::Request::Run:
      break;
  }
  if (commandLine.directory) {
    if (const int error = platform::enterDirectory(*commandLine.directory); error != 0) {
      std::fprintf(stderr, "%s: cannot enter directory '%s': %s\n", run::ProgramName,
                   commandLine.directory->c_str(), std::strerror(error));
      return run::ExitUsage;
    }
  }
  platform::setUpProcess();
  const auto fileSystem = platform::makeDirectoryFileSystem(".");
  const auto console = platform::makeStandardConsole();
  run::SortRun sortRun(*fileSystem, *console, commandLine.options);
  const run::RunOutcome outcome = sortRun.run();
  // The screen is clear by now: what the run did, or a failure the log
  // could not take, is told here.
  run::tellOutcome(sortRun, commandLine.options, stdout, stderr);
  return outcome == run::RunOutcome::Completed ? run::ExitCompleted : run::ExitFailed;
}

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/option_parser.h"
#include "plan/run_plan.h"
#include "platform/directory_file_system.h"
#include "platform/process_setup.h"
#include "platform/standard_console.h"
#include "platform/stop_requests.h"
#include "run/command_line.h"
#include "run/run_summary.h"
#include "run/sort_run.h"

namespace {

// The program's end with exitStatus, unless a stop request came: then it
// ends by that request, once it has said what it had to say.
int ended(int exitStatus, int request = cesort::platform::stopRequest()) {
  if (request != 0) cesort::platform::endByStopRequest(request);
  return exitStatus;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace cesort;
  // First of all, so that no signal from outside can end the process midway:
  // the stop requests are noted and answered at a safe place, every other
  // signal that would end it is deferred.
  platform::watchStopRequests();
  const std::vector<std::string> arguments = platform::programArguments(argc, argv);
  const run::CommandLine commandLine = run::parseCommandLine(arguments, platform::whyNotADirectory);
  switch (commandLine.request) {
    case run::Request::Help:
      std::fputs(run::usageText().c_str(), stdout);
      std::fflush(stdout);
      return ended(run::ExitCompleted);
    case run::Request::Version:
      std::fputs(run::versionText().c_str(), stdout);
      std::fflush(stdout);
      return ended(run::ExitCompleted);
    case run::Request::Usage:
      std::fputs(cli::usageErrorText(run::ProgramName, commandLine.usageError).c_str(), stderr);
      return ended(run::ExitUsage);
    case run::Request::Run:
      break;
  }
  if (commandLine.directory) {
    if (const int error = platform::enterDirectory(*commandLine.directory); error != 0) {
      std::fprintf(stderr, "%s: cannot enter directory '%s': %s\n", run::ProgramName,
                   commandLine.directory->c_str(), std::strerror(error));
      return ended(run::ExitUsage);
    }
  }
  platform::setUpProcess();
  const auto fileSystem = platform::makeDirectoryFileSystem(".");
  if (commandLine.options.dryRun) {
    const plan::RunPlan plan = plan::planRun(*fileSystem, commandLine.options);
    if (commandLine.options.verbose) {
      std::fputs((plan.line + '\n').c_str(), stdout);
      std::fflush(stdout);
    }
    return ended(plan.exitStatus);
  }
  const auto console = platform::makeStandardConsole();
  run::SortRun sortRun(*fileSystem, *console, commandLine.options);
  const run::RunOutcome outcome = sortRun.run();
  // The screen is clear by now: what the run did, or a failure the log
  // could not take, is told here.
  run::tellOutcome(sortRun, commandLine.options, stdout, stderr);
  // A run stopped on request ends by the request's signal; so does one that
  // failed or completed while a request came.
  const int request =
      outcome == run::RunOutcome::Stopped ? sortRun.report().stopRequest : platform::stopRequest();
  return ended(outcome == run::RunOutcome::Completed ? run::ExitCompleted : run::ExitFailed,
               request);
}

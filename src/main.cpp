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
// ends by that request, once it has said what it had to say. A run stopped
// on request, one that failed or completed while a request came, and one
// that a request reached after its last look (in its last close) all end so:
// the first request noted is the one a stopped run stopped on.
int ended(int exitStatus) {
  if (const int request = cesort::platform::stopRequest(); request != 0) {
    cesort::platform::endByStopRequest(request);
  }
  return exitStatus;
}

// A run, or with -n its plan, on the directory entered: the exit status it
// ends with. Its file system, and with it the directory's descriptor, is
// gone on return, so that a stop request that comes during that last close
// is noted before the program looks for one at its end.
int runInDirectory(const cesort::run::RunOptions& options) {
  using namespace cesort;
  const auto fileSystem = platform::makeDirectoryFileSystem(".");
  if (options.dryRun) {
    // A dry run always says what the run would do, with -v or without.
    const plan::RunPlan plan = plan::planRun(*fileSystem, options);
    std::fputs((plan.line + '\n').c_str(), stdout);
    std::fflush(stdout);
    return plan.exitStatus;
  }
  const auto console = platform::makeStandardConsole();
  run::SortRun sortRun(*fileSystem, *console, options);
  const run::RunOutcome outcome = sortRun.run();
  // The screen is clear by now: what the run did, or a failure the log
  // could not take, is told here.
  run::tellOutcome(sortRun, options, stdout, stderr);
  return outcome == run::RunOutcome::Completed ? run::ExitCompleted : run::ExitFailed;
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
  return ended(runInDirectory(commandLine.options));
}

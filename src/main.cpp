#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/ansi_console.h"
#include "platform/posix_file_system.h"
#include "platform/termination_signals.h"
#include "run/command_line.h"
#include "run/sort_run.h"

int main(int argc, char** argv) {
  using namespace cesort;
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  switch (run::parseCommandLine(arguments)) {
    case run::Request::Help:
      std::fputs(run::usageText().c_str(), stdout);
      return run::ExitCompleted;
    case run::Request::Version:
      std::fputs(run::versionText().c_str(), stdout);
      return run::ExitCompleted;
    case run::Request::Usage:
      std::fputs(run::usageText().c_str(), stderr);
      return run::ExitUsage;
    case run::Request::Run:
      break;
  }
  platform::deferTerminationSignals();
  platform::PosixFileSystem fileSystem(".");
  const auto console = platform::makeStandardConsole();
  const run::RunOutcome outcome = run::SortRun(fileSystem, *console).run();
  return outcome == run::RunOutcome::Completed ? run::ExitCompleted : run::ExitFailed;
}

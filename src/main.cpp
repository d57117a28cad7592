#include <malloc.h>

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
  // The run's tables and buffers come from the heap and stay there when
  // given up: later ones take the pages earlier ones touched, and nothing is
  // unmapped before the process ends.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  platform::deferTerminationSignals();
  platform::PosixFileSystem fileSystem(".");
  const auto console = platform::makeStandardConsole();
  const run::RunOutcome outcome = run::SortRun(fileSystem, *console).run();
  return outcome == run::RunOutcome::Completed ? run::ExitCompleted : run::ExitFailed;
}

// Keeps the run from being cut short by a terminal's interrupt or a polite
// kill: the three database files are replaced one after another, and a
// process ended between two of those replacements would leave reviews and
// titles out of step.
#pragma once

namespace cesort::platform {

// Blocks SIGINT, SIGTERM, SIGHUP and SIGQUIT for the rest of the process. A
// run takes a moment; such a signal sent meanwhile stays pending and never
// takes effect, and the run ends the way it would have ended. Returns false,
// changing nothing, when the signals cannot be blocked.
bool deferTerminationSignals() noexcept;

}  // namespace cesort::platform

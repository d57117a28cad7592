#include "platform/termination_signals.h"

namespace cesort::platform {

// Windows sends a console process no signal that a mask could defer: Ctrl-C,
// Ctrl-Break and the closing of the console come as control events, which
// watchStopRequests (windows_stop_requests) takes; a process ended from
// outside (TerminateProcess) cannot be held at all. Nothing to do.
bool deferTerminationSignals(std::initializer_list<int> /*alsoBlocked*/) noexcept { return true; }

}  // namespace cesort::platform

// Stop requests: the signals by which a user or the system asks a program to
// stop (SIGINT from Ctrl-C, SIGTERM, SIGHUP when the terminal goes, SIGQUIT
// from Ctrl-\).
//
// None of them ends the process where it stands. Each is noted, and the run
// looks at the note at the safe places before its commit: between its
// steps, between the windows of its copy and while it waits for the
// database lock. There it stops, leaving the directory as it found it, and
// the process then ends by the signal itself, so that whoever started it
// sees how it ended. A request that comes inside the commit, or while a
// replacement an earlier run committed is finished or abandoned, waits for
// that work to end. A stop request the process was started ignoring (a run
// under nohup) stays ignored. The program runs in one thread.
#pragma once

namespace cesort::platform {

// Installs the handlers that note the four stop requests and unblocks them,
// and defers every other signal that would end the process
// (deferTerminationSignals). Called once, first of all.
void watchStopRequests() noexcept;

// The signal of the first stop request the process got; 0 while there is
// none. Async-signal-safe.
int stopRequest() noexcept;

// Ends the process by the signal request: its default action restored, the
// signal unblocked and raised again, so that a shell sees 128 + its number.
// Should the signal not end the process, it exits with 128 + its number.
[[noreturn]] void endByStopRequest(int request) noexcept;

}  // namespace cesort::platform

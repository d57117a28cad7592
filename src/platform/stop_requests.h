// Stop requests: the requests by which a user or the system asks a program
// to stop. On POSIX the signals SIGINT (Ctrl-C), SIGTERM, SIGHUP (the
// terminal goes) and SIGQUIT (Ctrl-\); on Windows the console's Ctrl-C and
// Ctrl-Break, and its closing, a logoff or a shutdown.
//
// None of them ends the process where it stands. Each is noted, and the run
// looks at the note at the safe places before its commit: between its
// steps, between the windows of its copy and while it waits for the
// database lock. There it stops, leaving the directory as it found it, and
// the process then ends as the request ends a process, so that whoever
// started it sees how it ended. A request that comes inside the commit, or
// while a replacement an earlier run committed is finished or abandoned,
// waits for that work to end (on Windows, a closing console waits only as
// long as the system lets it). A stop request the process was started
// ignoring (a run under nohup) stays ignored. The program runs in one thread.
#pragma once

namespace cesort::platform {

// Installs what notes the stop requests (on POSIX the handlers of the four
// signals, unblocked; on Windows a console control handler) and defers every
// other signal that would end the process (deferTerminationSignals). Called
// once, first of all.
void watchStopRequests() noexcept;

// The first request noted, as a signal number (SIGINT, SIGTERM, ...; on
// Windows SIGINT for Ctrl-C, SIGBREAK for Ctrl-Break, SIGTERM for a close,
// logoff or shutdown); 0 while there is none. Async-signal-safe.
int stopRequest() noexcept;

// Ends the process as the request would have ended it: on POSIX the signal's
// default action restored, the signal unblocked and raised again, so that a
// shell sees 128 + its number (should the signal not end the process, it
// exits with 128 + its number); on Windows an exit with STATUS_CONTROL_C_EXIT.
[[noreturn]] void endByStopRequest(int request) noexcept;

}  // namespace cesort::platform

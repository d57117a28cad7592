// Requests from outside to stop the run: an interrupt from the terminal, a
// termination asked of the process. A request is noted, not acted on at
// once: the run looks at it where stopping leaves nothing behind, before its
// commit, and ends there the way a stopped process ends; once the commit is
// under way the run finishes it and ends as it would have.
#pragma once

namespace cesort::platform {

// Starts noting stop requests: on POSIX SIGINT, SIGTERM, SIGHUP and SIGQUIT
// (the other signals that would end the process stay deferred); on Windows
// Ctrl-C and Ctrl-Break, and the closing of the console, a logoff or a
// shutdown, which hold the process only until a commit under way is done.
void watchStopRequests() noexcept;

// The first request noted, as a signal number (SIGINT, SIGTERM, ...; on
// Windows SIGINT for Ctrl-C, SIGBREAK for Ctrl-Break, SIGTERM for a close,
// logoff or shutdown); 0 when none was. Safe to call from anywhere.
int stopRequest() noexcept;

// Ends the process as the request would have ended it: on POSIX the signal's
// default action restored, the signal unblocked and raised again; on Windows
// an exit with STATUS_CONTROL_C_EXIT.
[[noreturn]] void endByStopRequest(int request) noexcept;

}  // namespace cesort::platform

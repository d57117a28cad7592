// Keeps the run from being cut short by a signal from outside: the three
// database files are replaced one after another, and a process ended between
// two of those replacements would leave reviews and titles out of step; one
// ended while it writes would leave its work files behind and nothing in the
// log.
#pragma once

namespace cesort::platform {

// Blocks, for the rest of the process, the asynchronous signals whose default
// action ends it (SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,
// SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR), and ignores
// SIGXFSZ, so that a write beyond the file size limit fails (EFBIG) like any
// other failed write instead of ending the process. A run takes a moment; a
// deferred signal sent meanwhile stays pending and never takes effect, and
// the run ends the way it would have ended. The signals that report a fault
// of the program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP,
// SIGSYS) are never blocked. Called before any thread is started, so that
// every thread of the process inherits the blocked set. Returns false when
// not all of it could be done.
bool deferTerminationSignals() noexcept;

}  // namespace cesort::platform

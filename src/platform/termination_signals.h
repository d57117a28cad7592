// Keeps the run from being cut short by a signal from outside: a process
// ended while it writes would leave its work files behind and nothing in the
// log, and one ended among the renames of the four database files would leave
// some of them replaced and the rest not, until the next run finishes the
// replacement its commit record names.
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
// SIGSYS) are never blocked. The program runs in one thread, whose signal
// mask this sets; it is called first thing in main. Returns false when not
// all of it could be done.
bool deferTerminationSignals() noexcept;

}  // namespace cesort::platform

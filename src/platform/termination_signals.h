// Keeps the run from being cut short by a signal from outside. The database
// is four files, replaced as one commit, so a process ended midway never
// leaves it torn: the next run finishes or gives up what was committed. But
// a run ended by a signal would leave its work files
// behind, and its failure nowhere in the log; deferred, the signal lets the
// run end the way it would have ended. The four signals by which a user or
// the system asks a program to stop are no such signals: they are requests
// the run answers at its next safe place (stop_requests.h).
#pragma once

#include <initializer_list>

namespace cesort::platform {

// Blocks, for the rest of the process, the asynchronous signals whose default
// action ends it and that are no stop request (SIGUSR1, SIGUSR2, SIGALRM,
// SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGXCPU, on Linux SIGSTKFLT, and the
// real-time signals SIGRTMIN to SIGRTMAX), and ignores SIGXFSZ, so that a write beyond the
// file size limit fails (EFBIG) like any other failed write instead of
// ending the process. A run takes a moment; a deferred signal sent
// meanwhile stays pending and never takes effect, and the run ends the way
// it would have ended. The signals that report a fault of the program itself
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS) are never
// blocked. Nor can the two real-time signals below SIGRTMIN (32 and 33 on
// Linux), which the C library keeps for itself and will not block: sent from
// outside, either ends the process where it stands, as SIGKILL does. The
// program runs in one thread, which is the one that blocks them. The signals of alsoBlocked are
// blocked in the same call, for the caller to unblock when it is ready for them. Returns false when
// not all of it could be done.
bool deferTerminationSignals(std::initializer_list<int> alsoBlocked = {}) noexcept;

}  // namespace cesort::platform

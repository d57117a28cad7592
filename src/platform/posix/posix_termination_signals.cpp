#include <signal.h>

#include <initializer_list>

#include "platform/termination_signals.h"

namespace cesort::platform {

bool deferTerminationSignals(std::initializer_list<int> alsoBlocked) noexcept {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : alsoBlocked) sigaddset(&signals, signal);
  for (int signal : {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGXCPU}) {
    sigaddset(&signals, signal);
  }
#ifdef SIGSTKFLT
  // Linux's, named for a coprocessor's stack fault the kernel never raises:
  // it comes only from outside.
  sigaddset(&signals, SIGSTKFLT);
#endif
  // Every real-time signal ends the process by default. The C library keeps
  // the system's first two (32 and 33) for its threads and refuses to block
  // them; its SIGRTMIN is the first after them.
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&signals, signal);
  const bool blocked = sigprocmask(SIG_BLOCK, &signals, nullptr) == 0;
  const bool ignored = ::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
  return blocked && ignored;
}

}  // namespace cesort::platform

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
  // Every real-time signal ends the process by default.
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&signals, signal);
  const bool blocked = sigprocmask(SIG_BLOCK, &signals, nullptr) == 0;
  const bool ignored = ::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
  return blocked && ignored;
}

}  // namespace cesort::platform

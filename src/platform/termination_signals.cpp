/*
 * Adds SIGINT, SIGTERM, SIGHUP and SIGQUIT to the signal mask in one call and reports whether that
 * call succeeded.
 */
#include "platform/termination_signals.h"

#include <signal.h>

#include <initializer_list>

namespace cesort::platform {

bool deferTerminationSignals() noexcept {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&signals, signal);
  return sigprocmask(SIG_BLOCK, &signals, nullptr) == 0;
}

}  // namespace cesort::platform

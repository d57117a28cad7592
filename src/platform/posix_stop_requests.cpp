#include <signal.h>

#include <csignal>
#include <cstdlib>

#include "platform/stop_requests.h"

namespace cesort::platform {

namespace {

// The first request's signal; written once, from a handler.
volatile std::sig_atomic_t firstRequest = 0;

void noteRequest(int signal) {
  if (firstRequest == 0) firstRequest = signal;
}

constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

void watchStopRequests() noexcept {
  // The handlers note a request; the signals stay blocked with the other
  // deferred ones until the run unblocks them where it looks at requests.
  struct sigaction action {};
  action.sa_handler = noteRequest;
  action.sa_flags = SA_RESTART;
  sigfillset(&action.sa_mask);
  for (const int signal : StopSignals) sigaction(signal, &action, nullptr);
}

int stopRequest() noexcept { return firstRequest; }

void endByStopRequest(int request) noexcept {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(request, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, request);
  ::raise(request);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  // A signal whose default action does not end the process (none of the
  // requests has one) would come back here.
  std::_Exit(128 + request);
}

}  // namespace cesort::platform

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <initializer_list>

#include "platform/stop_requests.h"
#include "platform/termination_signals.h"

namespace cesort::platform {

namespace {

constexpr std::initializer_list<int> Requests = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

volatile std::sig_atomic_t firstRequest = 0;

// The handler: notes the first request, which is the one the process ends
// by. The others are blocked while it runs.
extern "C" void noteStopRequest(int signal) {
  if (firstRequest == 0) firstRequest = signal;
}

}  // namespace

void watchStopRequests() noexcept {
  // The requests are blocked while their handler is put in place, so that
  // one that comes meanwhile to a process started with it ignored (nohup, a
  // background job) is dropped when its ignoring is given back, as it would
  // have been.
  deferTerminationSignals(Requests);
  struct sigaction noting {};
  noting.sa_handler = noteStopRequest;
  sigemptyset(&noting.sa_mask);
  for (const int signal : Requests) sigaddset(&noting.sa_mask, signal);
  // Every call the handler interrupts goes on as if nothing had happened:
  // the run looks at the note where it can stop.
  noting.sa_flags = SA_RESTART;
  sigset_t watched;
  sigemptyset(&watched);
  for (const int signal : Requests) {
    struct sigaction inherited {};
    if (sigaction(signal, &noting, &inherited) != 0) continue;
    if (inherited.sa_handler == SIG_IGN) {
      sigaction(signal, &inherited, nullptr);
    } else {
      sigaddset(&watched, signal);
    }
  }
  sigprocmask(SIG_UNBLOCK, &watched, nullptr);
}

int stopRequest() noexcept { return firstRequest; }

void endByStopRequest(int request) noexcept {
  if (request > 0) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(request, &standard, nullptr);
    sigset_t signal;
    sigemptyset(&signal);
    sigaddset(&signal, request);
    sigprocmask(SIG_UNBLOCK, &signal, nullptr);
    ::raise(request);
  }
  ::_exit(128 + request);
}

}  // namespace cesort::platform

#include <windows.h>

#include <atomic>
#include <csignal>

#include "platform/stop_requests.h"

namespace cesort::platform {

namespace {

std::atomic<int> firstRequest{0};

void noteRequest(int request) noexcept {
  int none = 0;
  firstRequest.compare_exchange_strong(none, request);
}

// Runs on a thread of its own that Windows starts for the event.
BOOL WINAPI onControlEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      noteRequest(SIGINT);
      return TRUE;
    case CTRL_BREAK_EVENT:
      noteRequest(SIGBREAK);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // Returning would end the process at once. The run stops at its next
      // look at the request, or, with a commit under way, once that is
      // done; either way the process ends by itself, which ends this
      // thread too (Windows ends it anyway when its time for the event has
      // run out).
      noteRequest(SIGTERM);
      ::Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void watchStopRequests() noexcept { ::SetConsoleCtrlHandler(onControlEvent, TRUE); }

int stopRequest() noexcept { return firstRequest.load(); }

void endByStopRequest(int /*request*/) noexcept {
  // The status a process ended by Ctrl-C gets.
  ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace cesort::platform

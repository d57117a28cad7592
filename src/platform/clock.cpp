/*
 * Implements Clock by std::chrono and std::this_thread, with one instance for the process.
 */
#include "platform/clock.h"

#include <thread>

namespace cesort::platform {

namespace {

class SteadyClock final : public Clock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  void sleepFor(std::chrono::milliseconds pause) override { std::this_thread::sleep_for(pause); }
};

}  // namespace

Clock& steadyClock() noexcept {
  // Made at the first call, once even if threads race.
  static SteadyClock clock;
  return clock;
}

}  // namespace cesort::platform

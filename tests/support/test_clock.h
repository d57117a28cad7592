// A clock the test drives: a sleep moves it on at once, so that a wait of
// seconds takes none, and what happens meanwhile is what the test does.
#pragma once

#include <chrono>
#include <functional>

#include "platform/clock.h"

namespace cesort::testing {

class TestClock final : public platform::Clock {
 public:
  TimePoint now() override { return now_; }
  // Moves the clock on by pause, then calls the hook, if any.
  void sleepFor(std::chrono::milliseconds pause) override {
    now_ += pause;
    slept_ += pause;
    if (onSleep_) onSleep_();
  }

  // Moves the clock on by by, as time passes while the run works or a sleep
  // overshoots; by is not counted as slept.
  void advance(std::chrono::steady_clock::duration by) { now_ += by; }

  // How long all sleeps came to.
  std::chrono::milliseconds slept() const { return slept_; }
  void onSleep(std::function<void()> hook) { onSleep_ = std::move(hook); }

 private:
  TimePoint now_{};
  std::chrono::milliseconds slept_{0};
  std::function<void()> onSleep_;
};

}  // namespace cesort::testing

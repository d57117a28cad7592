// The clock a wait is measured by: the steady clock of the system, and in the
// tests one they drive, so that a wait of seconds is tested without sleeping.
#pragma once

#include <chrono>

namespace cesort::platform {

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;

  // The present moment; it never goes back.
  virtual TimePoint now() = 0;

  // Pauses the run for about pause.
  virtual void sleepFor(std::chrono::milliseconds pause) = 0;
};

// The system's steady clock, and its sleep.
Clock& steadyClock() noexcept;

}  // namespace cesort::platform

#pragma once
// Time as the engine sees it. The scanner takes a Clock through its constructor so that
// its countdown and progress ticks can run on virtual time in tests.
#include <chrono>
#include <cstdint>

#include "engine/context.h"

namespace engine {

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;
  // Wall-clock time in Unix milliseconds (time stamps of devices).
  virtual int64_t unixMs() = 0;
  // Monotonic time (round start, progress ticks, rates).
  virtual TimePoint steadyNow() = 0;
  // Waits until `d` has passed or `ctx` is done, whichever comes first.
  // Returns true when it ended because `ctx` is done.
  virtual bool waitFor(const Ctx& ctx, Duration d) = 0;
};

// The real clock of the process.
Clock& systemClock();

}  // namespace engine

#include "engine/clock.h"

namespace engine {
namespace {

class SystemClock final : public Clock {
 public:
  int64_t unixMs() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  TimePoint steadyNow() override { return std::chrono::steady_clock::now(); }
  bool waitFor(const Ctx& ctx, Duration d) override {
    if (d <= Duration::zero()) return ctx->done();
    return ctx->waitFor(d);
  }
};

}  // namespace

Clock& systemClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace engine

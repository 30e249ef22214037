// The virtual time that the scanner's tests drive.
#include <gtest/gtest.h>

#include "tests/engine/scanner_fakes.h"

namespace engine {
namespace {

using std::chrono::milliseconds;

// A count of waiters that follows a flag set before a thread waits: read just before the
// flagged thread begins its wait, it is one too low. Time must not move on that stale count,
// else the flagged thread's wake-up would come before the tick of a thread that has not yet
// begun its own, shorter wait (the first second of the scanner's countdown went unpublished
// so).
TEST(VirtualTime, CountTooLowForAThreadThatJustBeganToWaitIsReadAgain) {
  FakeClock clock;
  const Ctx ctx = Context::background();
  std::mutex mu;
  std::condition_variable cv;
  bool releaseFlagged = false, releaseTicker = false;
  std::atomic<bool> flag{false};  // set while the flagged thread waits
  std::atomic<bool> ticked{false};
  std::vector<std::pair<std::string, Clock::Duration>> woke;
  auto record = [&](const char* who) {
    std::lock_guard<std::mutex> lk(mu);
    woke.emplace_back(who, clock.steadyNow() - clock.origin());
  };
  auto gate = [&](bool& open) {
    std::unique_lock<std::mutex> lk(mu);
    cv.wait(lk, [&] { return open; });
  };
  std::thread flagged([&] {
    gate(releaseFlagged);
    flag = true;
    clock.waitFor(ctx, std::chrono::seconds(1));
    record("flagged");
    flag = false;
  });
  std::thread ticker([&] {
    gate(releaseTicker);
    clock.waitFor(ctx, milliseconds(300));
    record("ticker");  // before it is counted out: time stands until then
    ticked = true;
  });
  auto open = [&](bool& g) {
    std::lock_guard<std::mutex> lk(mu);
    g = true;
    cv.notify_all();
  };

  int calls = 0;
  const bool reached = pumpUntil(
      clock,
      [&] {
        std::lock_guard<std::mutex> lk(mu);
        return woke.size() == 2;
      },
      [&]() -> std::optional<size_t> {
        // The ticker until its tick, and the flagged thread while its flag is set.
        const size_t want = (ticked ? 0 : 1) + (flag ? 1 : 0);
        if (++calls == 1) {
          // The flagged thread begins its wait just after its flag was read.
          open(releaseFlagged);
          const auto guard = std::chrono::steady_clock::now() + kHangGuard;
          while (clock.sleeping() == 0 && std::chrono::steady_clock::now() < guard)
            std::this_thread::yield();
        } else if (calls == 2) {
          open(releaseTicker);
        }
        return want;
      });
  if (!reached) {  // the threads still wait on the clock: end them before failing
    open(releaseFlagged);
    open(releaseTicker);
    for (;;) {
      {
        std::lock_guard<std::mutex> lk(mu);
        if (woke.size() == 2) break;
      }
      clock.advance(std::chrono::seconds(1));
      std::this_thread::yield();
    }
  }
  flagged.join();
  ticker.join();
  ASSERT_TRUE(reached);
  const std::vector<std::pair<std::string, Clock::Duration>> want = {
      {"ticker", milliseconds(300)}, {"flagged", std::chrono::seconds(1)}};
  EXPECT_EQ(woke, want);
}

}  // namespace
}  // namespace engine

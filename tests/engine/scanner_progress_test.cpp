// Scan progress: the rate window and estimate, the counts of a record, and the records a
// run publishes.
#include <gtest/gtest.h>

#include "tests/engine/scanner_fakes.h"

namespace engine {
namespace {

using P = ScannerTestPeer;
using std::chrono::milliseconds;

TEST(ProgressRate, WindowRateAndEstimate) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int64_t>> prior;  // (ms, Done) of earlier ticks
    int tickMs;
    int64_t total, done;
    double elapsed;
    bool pausing;
    double rate, eta;
    size_t window;
  };
  const Case cases[] = {
      {"first tick", {}, 300, 200, 3, 0.3, false, 0, -1, 1},
      {"10 per second, 5 s in", {{0, 0}}, 5000, 200, 50, 5.0, false, 10, 15, 2},
      {"within the first 2 s", {{0, 0}}, 1500, 200, 15, 1.5, false, 10, -1, 2},
      {"nothing finished in the window", {{0, 50}}, 3000, 200, 50, 5.0, false, 0, -1, 2},
      {"all probes done", {{0, 0}}, 3000, 200, 200, 3.0, false, 200.0 / 3, 0, 2},
      {"all done within 2 s", {}, 300, 4, 4, 0.3, false, 0, 0, 1},
      {"countdown", {{0, 0}}, 3000, 200, 100, 3.0, true, 100.0 / 3, 0, 2},
      {"no jobs", {{0, 0}}, 3000, 0, 0, 3.0, false, 0, -1, 2},
      {"no jobs, countdown", {{0, 0}}, 3000, 0, 0, 3.0, true, 0, 0, 2},
      {"new round resets the window", {{0, 300}, {300, 310}}, 600, 500, 5, 0.3, false, 0, -1, 1},
      {"window keeps 8 s",
       {{0, 0}, {1000, 10}, {2000, 20}, {3000, 30}, {4000, 40}, {5000, 50}, {6000, 60}, {7000, 70},
        {8000, 80}, {9000, 90}},
       10000, 200, 100, 10.0, false, 10, 10, 9},
      {"two samples are kept however far apart", {{0, 0}}, 20000, 200, 100, 20.0, false, 5, 20, 2},
  };
  const Clock::TimePoint t0 = Clock::TimePoint{} + std::chrono::hours(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::deque<sample> window;
    for (auto [ms, n] : c.prior) window.push_back(sample{t0 + milliseconds(ms), n});
    Progress p;
    p.Total = c.total;
    p.Done = c.done;
    p.Elapsed = c.elapsed;
    p.Pausing = c.pausing;
    p.ETA = -1;
    applyRate(window, p, t0 + milliseconds(c.tickMs));
    EXPECT_DOUBLE_EQ(p.Rate, c.rate);
    EXPECT_DOUBLE_EQ(p.ETA, c.eta);
    EXPECT_EQ(window.size(), c.window);
  }
}

TEST(ProgressRecord, CountsDevicesByStatus) {
  FakeNet net;
  FakeClock clock;
  auto s = NewScanner(nullptr, net, clock);
  const Iface f = makeIface("LAN", ipOf(192, 0, 2, 57), 24, "");
  struct Row {
    int host;
    const char* status;
    std::vector<int64_t> ports;
  };
  const Row rows[] = {
      {57, "online", {}},        // own address
      {2, "new", {80}},          //
      {3, "back", {22}},         //
      {4, "online", {443, 23}},  //
      {5, "offline", {80, 22}},  // counts only as offline
      {6, "online", {}},
  };
  for (const Row& r : rows)
    P::upsert(*s, ipOf(192, 0, 2, r.host), f, [&](Device& d) {
      d.Status = r.status;
      d.Ports = r.ports;
      d.Web = std::find(r.ports.begin(), r.ports.end(), 80) != r.ports.end() ||
              std::find(r.ports.begin(), r.ports.end(), 443) != r.ports.end();
    });
  P::setCounters(*s, 200, 50, 3);
  Progress p = P::computeProgress(*s);
  EXPECT_TRUE(p.Running);
  EXPECT_EQ(p.ETA, -1);
  EXPECT_EQ(p.Rate, 0);
  EXPECT_EQ(p.Total, 200);
  EXPECT_EQ(p.Done, 50);
  EXPECT_DOUBLE_EQ(p.Percent, 25);
  EXPECT_EQ(p.Fingerpr, 3);
  EXPECT_EQ(p.Alive, 5);
  EXPECT_EQ(p.Online, 5);
  EXPECT_EQ(p.New, 2);
  EXPECT_EQ(p.Offline, 1);
  EXPECT_EQ(p.Web, 2);
  EXPECT_EQ(p.Remote, 2);
  EXPECT_FALSE(p.Finished);
  EXPECT_FALSE(p.Cancelled);

  P::setCounters(*s, 0, 0, 0);
  EXPECT_EQ(P::computeProgress(*s).Percent, 0);
}

// The records of one run on virtual time: the first one, the ticks of round 1, the
// countdown and the start of round 2.
TEST(ProgressRecord, RecordsOfARun) {
  FakeNet net;
  FakeClock clock;
  std::mutex mu;
  std::vector<Progress> seen;
  std::unique_ptr<Scanner> s;
  s = NewScanner(
      [&] {
        std::lock_guard<std::mutex> lk(mu);  // keeps the records in publication order
        seen.push_back(s->Snapshot().second);
      },
      net, clock);
  const Iface f = makeIface("LAN", ipOf(192, 0, 2, 57), 29, "");
  net.set(ipOf(192, 0, 2, 58), FakeHost{{1, 2, 3, 4, 5, 6}, false, false, PortScan{{22}, {}}, {}, ""});

  ASSERT_TRUE(s->Start({f}));
  {
    std::lock_guard<std::mutex> lk(mu);
    ASSERT_FALSE(seen.empty());
    const Progress& first = seen.front();
    EXPECT_TRUE(first.Running);
    EXPECT_EQ(first.Phase, "Starte …");
    EXPECT_EQ(first.Round, 0);
    EXPECT_EQ(first.ETA, -1);
    EXPECT_EQ(first.Total, 0);
    EXPECT_EQ(first.Alive, 0);
  }
  auto roundTwo = [&] {
    std::lock_guard<std::mutex> lk(mu);
    return !seen.empty() && seen.back().Round == 2;
  };
  // Time moves on once the progress task waits on the clock, in the pause once the countdown
  // waits too: every second of the countdown is then published by a tick before the next one
  // begins.
  ASSERT_TRUE(pumpUntil(clock, roundTwo, [&] { return std::optional<size_t>(P::pausing(*s) ? 2 : 1); }));
  s->Stop();
  // Waits for the callback of the final record, not only for its publication.
  ASSERT_TRUE(pumpUntil(clock, [&] {
    std::lock_guard<std::mutex> lk(mu);
    return !seen.back().Running;
  }));

  std::lock_guard<std::mutex> lk(mu);
  std::vector<int64_t> pauseLeft;
  double lastElapsed = 0;
  for (const Progress& p : seen) {
    if (p.Round != 1 || !p.Running) continue;
    EXPECT_GE(p.Elapsed, lastElapsed);
    lastElapsed = p.Elapsed;
    if (p.Pausing) {
      EXPECT_EQ(p.ETA, 0);
      EXPECT_EQ(p.Total, 6 + 4);  // the 4 silent near addresses were probed again
      EXPECT_EQ(p.Done, 6 + 4);
      EXPECT_EQ(p.Alive, 2);
      EXPECT_EQ(p.Remote, 1);
      if (pauseLeft.empty() || pauseLeft.back() != p.PauseLeft) pauseLeft.push_back(p.PauseLeft);
    }
  }
  EXPECT_EQ(pauseLeft, (std::vector<int64_t>{5, 4, 3, 2, 1}));
  EXPECT_GE(lastElapsed, 4.0);  // the round's time keeps running through the countdown
  const Progress& last = seen.back();
  EXPECT_FALSE(last.Running);
  EXPECT_TRUE(last.Cancelled);
  EXPECT_EQ(last.Phase, "Gestoppt");
  EXPECT_EQ(last.Round, 2);
}

}  // namespace
}  // namespace engine

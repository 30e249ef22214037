// Name lookups: one completed lookup per device and run, on a bounded set of workers fed by a
// queue.
#include <gtest/gtest.h>
#include <map>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/engine/scanner_fakes.h"
#include "tests/support/task_limit.h"
#include "tests/support/thread_state.h"

namespace engine {
namespace {

using P = ScannerTestPeer;
using std::chrono::milliseconds;

// Holds every lookup that reaches it until opened.
class Gate {
 public:
  void pass() {
    std::unique_lock<std::mutex> lk(mu_);
    cv_.wait(lk, [&] { return open_; });
  }
  void open() {
    {
      std::lock_guard<std::mutex> lk(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Waits for the child of a thread-limit test: skipped when the limit does not hold there (exit
// code 12), passed when it exits with 0.
void expectChildPassed(pid_t pid) {
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == 12) GTEST_SKIP() << "the thread limit does not apply here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

class NamesTest : public ::testing::Test {
 protected:
  FakeNet net;
  FakeClock clock;
  Gate gate, held;
  Iface lan = makeIface("LAN", ipOf(198, 18, 0, 10), 20, "198.18.0.1");
  std::unique_ptr<Scanner> s = NewScanner(nullptr, net, clock);

  // Stops a run that still goes, lets every held lookup go on and waits for the scanner's
  // tasks, so that a failed assertion ends the test at once.
  void finish() {
    s->Stop();
    gate.open();
    held.open();
    P::waitTasks(*s);
  }
  void TearDown() override { finish(); }
  // For a test whose hooks use its own locals: declared after them, it finishes the scanner's
  // work before they go, also when a failed assertion leaves the test early.
  struct Finish {
    NamesTest& test;
    ~Finish() { test.finish(); }
  };

  // The i-th host of the range, answering ARP, with a name of its own.
  uint32_t host(int i) {
    const uint32_t ip = ipOf(198, 18, 1 + i / 200, 1 + i % 200);
    net.set(ip, FakeHost{{0x02, 0, 0, 0, 1, 2}, false, false, {}, {}, "host-" + std::to_string(i)});
    return ip;
  }
  void probe(const Ctx& ctx, uint32_t ip) {
    P::probeHost(*s, ctx, ip, lan, [](const std::shared_ptr<Device>&) {});
  }
  // Probes every address, several at once as the scan's workers do. A probe waits for tasks of
  // its own, which take long to be scheduled on a busy machine; one after the other, hundreds
  // of probes took most of a minute there.
  void probeAll(const Ctx& ctx, const std::vector<uint32_t>& ips) {
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 8; ++i)
      workers.emplace_back([&] {
        for (size_t k; (k = next++) < ips.size();) probe(ctx, ips[k]);
      });
    for (auto& w : workers) w.join();
  }
  std::optional<Device> dev(uint32_t ip) {
    for (const Device& d : s->Snapshot().first)
      if (d.IPNum == ip) return d;
    return std::nullopt;
  }
  // The whole table by address, one snapshot for checks over hundreds of devices.
  std::map<uint32_t, Device> table() {
    std::map<uint32_t, Device> out;
    for (Device& d : s->Snapshot().first) out.emplace(d.IPNum, std::move(d));
    return out;
  }
};

// Many new devices at once, every lookup slow: never more than kNameWorkers lookups run at
// the same time, and every device still gets its one lookup.
TEST_F(NamesTest, LookupsRunOnABoundedPoolAndEveryDeviceGetsOne) {
  net.onLookup = [&](const Ctx&, uint32_t) { gate.pass(); };
  auto ctx = Context::withCancel(Context::background()).first;
  std::vector<uint32_t> ips;
  for (int i = 0; i < 3 * kNameWorkers + 7; ++i) ips.push_back(host(i));
  const std::set<pid_t> before = testsupport::threadIds();
  probeAll(ctx, ips);
  ASSERT_TRUE(pumpUntil(clock, [&] { return net.activeLookups.load() >= kNameWorkers; }));
  // The probes are over; the threads they left are the lookup workers. Once every one of them
  // sleeps (at the gate), a lookup beyond the bound would have begun.
  const auto guard = std::chrono::steady_clock::now() + kHangGuard;
  auto workersAsleep = [&] {
    for (pid_t t : testsupport::threadIds())
      if (!before.count(t) && !testsupport::asleepOnFutex(t)) return false;
    return true;
  };
  while (!workersAsleep() && std::chrono::steady_clock::now() < guard)
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  ASSERT_TRUE(workersAsleep()) << "the lookup workers did not all come to a wait";
  EXPECT_EQ(net.maxActiveLookups.load(), kNameWorkers);
  gate.open();
  P::waitTasks(*s);
  EXPECT_EQ(net.maxActiveLookups.load(), kNameWorkers);
  auto devices = table();
  for (size_t i = 0; i < ips.size(); ++i) {
    EXPECT_EQ(net.count(net.nameCalls, ips[i]), 1) << i;
    EXPECT_EQ(devices[ips[i]].Hostname, "host-" + std::to_string(i));
  }
}

// A lookup that has to wait for a worker is not bound to its scan round: it is made once a
// worker is free, also after its round has ended, and the device gets no second one meanwhile.
// Stopping the run ends them: a lookup still waiting then is not made.
TEST_F(NamesTest, QueuedLookupOutlivesItsRoundButNotItsRun) {
  auto [run, stopRun] = Context::withCancel(Context::background());
  P::setRunCtx(*s, run);
  net.onLookup = [&](const Ctx&, uint32_t) { gate.pass(); };
  auto earlier = Context::withCancel(run).first;
  std::vector<uint32_t> busy, waiting;
  for (int i = 0; i < kNameWorkers; ++i) busy.push_back(host(i));
  probeAll(earlier, busy);
  ASSERT_TRUE(pumpUntil(clock, [&] { return net.activeLookups.load() >= kNameWorkers; }));

  auto [round1, endRound1] = Context::withCancel(run);
  for (int i = 0; i < 5; ++i) waiting.push_back(host(kNameWorkers + i));
  for (uint32_t ip : waiting) probe(round1, ip);
  EXPECT_EQ(P::queuedNames(*s), waiting.size());
  endRound1();
  auto round2 = Context::withCancel(run).first;
  for (uint32_t ip : waiting) probe(round2, ip);  // answers again, its job still waiting
  probeAll(round2, busy);  // answer again, their lookups still running
  EXPECT_EQ(P::queuedNames(*s), waiting.size());
  gate.open();
  P::waitTasks(*s);
  auto devices = table();
  for (size_t i = 0; i < busy.size() + waiting.size(); ++i) {
    const uint32_t ip = i < busy.size() ? busy[i] : waiting[i - busy.size()];
    EXPECT_EQ(net.count(net.nameCalls, ip), 1) << i;
    EXPECT_EQ(devices[ip].Hostname, "host-" + std::to_string(i)) << i;
    EXPECT_TRUE(devices[ip].nameTried) << i;
  }

  // The run stops while every worker is busy and more lookups wait.
  net.onLookup = [&](const Ctx&, uint32_t) { held.pass(); };
  auto round3 = Context::withCancel(run).first;
  std::vector<uint32_t> late;
  for (int i = 0; i < kNameWorkers + 5; ++i) late.push_back(host(kNameWorkers + 5 + i));
  probeAll(round3, {late.begin(), late.begin() + kNameWorkers});  // one for every worker
  for (size_t i = kNameWorkers; i < late.size(); ++i) probe(round3, late[i]);
  ASSERT_TRUE(pumpUntil(clock, [&] { return net.activeLookups.load() >= kNameWorkers; }));
  stopRun();
  held.open();
  P::waitTasks(*s);
  devices = table();
  for (size_t i = kNameWorkers; i < late.size(); ++i) {
    EXPECT_EQ(net.count(net.nameCalls, late[i]), 0) << i;
    EXPECT_FALSE(devices[late[i]].nameTried) << i;
  }
}

// A lookup completes when it gives a name, or gives none without the end of its round cutting
// it short (a NetBIOS query, once sent, runs to its own deadline). Only a lookup cut short is
// made again, when the device next answers; that one is not bound to its round, so the end of
// that round cannot cut it short again. The device answers a probe of the next round while its
// lookup runs, and gets no second one then.
TEST_F(NamesTest, OnlyALookupCutShortByItsRoundIsMadeAgain) {
  struct Case {
    const char* what;
    const char* name;  // what the lookup in the first round gives
    bool roundEnds;    // the round ends while that lookup runs
    bool cutShort;     // and keeps its NetBIOS query from being sent
    int lookups;       // lookups made, also after probes in two later rounds
    const char* host;  // the host name in the end
  } cases[] = {
      {"named", "pc.lan", false, false, 1, "pc.lan"},
      {"no name while the round ran", "", false, false, 1, ""},
      {"named as the round ended", "pc.lan", true, false, 1, "pc.lan"},
      {"no name, the round ended during the NetBIOS query", "", true, false, 1, ""},
      {"cut short by the round's end", "", true, true, 2, ""},
  };
  auto run = Context::withCancel(Context::background()).first;
  P::setRunCtx(*s, run);
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t ip = host(i++);
    net.set(ip, FakeHost{{0x02, 0, 0, 0, 1, 2}, false, false, {}, {}, c.name});
    auto [round1, endRound1] = Context::withCancel(run);
    auto round2 = Context::withCancel(run).first;
    std::atomic<bool> first{true};
    net.onLookup = [&, endRound = endRound1](const Ctx&, uint32_t) {
      if (!first.exchange(false)) return;
      if (c.roundEnds) endRound();
      probe(round2, ip);
    };
    net.lookupCutShort = [&](const Ctx&, uint32_t) { return c.cutShort; };
    probe(round1, ip);
    P::waitTasks(*s);
    // The next round ends while a lookup made again runs; it completes all the same.
    auto [round3, endRound3] = Context::withCancel(run);
    net.onLookup = [&, endRound = endRound3](const Ctx&, uint32_t) { endRound(); };
    net.lookupCutShort = nullptr;  // cut short when its context has ended
    net.set(ip, FakeHost{{0x02, 0, 0, 0, 1, 2}, false, false, {}, {}, ""});
    probe(round3, ip);
    P::waitTasks(*s);
    net.onLookup = nullptr;
    net.set(ip, FakeHost{{0x02, 0, 0, 0, 1, 2}, false, false, {}, {}, "later.lan"});
    auto round4 = Context::withCancel(run).first;
    probe(round4, ip);
    P::waitTasks(*s);
    EXPECT_EQ(net.count(net.nameCalls, ip), c.lookups);
    EXPECT_EQ(dev(ip)->Hostname, c.host);
    EXPECT_TRUE(dev(ip)->nameTried);
  }
  EXPECT_EQ(net.maxActiveLookups.load(), 1);  // never two lookups at once
}

// Whole runs on a resolver that answers nothing and takes 0.8 s a lookup, longer than a round
// over these devices lasts: time stands still while a round runs and moves on only in the
// pauses, so every lookup that starts at its probe is cut short by the end of its round, and
// the lookups beyond the kNameWorkers that start at their probes wait for a worker. Every
// answering device still has its one completed lookup within three rounds, with never more
// than kNameWorkers at once.
TEST_F(NamesTest, EveryDeviceHasACompletedLookupWithinThreeRounds) {
  // A range of 160 answering devices and this computer, 198.18.1.1 to 198.18.1.161: more
  // lookups than workers, and few probes a round (each starts tasks of its own).
  Iface adapter = makeIface("LAN", ipOf(198, 18, 1, 161), 24, "");
  adapter.lastHost = ipOf(198, 18, 1, 161);
  std::vector<uint32_t> ips;
  for (int i = 0; i < 160; ++i) {
    ips.push_back(host(i));
    net.set(ips.back(), FakeHost{{0x02, 0, 0, 0, 1, 2}, false, false, {}, {}, ""});
  }
  std::mutex mu;
  std::map<uint32_t, int> completed;
  net.onLookup = [&](const Ctx& ctx, uint32_t) { clock.waitFor(ctx, milliseconds(800)); };
  net.lookupCutShort = [&](const Ctx& ctx, uint32_t ip) {
    if (ctx->done()) return true;
    std::lock_guard<std::mutex> lk(mu);
    ++completed[ip];
    return false;
  };
  // The devices still without a completed lookup as each round begins.
  std::vector<int> untried;
  P::tracePhases(*s, [&](const std::string& phase) {
    if (phase != "ARP-Cache wird gelesen …") return;
    int n = 0;
    for (const Device& d : s->Snapshot().first) n += d.nameTried ? 0 : 1;
    std::lock_guard<std::mutex> lk(mu);
    untried.push_back(n);
  });
  auto rounds = [&] {
    std::lock_guard<std::mutex> lk(mu);
    return untried.size();
  };
  Finish finish{*this};
  ASSERT_TRUE(s->Start({adapter}));
  // Time stands still while a round runs. In the pauses it moves on once every running lookup,
  // the countdown and the progress task wait on the clock. The guard of 3 minutes only stands
  // against a hang: a sanitizer build on two cores of a busy machine took 24 s.
  ASSERT_TRUE(pumpUntil(
      clock, [&] { return rounds() >= 4; },
      [&]() -> std::optional<size_t> {
        if (!P::pausing(*s)) return std::nullopt;
        return size_t(net.activeLookups.load()) + 2;
      },
      std::chrono::minutes(3)));
  ASSERT_EQ(rounds(), 4u);
  s->Stop();
  ASSERT_TRUE(pumpUntil(clock, [&] { return !P::running(*s); }));
  {
    std::lock_guard<std::mutex> lk(mu);
    const std::string counts = "as rounds 2, 3 and 4 began: " + std::to_string(untried[1]) + ", " +
                               std::to_string(untried[2]) + ", " + std::to_string(untried[3]);
    EXPECT_GE(untried[1], kNameWorkers) << "the first round's end cut its lookups short; " << counts;
    EXPECT_EQ(untried[3], 0) << counts;
    for (size_t i = 0; i < ips.size(); ++i) EXPECT_EQ(completed[ips[i]], 1) << i;
  }
  EXPECT_LE(net.maxActiveLookups.load(), kNameWorkers);
}

// A lookup of an earlier run that is still out when a new run starts (a NetBIOS query runs to
// its own deadline) names nothing of the new run: the address may belong to another device now.
TEST_F(NamesTest, LateNameOfAnEarlierRunIsNotStored) {
  const Iface small = makeIface("LAN", ipOf(198, 18, 0, 10), 29, "");
  const uint32_t ip = ipOf(198, 18, 0, 12);
  net.set(ip, FakeHost{{0x02, 0, 0, 0, 1, 2}, false, false, {}, {}, ""});
  std::atomic<int> calls{0};
  net.onLookup = [&](const Ctx&, uint32_t target) {
    if (target == ip && calls++ == 0) gate.pass();
  };
  // Every lookup that gives no name has completed, also when its round ends while it runs: the
  // new run makes exactly one, whenever its rounds end.
  net.lookupCutShort = [](const Ctx&, uint32_t) { return false; };
  auto stop = [&] {
    s->Stop();
    ASSERT_TRUE(pumpUntil(clock, [&] { return !P::running(*s); }));
  };
  Finish finish{*this};
  ASSERT_TRUE(s->Start({small}));
  ASSERT_TRUE(pumpUntil(clock, [&] { return calls.load() == 1; }));
  stop();
  ASSERT_TRUE(s->Start({small}));
  // The new run's own lookup of the address completes without a name; then the earlier run's
  // answer arrives.
  ASSERT_TRUE(pumpUntil(clock, [&] {
    auto d = dev(ip);
    return d && d->nameTried;
  }));
  net.set(ip, FakeHost{{0x02, 0, 0, 0, 1, 2}, false, false, {}, {}, "earlier.lan"});
  gate.open();
  stop();
  P::waitTasks(*s);
  EXPECT_EQ(calls.load(), 2);
  EXPECT_EQ(dev(ip)->Hostname, "");
}

// Without a thread to spare the probe makes its lookup itself: every device still gets
// its name. A child process runs the probes as an unprivileged user whose thread limit is 0.
TEST_F(NamesTest, RefusedThreadsLeaveNoLookupBehind) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to set up the restricted child";
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (!testsupport::refuseThreads()) ::_exit(12);  // the limit does not hold here
    FakeNet childNet;
    FakeClock childClock;
    auto scanner = NewScanner(nullptr, childNet, childClock);
    auto ctx = Context::withCancel(Context::background()).first;
    for (int i = 1; i <= 3; ++i) {
      childNet.set(ipOf(198, 18, 0, 20 + i), FakeHost{{0x02, 0, 0, 0, 1, 2}, false, false, {}, {}, std::string("n").append(std::to_string(i))});
      P::probeHost(*scanner, ctx, ipOf(198, 18, 0, 20 + i), lan, [](const std::shared_ptr<Device>&) {});
    }
    int named = 0;
    for (const Device& d : scanner->Snapshot().first)
      if (d.Hostname == std::string("n").append(std::to_string(d.IPNum - ipOf(198, 18, 0, 20)))) ++named;
    ::_exit(named == 3 ? 0 : 1);
  }
  expectChildPassed(pid);
}

// Without a thread for a lookup worker, each probe makes its own lookup before it returns,
// and only that one: a probe does not take on the lookups that other probes ask for meanwhile
// (each takes about a second on a real network, so one probe worker would serve them all). A
// child process starts two probing threads, then runs as an unprivileged user whose thread
// limit is 0; the first probe's lookup is held until the second probe has returned.
TEST_F(NamesTest, RefusedThreadsLeaveEachProbeOnlyItsOwnLookup) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to set up the restricted child";
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    FakeNet childNet;
    FakeClock childClock;
    auto scanner = NewScanner(nullptr, childNet, childClock);
    auto ctx = Context::withCancel(Context::background()).first;
    const uint32_t a = ipOf(198, 18, 0, 21), b = ipOf(198, 18, 0, 22);
    childNet.set(a, FakeHost{{0x02, 0, 0, 0, 1, 2}, false, false, {}, {}, "a.lan"});
    childNet.set(b, FakeHost{{0x02, 0, 0, 0, 1, 3}, false, false, {}, {}, "b.lan"});
    Gate startA, startB, held;
    childNet.onLookup = [&](const Ctx&, uint32_t ip) {
      if (ip == a) held.pass();
    };
    std::atomic<int> madeWhenBReturned{-1};
    auto noFingerprint = [](const std::shared_ptr<Device>&) {};
    std::thread probeA([&] {
      startA.pass();
      P::probeHost(*scanner, ctx, a, lan, noFingerprint);
    });
    std::thread probeB([&] {
      startB.pass();
      P::probeHost(*scanner, ctx, b, lan, noFingerprint);
      madeWhenBReturned = childNet.count(childNet.nameCalls, b);
      held.open();
    });
    if (!testsupport::refuseThreads()) ::_exit(12);  // the limit does not hold here
    startA.open();
    const auto until = std::chrono::steady_clock::now() + kHangGuard;
    while (childNet.activeLookups.load() < 1 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(milliseconds(1));
    startB.open();
    probeA.join();
    probeB.join();
    int named = 0;
    for (const Device& d : scanner->Snapshot().first)
      if (d.Hostname == (d.IPNum == a ? "a.lan" : "b.lan")) ++named;
    if (madeWhenBReturned != 1) testsupport::childFails(1, "the second probe returned without its lookup");
    ::_exit(named == 2 ? 0 : 2);
  }
  expectChildPassed(pid);
}

}  // namespace
}  // namespace engine

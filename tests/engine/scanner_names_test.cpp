// Name lookups: one per device and run, on a bounded set of workers fed by a queue.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/engine/scanner_fakes.h"
#include "tests/support/task_limit.h"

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

class NamesTest : public ::testing::Test {
 protected:
  FakeNet net;
  FakeClock clock;
  Gate gate;
  Iface lan = makeIface("LAN", ipOf(198, 18, 0, 10), 20, "198.18.0.1");
  std::unique_ptr<Scanner> s = NewScanner(nullptr, net, clock);

  void TearDown() override {
    gate.open();
    P::waitTasks(*s);
  }

  // The i-th host of the range, answering ARP, with a name of its own.
  uint32_t host(int i) {
    const uint32_t ip = ipOf(198, 18, 1 + i / 200, 1 + i % 200);
    net.set(ip, FakeHost{{0x02, 0, 0, 0, 1, 2}, false, false, {}, {}, "host-" + std::to_string(i)});
    return ip;
  }
  void probe(const Ctx& ctx, uint32_t ip) {
    P::probeHost(*s, ctx, ip, lan, [](const std::shared_ptr<Device>&) {});
  }
  std::optional<Device> dev(uint32_t ip) {
    for (const Device& d : s->Snapshot().first)
      if (d.IPNum == ip) return d;
    return std::nullopt;
  }
};

// Many new devices at once, every lookup slow: never more than kNameWorkers lookups run at
// the same time, and every device still gets its one lookup.
TEST_F(NamesTest, LookupsRunOnABoundedPoolAndEveryDeviceGetsOne) {
  net.onLookup = [&](const Ctx&, uint32_t) { gate.pass(); };
  auto ctx = Context::withCancel(Context::background()).first;
  std::vector<uint32_t> ips;
  for (int i = 0; i < 3 * kNameWorkers + 7; ++i) ips.push_back(host(i));
  for (uint32_t ip : ips) probe(ctx, ip);
  ASSERT_TRUE(pumpUntil(clock, [&] { return net.activeLookups.load() >= kNameWorkers; }));
  std::this_thread::sleep_for(milliseconds(50));  // room for any lookup beyond the bound
  EXPECT_EQ(net.maxActiveLookups.load(), kNameWorkers);
  gate.open();
  P::waitTasks(*s);
  EXPECT_EQ(net.maxActiveLookups.load(), kNameWorkers);
  for (size_t i = 0; i < ips.size(); ++i) {
    EXPECT_EQ(net.count(net.nameCalls, ips[i]), 1) << i;
    EXPECT_EQ(dev(ips[i])->Hostname, "host-" + std::to_string(i));
  }
}

// A lookup still waiting in the queue when its scan round ends is cut short: no lookup is
// made and the device keeps no name; it is not looked up again in this run.
TEST_F(NamesTest, QueuedLookupOfAnEndedRoundIsCutShort) {
  net.onLookup = [&](const Ctx&, uint32_t) { gate.pass(); };
  auto earlier = Context::withCancel(Context::background()).first;
  std::vector<uint32_t> busy, waiting;
  for (int i = 0; i < kNameWorkers; ++i) busy.push_back(host(i));
  for (uint32_t ip : busy) probe(earlier, ip);
  ASSERT_TRUE(pumpUntil(clock, [&] { return net.activeLookups.load() >= kNameWorkers; }));

  auto [round, endRound] = Context::withCancel(Context::background());
  for (int i = 0; i < 5; ++i) waiting.push_back(host(kNameWorkers + i));
  for (uint32_t ip : waiting) probe(round, ip);
  std::this_thread::sleep_for(milliseconds(20));
  endRound();
  gate.open();
  P::waitTasks(*s);

  for (uint32_t ip : busy) EXPECT_FALSE(dev(ip)->Hostname.empty());
  for (uint32_t ip : waiting) {
    EXPECT_EQ(net.count(net.nameCalls, ip), 0);
    EXPECT_EQ(dev(ip)->Hostname, "");
    EXPECT_TRUE(dev(ip)->nameTried);
  }
  auto next = Context::withCancel(Context::background()).first;
  probe(next, waiting[0]);
  P::waitTasks(*s);
  EXPECT_EQ(net.count(net.nameCalls, waiting[0]), 0);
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
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == 12) GTEST_SKIP() << "the thread limit does not apply here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace engine

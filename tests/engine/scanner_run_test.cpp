// Scan runs: start and stop, the steps and phase texts of a round, the two probe passes,
// the ARP-cache merge and the hand-out of jobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "tests/engine/scanner_fakes.h"
#include "tests/support/thread_state.h"

namespace engine {
namespace {

using P = ScannerTestPeer;
using std::chrono::milliseconds;

const std::vector<uint8_t> kMacA = {0x3c, 0, 0, 0, 0, 1};
const std::vector<uint8_t> kMacB = {0x50, 0, 0, 0, 0, 2};

class RunTest : public ::testing::Test {
 protected:
  FakeNet net;
  FakeClock clock;
  std::mutex traceMu;
  std::condition_variable traceCv;
  std::vector<std::string> trace;
  std::atomic<int> changes{0};
  std::unique_ptr<Scanner> s;  // last: goes first, with its tasks, before what they use
  // A range across two /24 blocks: 192.0.2.240 to 192.0.3.15. The own block is near, the
  // block above it is the rest of the range.
  Iface wide = [] {
    Iface f = makeIface("LAN", ipOf(192, 0, 2, 245), 23, "192.0.2.241");
    f.firstHost = ipOf(192, 0, 2, 240);
    f.lastHost = ipOf(192, 0, 3, 15);
    return f;
  }();

  void SetUp() override { make(); }
  void make() {
    s = NewScanner([this] { ++changes; }, net, clock);
    P::tracePhases(*s, [this](const std::string& t) {
      {
        std::lock_guard<std::mutex> lk(traceMu);
        trace.push_back(t);
      }
      traceCv.notify_all();
    });
  }
  std::vector<std::string> phases() {
    std::lock_guard<std::mutex> lk(traceMu);
    return trace;
  }
  bool traced(const std::string& t) {
    auto p = phases();
    return std::find(p.begin(), p.end(), t) != p.end();
  }
  // Waits until the phase `t` has been set; false after the hang guard.
  bool awaitTraced(const std::string& t) {
    std::unique_lock<std::mutex> lk(traceMu);
    return traceCv.wait_for(lk, kHangGuard, [&] { return std::find(trace.begin(), trace.end(), t) != trace.end(); });
  }
  Progress progress() { return s->Snapshot().second; }
  bool stopped() {
    Progress p = progress();
    return !p.Running && p.Cancelled;
  }
  void stopAndWait() {
    s->Stop();
    ASSERT_TRUE(pumpUntil(clock, [&] { return stopped(); }));
  }
  std::optional<Device> dev(uint32_t ip) {
    for (const Device& d : s->Snapshot().first)
      if (d.IPNum == ip) return d;
    return std::nullopt;
  }
  void standardHosts() {
    net.set(ipOf(192, 0, 2, 241), FakeHost{kMacA, false, true, PortScan{{80}, {}}, {}, "gw"});
    net.set(ipOf(192, 0, 2, 250), FakeHost{kMacB, false, false, PortScan{{22}, {{22, "x"}}}, {}, ""});
    net.arp = {ArpEntry{{192, 0, 2, 241}, {0x3c, 0, 0, 0, 0, 1}},
               ArpEntry{{192, 0, 2, 250}, {0x50, 0, 0, 0, 0, 2}}};
  }
};

const char* const kPause[] = {"Pause – nächste Runde in 5 s", "Pause – nächste Runde in 4 s",
                              "Pause – nächste Runde in 3 s", "Pause – nächste Runde in 2 s",
                              "Pause – nächste Runde in 1 s"};

TEST_F(RunTest, PhasesOfOneRoundInOrder) {
  standardHosts();
  ASSERT_TRUE(s->Start({wide}));
  ASSERT_TRUE(pumpUntil(clock, [&] { return traced(kPause[4]); }));
  stopAndWait();
  std::vector<std::string> want = {"ARP-Cache wird gelesen …", "Bekannte Geräte werden geprüft …",
                                   "Nahe Adressbereiche werden gescannt …",
                                   "Restliches Subnetz wird gescannt …", "Nachscan der nahen Bereiche …",
                                   "Geräteerkennung wird abgeschlossen …"};
  want.insert(want.end(), std::begin(kPause), std::end(kPause));
  want.push_back("Gestoppt");
  EXPECT_EQ(phases(), want);

  // 32 planned jobs plus the 13 silent near-block addresses probed again.
  EXPECT_EQ(P::total(*s), 32 + 13);
  EXPECT_EQ(P::done(*s), 32 + 13);
  Progress p = progress();
  EXPECT_EQ(p.Phase, "Gestoppt");
  EXPECT_EQ(p.Round, 1);
  EXPECT_EQ(p.ETA, 0);
  EXPECT_EQ(p.Rate, 0);
  EXPECT_FALSE(p.Pausing);
  EXPECT_EQ(p.Alive, 3);  // gateway, own address, .250
  EXPECT_EQ(p.Web, 1);
  EXPECT_EQ(p.Remote, 1);
  EXPECT_EQ(p.New, 2);
  EXPECT_EQ(p.Fingerpr, 0);
  EXPECT_EQ(net.fingerprinted, (std::vector<std::string>{"192.0.2.241"}));
  EXPECT_EQ(dev(ipOf(192, 0, 2, 241))->Hostname, "gw");
}

TEST_F(RunTest, SecondPassCoversOnlySilentNearAddresses) {
  // 192.0.2.56/29: hosts .57 (own) to .62, all in one near block.
  const Iface small = makeIface("LAN", ipOf(192, 0, 2, 57), 29, "");
  for (bool oneSilent : {false, true}) {
    SCOPED_TRACE(oneSilent ? "one silent" : "all answer");
    make();
    {
      std::lock_guard<std::mutex> lk(traceMu);
      trace.clear();
    }
    net.scans.clear();
    for (int h = 58; h <= 62; ++h)
      net.set(ipOf(192, 0, 2, h), FakeHost{oneSilent && h == 60 ? std::vector<uint8_t>{} : kMacA, false,
                                           false, {}, {}, ""});
    ASSERT_TRUE(s->Start({small}));
    ASSERT_TRUE(pumpUntil(clock, [&] { return traced(kPause[0]); }));
    stopAndWait();
    EXPECT_EQ(P::total(*s), oneSilent ? 7 : 6);
    EXPECT_EQ(traced("Nachscan der nahen Bereiche …"), oneSilent);
    EXPECT_FALSE(traced("Restliches Subnetz wird gescannt …"));
    // Either two probes of a silent address or one probe whose ARP answer asks for a
    // second port scan.
    EXPECT_EQ(net.scans[ipOf(192, 0, 2, 60)].size(), 2u);
  }
}

TEST_F(RunTest, ArpCacheMergeFillsOnlyMissingMacs) {
  const Iface small = makeIface("LAN", ipOf(192, 0, 2, 57), 29, "");
  net.set(ipOf(192, 0, 2, 58), FakeHost{{}, false, false, PortScan{{22}, {}}, {}, ""});  // no MAC
  net.set(ipOf(192, 0, 2, 59), FakeHost{kMacA, false, false, {}, {}, ""});               // has MAC
  net.onArpTable = [&](int n) {
    std::lock_guard<std::mutex> lk(net.mu);
    net.arp = n == 1 ? std::vector<ArpEntry>{}
                     : std::vector<ArpEntry>{ArpEntry{{192, 0, 2, 58}, {0x50, 0, 0, 0, 0, 2}},
                                             ArpEntry{{192, 0, 2, 59}, {0x50, 0, 0, 0, 0, 9}},
                                             ArpEntry{{192, 0, 2, 99}, {0x50, 0, 0, 0, 0, 7}}};
  };
  ASSERT_TRUE(s->Start({small}));
  ASSERT_TRUE(pumpUntil(clock, [&] { return traced(kPause[0]); }));
  stopAndWait();
  auto a = dev(ipOf(192, 0, 2, 58));
  EXPECT_EQ(a->MAC, "50:00:00:00:00:02");
  EXPECT_EQ(a->Vendor, "Vendor80");
  EXPECT_EQ(a->Sources, (std::vector<std::string>{"TCP"}));
  EXPECT_EQ(dev(ipOf(192, 0, 2, 59))->MAC, "3c:00:00:00:00:01");
  EXPECT_FALSE(dev(ipOf(192, 0, 2, 99)));
}

// Stop at each step of a round: the run ends, the round is not judged (no countdown
// follows), later steps of the round are skipped, and the final record is published.
TEST_F(RunTest, StopInEveryPhase) {
  enum Where { ReadingCache, MainPass, SecondPass, Merge, Fingerprints, Countdown };
  struct Case {
    const char* name;
    Where where;
    bool judged;
    bool secondPass;
    int cacheReads;
  };
  const Case cases[] = {
      {"reading the ARP cache", ReadingCache, false, false, 1},
      {"main pass", MainPass, false, false, 1},
      {"second pass", SecondPass, false, true, 1},
      {"ARP-cache merge", Merge, false, true, 2},
      {"waiting for fingerprints", Fingerprints, false, true, 2},
      {"countdown", Countdown, true, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make();
    net.hosts.clear();
    net.scans.clear();
    net.firstScans.clear();
    net.fingerprinted.clear();
    net.arpTableCalls = 0;
    net.onScan = nullptr;
    net.onArpTable = nullptr;
    net.onFingerprint = nullptr;
    {
      std::lock_guard<std::mutex> lk(traceMu);
      trace.clear();
    }
    standardHosts();
    // A web device in the near block that answers late in the main pass, so its
    // fingerprint is the last thing the round waits for.
    net.set(ipOf(192, 0, 2, 252), FakeHost{kMacB, false, false, PortScan{{443}, {}}, {}, ""});
    std::atomic<bool> startRefused{false};
    auto stopHere = [&] {
      s->Stop();
      startRefused = !s->Start({wide});
    };
    const uint32_t nearSilent = ipOf(192, 0, 2, 243);
    // Set once the stop has been called; probes held until then wait on the condition variable.
    std::mutex stopMu;
    std::condition_variable stopCv;
    bool stopCalled = false;
    switch (c.where) {
      case ReadingCache:
        net.onArpTable = [&](int n) {
          if (n == 1) stopHere();
        };
        break;
      case MainPass:
        // Every probe before this address holds its worker, so the hand-out cannot run
        // ahead of the stop.
        net.onScan = [&](uint32_t ip, milliseconds) {
          if (ip == nearSilent) {
            stopHere();
            {
              std::lock_guard<std::mutex> lk(stopMu);
              stopCalled = true;
            }
            stopCv.notify_all();
            return;
          }
          std::unique_lock<std::mutex> lk(stopMu);
          if (!stopCv.wait_for(lk, kHangGuard, [&] { return stopCalled; }))
            ADD_FAILURE() << "the probe of " << ipText(nearSilent) << " never came";
        };
        break;
      case SecondPass:
        net.onScan = [&](uint32_t ip, milliseconds) {
          std::lock_guard<std::mutex> lk(net.mu);
          if (ip == nearSilent && net.scans.count(ip)) stopHere();
        };
        break;
      case Merge:
        net.onArpTable = [&](int n) {
          if (n == 2) stopHere();
        };
        break;
      case Fingerprints:
        // Hold this fingerprint until the round has nothing else left to do.
        net.onFingerprint = [&](const Ctx&, const std::string& ip) {
          if (ip != "192.0.2.252") return;
          EXPECT_TRUE(awaitTraced("Geräteerkennung wird abgeschlossen …"));
          stopHere();
        };
        break;
      case Countdown:
        break;
    }
    // The main pass needs more jobs than workers for its hand-out to be cut short.
    Iface big = wide;
    big.lastHost = ipOf(192, 0, 3, 254);
    ASSERT_TRUE(s->Start({c.where == MainPass ? big : wide}));
    if (c.where == Countdown) {
      ASSERT_TRUE(pumpUntil(clock, [&] { return traced(kPause[2]); }));
      stopHere();
    }
    ASSERT_TRUE(pumpUntil(clock, [&] { return stopped(); }));
    EXPECT_TRUE(startRefused);
    auto p = phases();
    EXPECT_EQ(traced(kPause[0]), c.judged);
    EXPECT_FALSE(traced(kPause[3]));
    EXPECT_EQ(traced("Nachscan der nahen Bereiche …"), c.secondPass);
    EXPECT_EQ(traced("Geräteerkennung wird abgeschlossen …"), c.where >= Fingerprints);
    EXPECT_EQ(net.arpTableCalls, c.cacheReads);
    EXPECT_EQ(p.back(), "Gestoppt");
    if (c.where == MainPass) {
      EXPECT_LT(P::done(*s), P::total(*s));
    }
    Progress last = progress();
    EXPECT_FALSE(last.Running);
    EXPECT_TRUE(last.Cancelled);
    EXPECT_EQ(last.Phase, "Gestoppt");
    EXPECT_EQ(last.ETA, 0);
    EXPECT_EQ(last.Rate, 0);
    EXPECT_FALSE(last.Pausing);
    EXPECT_EQ(last.Round, 1);
    EXPECT_EQ(P::running(*s), false);
    // A fingerprint cut short by the stop leaves the device's pending mark cleared.
    for (const Device& d : s->Snapshot().first) EXPECT_FALSE(d.Probing) << d.IP;
    ASSERT_TRUE(s->Start({}));
    Progress first = progress();
    EXPECT_TRUE(first.Running);
    EXPECT_EQ(first.Phase, "Starte …");
    s->Stop();
    ASSERT_TRUE(pumpUntil(clock, [&] { return stopped(); }));
  }
}

// Stop while a fingerprint is out. One whose requests the stop cut short leaves only its
// pending mark cleared; one whose requests had all finished before the stop is applied.
TEST_F(RunTest, FingerprintThatFinishedBeforeStopIsKept) {
  const uint32_t web = ipOf(192, 0, 2, 252);
  for (bool duringRequests : {true, false}) {
    SCOPED_TRACE(duringRequests ? "stop during the requests" : "stop after the requests");
    make();
    net.hosts.clear();
    net.scans.clear();
    net.set(web, FakeHost{kMacB, false, false, PortScan{{80}, {}}, {}, ""});
    net.fp = {"Drucker", "printer", "Startseite", "httpd", "HTTP 200", "http://192.0.2.252/"};
    std::function<void(const Ctx&, const std::string&)> stopHere = [&](const Ctx&, const std::string&) {
      s->Stop();
    };
    net.onFingerprint = duringRequests ? stopHere : nullptr;
    net.onFingerprintDone = duringRequests ? nullptr : stopHere;
    ASSERT_TRUE(s->Start({wide}));
    ASSERT_TRUE(pumpUntil(clock, [&] { return stopped(); }));
    EXPECT_FALSE(traced(kPause[0]));  // the round was not judged
    auto d = dev(web);
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->Probing);
    EXPECT_EQ(d->Title, duringRequests ? "" : "Startseite");
    EXPECT_EQ(d->Server, duringRequests ? "" : "httpd");
    EXPECT_EQ(d->Detail, duringRequests ? "" : "HTTP 200");
    EXPECT_EQ(d->URL, duringRequests ? "" : "http://192.0.2.252/");
    EXPECT_EQ(d->Type, duringRequests ? "" : "Drucker");
    EXPECT_EQ(d->Category, duringRequests ? "" : "printer");
  }
  net.onFingerprint = nullptr;
  net.onFingerprintDone = nullptr;
}

// The stopped run publishes its last record and frees the scanner in one step: a Start
// that succeeds right after the stop always shows its own first record.
TEST_F(RunTest, RestartRightAfterStopKeepsTheNewRunsRecord) {
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(s->Start({}));
    s->Stop();
    auto until = std::chrono::steady_clock::now() + kHangGuard;
    while (!s->Start({})) {
      ASSERT_LT(std::chrono::steady_clock::now(), until);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    Progress p = progress();
    EXPECT_TRUE(p.Running);
    EXPECT_FALSE(p.Cancelled);
    s->Stop();
    ASSERT_TRUE(pumpUntil(clock, [&] { return stopped(); }));
  }
}

TEST_F(RunTest, StartWhileRunningIsRefusedAndStopWithoutRunDoesNothing) {
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> onCaller{false};
  s = NewScanner([&] { if (std::this_thread::get_id() == caller) onCaller = true; }, net, clock);
  s->Stop();
  EXPECT_FALSE(progress().Cancelled);
  EXPECT_FALSE(onCaller);
  ASSERT_TRUE(s->Start({}));
  EXPECT_TRUE(onCaller);  // Start notifies on the caller's thread
  EXPECT_FALSE(s->Start({}));
  s->Stop();
  s->Stop();
  ASSERT_TRUE(pumpUntil(clock, [&] { return stopped(); }));
  EXPECT_TRUE(s->Start({}));
  s->Stop();
  s.reset();  // the run's change callback uses this test's locals: it ends before they go
}

TEST_F(RunTest, NewRunStartsFromAnEmptyTable) {
  standardHosts();
  ASSERT_TRUE(s->Start({wide}));
  ASSERT_TRUE(pumpUntil(clock, [&] { return traced(kPause[0]); }));
  stopAndWait();
  EXPECT_EQ(s->Snapshot().first.size(), 3u);
  net.hosts.clear();
  ASSERT_TRUE(s->Start({}));
  EXPECT_TRUE(s->Snapshot().first.empty());
  s->Stop();
}

// Jobs go to the workers one at a time, in list order, only when a worker is free.
TEST_F(RunTest, JobsAreHandedOutInOrderWithoutBuffer) {
  std::vector<Iface> ifs = {makeIface("LAN", ipOf(192, 0, 2, 57), 24, "")};
  std::vector<job> jobs;
  for (int h : {9, 3, 200, 17, 4, 120, 250, 1}) jobs.push_back(job{ipOf(192, 0, 2, h), &ifs[0]});
  auto ctx = Context::withCancel(Context::background()).first;
  P::runJobs(*s, ctx, jobs, 1, [](size_t i) { return "job " + std::to_string(i); });
  std::vector<uint32_t> want;
  for (const job& j : jobs) want.push_back(j.ip);
  EXPECT_EQ(net.firstScans, want);
  EXPECT_EQ(P::done(*s), int64_t(jobs.size()));

  // Three workers, all held inside their probe: the fourth job's phase is set, but the
  // job itself waits, and the fifth is not reached.
  net.scans.clear();
  net.firstScans.clear();
  {
    std::lock_guard<std::mutex> lk(traceMu);
    trace.clear();
  }
  std::mutex gateMu;
  std::condition_variable gateCv;
  bool open = false;
  net.onScan = [&](uint32_t, milliseconds) {
    std::unique_lock<std::mutex> lk(gateMu);
    gateCv.wait(lk, [&] { return open; });
  };
  std::atomic<pid_t> producer{0};
  std::thread pass([&] {
    producer = testsupport::ownThreadId();
    P::runJobs(*s, ctx, jobs, 3, [](size_t i) { return "job " + std::to_string(i); });
  });
  // Once the hand-out has set the fourth job's phase, it sleeps until a worker takes the job.
  ASSERT_TRUE(pumpUntil(clock, [&] {
    return net.activeScans.load() == 3 && traced("job 3") && testsupport::asleepOnFutex(producer);
  }));
  EXPECT_FALSE(traced("job 4"));
  EXPECT_EQ(net.activeScans.load(), 3);
  {
    std::lock_guard<std::mutex> lk(gateMu);
    open = true;
  }
  gateCv.notify_all();
  pass.join();
  EXPECT_EQ(net.maxActiveScans.load(), 3);
  EXPECT_EQ(net.firstScans.size(), jobs.size());
}

// The number of threads of this process.
int threadCount() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

// The first probe of a large pass starts without waiting until the whole pool of workers
// has been started: workers are started as the jobs are handed out.
TEST_F(RunTest, FirstProbeStartsBeforeTheWholePoolExists) {
  std::vector<Iface> ifs = {makeIface("LAN", ipOf(192, 0, 2, 57), 24, "")};
  std::vector<job> jobs;
  for (int h = 1; h <= 254; ++h) jobs.push_back(job{ipOf(192, 0, 2, h), &ifs[0]});
  auto ctx = Context::withCancel(Context::background()).first;
  const int before = threadCount();
  std::atomic<int> atFirst{-1};
  net.onScan = [&](uint32_t ip, milliseconds) {
    if (ip == jobs[0].ip && atFirst < 0) atFirst = threadCount();
  };
  P::runJobs(*s, ctx, jobs, kMainWorkers, [](size_t) { return std::string("x"); });
  ASSERT_GT(before, 0);
  // Before: the worker of the first job, its echo and ARP tasks and the few workers started
  // meanwhile; never the 254 workers of the whole pass.
  EXPECT_LT(atFirst.load() - before, 128) << before << " " << atFirst.load();
  EXPECT_EQ(P::done(*s), 254);
}

TEST_F(RunTest, CancelledHandOutStopsAndLeavesJobsUncounted) {
  std::vector<Iface> ifs = {makeIface("LAN", ipOf(192, 0, 2, 57), 24, "")};
  std::vector<job> jobs;
  for (int h = 1; h <= 20; ++h) jobs.push_back(job{ipOf(192, 0, 2, h), &ifs[0]});
  auto [ctx, cancelFn] = Context::withCancel(Context::background());
  net.onScan = [&, cancelFn = cancelFn](uint32_t ip, milliseconds) {
    if (ip == ipOf(192, 0, 2, 5)) cancelFn();
  };
  P::setCounters(*s, 20, 0, 0);
  P::runJobs(*s, ctx, jobs, 1, [](size_t) { return std::string("x"); });
  EXPECT_EQ(net.firstScans.size(), 5u);
  // The job handed out while the cancellation arrived may still be taken; its probe
  // returns at once and counts. Nothing after it is handed out.
  EXPECT_GE(P::done(*s), 5);
  EXPECT_LE(P::done(*s), 6);
}

}  // namespace
}  // namespace engine

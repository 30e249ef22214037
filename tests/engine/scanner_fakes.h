#pragma once
// Fakes for the scanner tests: a network whose hosts are a table, a clock on virtual time,
// and a peer that reaches the scanner's internal operations.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/netinfo.h"
#include "engine/scanner.h"

namespace engine {

// How long a test waits in real time for what it drives before it gives up. Only a guard
// against a hang: a sanitizer build on a busy machine with two cores still needs far less.
inline constexpr std::chrono::seconds kHangGuard{60};

inline uint32_t ipOf(int a, int b, int c, int d) {
  return uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | uint32_t(d);
}

// One adapter address with its range, as the adapter list would give it.
inline Iface makeIface(const std::string& name, uint32_t ip, int prefix, const std::string& gateway,
                       const std::string& mac = "02:00:00:00:00:01") {
  Iface f;
  f.ID = name + "|x";
  f.Name = name;
  f.MAC = mac;
  f.IP = ipText(ip);
  f.Prefix = prefix;
  f.Gateway = gateway;
  f.ip4 = ip;
  uint32_t mask = prefix == 0 ? 0 : ~uint32_t(0) << (32 - prefix);
  uint32_t net = ip & mask, bcast = net | ~mask;
  if (prefix >= 31) {
    f.firstHost = net;
    f.lastHost = bcast;
  } else {
    f.firstHost = net + 1;
    f.lastHost = bcast - 1;
  }
  f.Hosts = int64_t(f.lastHost) - int64_t(f.firstHost) + 1;
  return f;
}

// What one address answers.
struct FakeHost {
  std::vector<uint8_t> mac;  // empty: ARP fails
  bool macOnRepeat = false;  // only the second ARP request gets the address
  bool echo = false;
  PortScan first;            // result of the first port scan
  PortScan second;           // result of the second port scan
  std::string name;          // reverse name
};

class FakeNet : public NetOps {
 public:
  std::mutex mu;
  std::map<uint32_t, FakeHost> hosts;
  std::vector<ArpEntry> arp;
  std::string host = "myhost";
  FingerprintResult fp;
  // Hooks, called without the fake's lock (may call back into the scanner).
  std::function<void(uint32_t, std::chrono::milliseconds)> onScan;
  std::function<void(int)> onArpTable;  // argument: number of the call (1, 2, ...)
  std::function<void(const Ctx&, const std::string&)> onFingerprint;
  // Called after the fingerprint's requests have ended and its result is settled.
  std::function<void(const Ctx&, const std::string&)> onFingerprintDone;
  std::function<void(const Ctx&, uint32_t)> onLookup;
  // Whether a lookup that gave no name was cut short; by default when its context has ended,
  // as when the round ends during the reverse-DNS step.
  std::function<bool(const Ctx&, uint32_t)> lookupCutShort;
  std::function<void(uint32_t)> onArpResolve;

  // Logs.
  std::vector<uint32_t> firstScans;
  std::map<uint32_t, std::vector<std::chrono::milliseconds>> scans;
  std::map<uint32_t, int> arpCalls, pingCalls, nameCalls;
  std::vector<std::string> fingerprinted;
  int arpTableCalls = 0;
  std::atomic<int> activeScans{0}, maxActiveScans{0};
  std::atomic<int> activeLookups{0}, maxActiveLookups{0};

  void set(uint32_t ip, FakeHost h) {
    std::lock_guard<std::mutex> lk(mu);
    hosts[ip] = std::move(h);
  }

  base::Result<std::vector<uint8_t>> arpResolve(uint32_t target, uint32_t) override {
    if (onArpResolve) onArpResolve(target);
    std::lock_guard<std::mutex> lk(mu);
    int n = ++arpCalls[target];
    auto it = hosts.find(target);
    if (it == hosts.end() || it->second.mac.empty() || (it->second.macOnRepeat && n < 2))
      return base::Result<std::vector<uint8_t>>::fail("no answer");
    return {it->second.mac, {}};
  }
  bool pingHost(uint32_t target, uint32_t, std::chrono::milliseconds) override {
    std::lock_guard<std::mutex> lk(mu);
    ++pingCalls[target];
    auto it = hosts.find(target);
    return it != hosts.end() && it->second.echo;
  }
  PortScan scanPorts(const Ctx&, uint32_t ip, uint32_t, std::chrono::milliseconds limit) override {
    raise(activeScans, maxActiveScans);
    if (onScan) onScan(ip, limit);
    PortScan out;
    {
      std::lock_guard<std::mutex> lk(mu);
      auto& log = scans[ip];
      if (log.empty()) firstScans.push_back(ip);
      log.push_back(limit);
      auto it = hosts.find(ip);
      if (it != hosts.end()) out = log.size() == 1 ? it->second.first : it->second.second;
    }
    --activeScans;
    return out;
  }
  NameResult lookupName(const Ctx& ctx, uint32_t ip, uint32_t) override {
    raise(activeLookups, maxActiveLookups);
    if (onLookup) onLookup(ctx, ip);
    NameResult out;
    {
      std::lock_guard<std::mutex> lk(mu);
      ++nameCalls[ip];
      auto it = hosts.find(ip);
      if (it != hosts.end()) out.Name = it->second.name;
    }
    if (out.Name.empty()) out.CutShort = lookupCutShort ? lookupCutShort(ctx, ip) : ctx->done();
    --activeLookups;
    return out;
  }
  std::vector<ArpEntry> arpTable() override {
    int n;
    {
      std::lock_guard<std::mutex> lk(mu);
      n = ++arpTableCalls;
    }
    if (onArpTable) onArpTable(n);
    std::lock_guard<std::mutex> lk(mu);
    return arp;
  }
  std::string hostName() override { return host; }
  std::string lookupVendor(const std::vector<uint8_t>& mac) override {
    return mac.empty() ? "" : "Vendor" + std::to_string(mac[0]);
  }
  FingerprintResult fingerprint(const Ctx& ctx, const std::string& ip, const std::vector<int64_t>&,
                                const std::string&, const std::string&) override {
    if (onFingerprint) onFingerprint(ctx, ip);
    FingerprintResult out;
    {
      std::lock_guard<std::mutex> lk(mu);
      fingerprinted.push_back(ip);
      out = fp;
    }
    // Like the real one: a round cancelled while the requests ran has cut them short.
    out.CutShort = ctx->done();
    if (onFingerprintDone) onFingerprintDone(ctx, ip);
    return out;
  }

  static void raise(std::atomic<int>& now, std::atomic<int>& max) {
    int n = ++now;
    int m = max.load();
    while (n > m && !max.compare_exchange_weak(m, n)) {
    }
  }
  int count(std::map<uint32_t, int>& m, uint32_t ip) {
    std::lock_guard<std::mutex> lk(mu);
    return m.count(ip) ? m[ip] : 0;
  }
};

// A clock on virtual time: waits end when the test moves time past their deadline.
class FakeClock : public Clock {
 public:
  int64_t unixMs() override {
    std::lock_guard<std::mutex> lk(mu_);
    return 1'700'000'000'000 + std::chrono::duration_cast<std::chrono::milliseconds>(now_ - start_).count();
  }
  TimePoint steadyNow() override {
    std::lock_guard<std::mutex> lk(mu_);
    return now_;
  }
  bool waitFor(const Ctx& ctx, Duration d) override {
    std::unique_lock<std::mutex> lk(mu_);
    if (d <= Duration::zero()) return ctx->done();
    const TimePoint deadline = now_ + d;
    auto it = sleepers_.insert(deadline);
    changed();
    for (;;) {
      if (ctx->done() || now_ >= deadline) {
        sleepers_.erase(it);
        changed();
        return ctx->done();
      }
      // A context signals its end only through its descriptor: checked every millisecond.
      cv_.wait_for(lk, std::chrono::milliseconds(1));
    }
  }
  void advance(Duration d) {
    std::lock_guard<std::mutex> lk(mu_);
    now_ += d;
    cv_.notify_all();
  }
  // Moves time to the earliest pending wake-up (if it lies ahead).
  void advanceToNext() {
    std::lock_guard<std::mutex> lk(mu_);
    if (!sleepers_.empty() && *sleepers_.begin() > now_) now_ = *sleepers_.begin();
    cv_.notify_all();
  }
  // Number of threads waiting on the clock now.
  size_t sleeping() {
    std::lock_guard<std::mutex> lk(mu_);
    return sleepers_.size();
  }
  // Once at least `waiters()` (at least one) threads wait on the clock, moves time to the
  // earliest of their wake-ups and waits until a thread has begun or ended a wait, so that the
  // next call sees the threads it woke. The count is read while no wait begins or ends, and
  // read again when one did: a count that follows the state of the threads (a flag a thread
  // sets before it waits) can then never be a stale one, too low for a thread that has just
  // begun to wait. Gives up at `until` in real time, or at once when `waiters()` says time
  // stands still; returns whether time moved.
  bool advanceWhenWaiting(const std::function<std::optional<size_t>()>& waiters,
                          std::chrono::steady_clock::time_point until) {
    std::unique_lock<std::mutex> lk(mu_);
    for (;;) {
      const uint64_t before = changes_;
      lk.unlock();
      const std::optional<size_t> want = waiters();
      lk.lock();
      if (!want) return false;
      if (changes_ != before) {  // a wait began or ended meanwhile: count again
        if (std::chrono::steady_clock::now() >= until) return false;
        continue;
      }
      if (sleepers_.size() >= std::max<size_t>(*want, 1)) break;
      if (!changedCv_.wait_until(lk, until, [&] { return changes_ != before; })) return false;
    }
    if (*sleepers_.begin() > now_) now_ = *sleepers_.begin();
    cv_.notify_all();
    const uint64_t seen = changes_;
    changedCv_.wait_until(lk, until, [&] { return changes_ != seen; });
    return true;
  }
  TimePoint origin() const { return start_; }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  const TimePoint start_ = TimePoint{} + std::chrono::hours(1000);
  TimePoint now_ = start_;
  std::multiset<TimePoint> sleepers_;
  std::condition_variable changedCv_;  // a wait on the clock began or ended
  uint64_t changes_ = 0;
  void changed() {
    ++changes_;
    changedCv_.notify_all();
  }
};

// Reaches the scanner's internal operations and fields.
struct ScannerTestPeer {
  static void setRound(Scanner& s, int64_t r) {
    std::lock_guard<std::mutex> lk(s.mu);
    s.round = r;
  }
  static std::shared_ptr<Device> upsert(Scanner& s, uint32_t ip, const Iface& f,
                                        const Scanner::Merge& m = {}) {
    return s.upsert(ip, f, m);
  }
  static void update(Scanner& s, uint32_t ip, const Scanner::Merge& m) { s.update(ip, m); }
  static void finishRound(Scanner& s, int64_t r) { s.finishRound(r); }
  static void probeHost(Scanner& s, const Ctx& ctx, uint32_t ip, const Iface& f,
                        const Scanner::Enqueue& enq) {
    s.probeHost(ctx, ip, f, enq);
  }
  static void fingerprintDevice(Scanner& s, const Ctx& ctx, const std::shared_ptr<Device>& rec) {
    s.fingerprintDevice(ctx, rec);
  }
  static void runJobs(Scanner& s, const Ctx& ctx, const std::vector<job>& jobs, int n,
                      const std::function<std::string(size_t)>& phaseOf) {
    s.runJobs(ctx, jobs, n, [](const std::shared_ptr<Device>&) {}, phaseOf);
  }
  static Progress computeProgress(Scanner& s) { return s.computeProgress(); }
  static void setCounters(Scanner& s, int64_t total, int64_t done, int64_t pending) {
    s.total = total;
    s.done = done;
    s.pendingFP = pending;
  }
  static std::string phase(Scanner& s) { return s.currentPhase(); }
  static bool suspect(Scanner& s) {
    std::lock_guard<std::mutex> lk(s.mu);
    return s.suspect;
  }
  static int64_t done(Scanner& s) { return s.done.load(); }
  static int64_t total(Scanner& s) { return s.total.load(); }
  static void tracePhases(Scanner& s, std::function<void(const std::string&)> fn) {
    s.phaseTrace = std::move(fn);
  }
  static bool running(Scanner& s) {
    std::lock_guard<std::mutex> lk(s.mu);
    return s.running;
  }
  static bool pausing(Scanner& s) {
    std::lock_guard<std::mutex> lk(s.mu);
    return s.pausing;
  }
  // Lets probes made outside a run take `ctx` as their run's context.
  static void setRunCtx(Scanner& s, const Ctx& ctx) {
    std::lock_guard<std::mutex> lk(s.mu);
    s.runCtx = ctx;
  }
  // Name lookups waiting in the queue for a worker.
  static size_t queuedNames(Scanner& s) {
    std::lock_guard<std::mutex> lk(s.namesMu);
    return s.nameQueue.size();
  }
  // Waits for the scanner's detached tasks (name lookups, run). Tasks that do not end are a
  // hang; they still use the scanner and the test's fakes, so the test program ends there.
  static void waitTasks(Scanner& s) {
    std::unique_lock<std::mutex> lk(s.tasksMu);
    if (s.tasksCv.wait_for(lk, kHangGuard, [&] { return s.tasks == 0; })) return;
    std::fprintf(stderr, "%d tasks of the scanner still running after %lld s\n", int(s.tasks),
                 static_cast<long long>(kHangGuard.count()));
    std::abort();
  }
};

// Drives virtual time until pred holds; false after the hang guard, with what it waited for
// written to stderr. Time moves to the next wake-up only once `waiters()` threads wait on the
// clock (none: time stands still): a thread still handling its last wake-up then cannot have
// its next one skipped by a jump past it, however long the machine keeps it from running.
// `waiters()` may follow the state of the threads, as long as a thread sets that state before
// it begins to wait and clears it only after its wait has ended.
inline bool pumpUntil(FakeClock& clock, const std::function<bool()>& pred,
                      const std::function<std::optional<size_t>()>& waiters,
                      std::chrono::seconds hangGuard = kHangGuard) {
  const auto guard = std::chrono::steady_clock::now() + hangGuard;
  std::optional<size_t> want;
  for (;;) {
    if (pred()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= guard) break;
    // The count is read again at least every millisecond.
    const auto slice = std::min(guard, now + std::chrono::milliseconds(1));
    if (!clock.advanceWhenWaiting(
            [&] {
              want = waiters();
              return want;
            },
            slice) &&
        !want)
      std::this_thread::sleep_until(slice);
  }
  if (pred()) return true;
  std::fprintf(stderr, "virtual time: the awaited state not reached after %lld s; %zu threads wait on the clock, %s\n",
               static_cast<long long>(hangGuard.count()), clock.sleeping(),
               want ? ("time moves on at " + std::to_string(*want)).c_str() : "time stands still");
  return false;
}

// As above, with time moving on once `waiters` (at least one) threads wait on the clock.
inline bool pumpUntil(FakeClock& clock, const std::function<bool()>& pred, size_t waiters = 0) {
  return pumpUntil(clock, pred, [waiters] { return std::optional<size_t>(waiters); });
}

}  // namespace engine

// Scanner benchmark: one scan round of the real engine over one adapter address, run inside
// a network namespace of the lab (bench/engine_bench.sh builds the lab and starts it there).
//
//   engine_bench --adapter IP [--expect FILE] [--rounds N] [--until-named N] [--after S]
//                [--task-limit N] [--give-up S] [--table]
//
// Measures the time until every expected address is in the device table, the time of the
// scan round (start to judgement) with its passes, CPU time and peak memory, and the peak
// number of threads and file descriptors of the process. The network operations are the
// process's real ones, wrapped to count concurrent ARP requests and port scans and how long
// probes wait for an ARP slot, and the name lookups (peak running at once, made, named).
// With --after S, the peaks are sampled S seconds more after the last judgement (within the
// countdown, so no next round begins), for the work that outlives its round. With --table,
// the device table of the last snapshot is printed, one line per device with every field.
// With --until-named N, rounds follow each other until every device in the table has had a
// completed name lookup (one that gave a name, or gave none while its round still ran), at
// most N rounds; after each judgement the devices with a completed lookup are counted.
// With --task-limit N, the process runs as the unprivileged user nobody under a per-user task
// limit of N (threads count; root is exempt from it), keeping the raw-socket capability, so
// that the engine meets threads it cannot start. With --give-up S, the bench stops waiting for
// judgements S seconds after the start and reports what it has.
//
// It refuses to run unless the environment names the lab namespace it was started in
// (ZARVIK_BENCH_NS) and the process really is inside that namespace.
#include <dirent.h>
#include <grp.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/netinfo.h"
#include "engine/scanner.h"
#include "tests/support/phase_trace.h"
#include "oui/oui.h"
#include "platform/linux/netinfo.h"
#include "platform/linux/netops_linux.h"
#include "platform/linux/privileges.h"


namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double secondsSince(SteadyClock::time_point t0) {
  return std::chrono::duration<double>(SteadyClock::now() - t0).count();
}

// True when the process runs in the named network namespace of the lab.
bool inLabNamespace(const char* ns) {
  if (!ns || !*ns || std::strchr(ns, '/')) return false;
  struct stat own {}, lab {};
  if (::stat("/proc/self/ns/net", &own) != 0) return false;
  if (::stat((std::string("/run/netns/") + ns).c_str(), &lab) != 0) return false;
  return own.st_ino == lab.st_ino && own.st_dev == lab.st_dev;
}

// The real network operations, counted.
class CountingOps : public engine::NetOps {
 public:
  explicit CountingOps(engine::NetOps& real) : real_(real) {}

  base::Result<std::vector<uint8_t>> arpResolve(uint32_t target, uint32_t source) override {
    const auto t = SteadyClock::now();
    noteArpStart(target, t);
    raise(arpNow_, arpMax_);
    auto r = real_.arpResolve(target, source);
    --arpNow_;
    {
      std::lock_guard<std::mutex> lk(mu_);
      (r.ok() ? arpOkSec_ : failedArpSec_).push_back(secondsSince(t));
    }
    return r;
  }
  bool pingHost(uint32_t target, uint32_t source, std::chrono::milliseconds limit) override {
    {
      // The echo and the first ARP request of a probe start together, in either order.
      std::lock_guard<std::mutex> lk(mu_);
      const auto now = SteadyClock::now();
      auto& p = probes_[target];
      if (!(p.arps == 1 && now - p.start < 50ms)) p = Pair{now, 0};
    }
    const auto t = SteadyClock::now();
    bool ok = real_.pingHost(target, source, limit);
    if (ok) {
      std::lock_guard<std::mutex> lk(mu_);
      pingOkSec_.push_back(secondsSince(t));
    }
    return ok;
  }
  engine::PortScan scanPorts(const engine::Ctx& ctx, uint32_t ip, uint32_t source,
                             std::chrono::milliseconds limit) override {
    raise(scanNow_, scanMax_);
    const auto t = SteadyClock::now();
    auto r = real_.scanPorts(ctx, ip, source, limit);
    --scanNow_;
    std::lock_guard<std::mutex> lk(mu_);
    scanSec_.push_back(secondsSince(t));
    return r;
  }
  engine::NameResult lookupName(const engine::Ctx& ctx, uint32_t ip, uint32_t source) override {
    raise(lookupNow_, lookupMax_);
    ++lookups_;
    engine::NameResult r = real_.lookupName(ctx, ip, source);
    if (!r.Name.empty()) ++named_;
    // Completed: a name, or none without the round's end cutting the lookup short.
    if (!r.Name.empty() || !r.CutShort) {
      std::lock_guard<std::mutex> lk(mu_);
      if (!completed_.insert(ip).second) ++completedAgain_;
    } else {
      ++cutShort_;
    }
    --lookupNow_;
    return r;
  }
  std::vector<engine::ArpEntry> arpTable() override { return real_.arpTable(); }
  std::string hostName() override { return real_.hostName(); }
  std::string lookupVendor(const std::vector<uint8_t>& mac) override {
    return real_.lookupVendor(mac);
  }
  engine::FingerprintResult fingerprint(const engine::Ctx& ctx, const std::string& ip,
                                        const std::vector<int64_t>& ports,
                                        const std::string& vendor,
                                        const std::string& banner) override {
    return real_.fingerprint(ctx, ip, ports, vendor, banner);
  }

  int arpMax() const { return arpMax_; }
  int scanMax() const { return scanMax_; }
  int lookupMax() const { return lookupMax_; }
  int lookups() const { return lookups_; }
  int named() const { return named_; }
  int cutShort() const { return cutShort_; }
  // Devices with a completed lookup, and completed lookups of a device that had one already.
  size_t completed() {
    std::lock_guard<std::mutex> lk(mu_);
    return completed_.size();
  }
  int completedAgain() {
    std::lock_guard<std::mutex> lk(mu_);
    return completedAgain_;
  }
  // Seconds between a probe's echo request and its first ARP request: the wait for a slot.
  std::vector<double> slotWaits() {
    std::lock_guard<std::mutex> lk(mu_);
    return slotWait_;
  }
  std::vector<double> failedArps() {
    std::lock_guard<std::mutex> lk(mu_);
    return failedArpSec_;
  }
  // Durations of answered ARP requests and echoes and of every port scan.
  std::vector<double> answeredArps() {
    std::lock_guard<std::mutex> lk(mu_);
    return arpOkSec_;
  }
  std::vector<double> answeredPings() {
    std::lock_guard<std::mutex> lk(mu_);
    return pingOkSec_;
  }
  std::vector<double> portScans() {
    std::lock_guard<std::mutex> lk(mu_);
    return scanSec_;
  }

 private:
  static void raise(std::atomic<int>& now, std::atomic<int>& max) {
    int n = ++now;
    int m = max.load();
    while (n > m && !max.compare_exchange_weak(m, n)) {
    }
  }
  void noteArpStart(uint32_t target, SteadyClock::time_point t) {
    std::lock_guard<std::mutex> lk(mu_);
    auto it = probes_.find(target);
    // No echo of this probe yet (an entry older than any slot wait is a previous probe's; 4 s
    // is below the 5 s pause, so that a probe of the round before is never taken for this one).
    if (it == probes_.end() || t - it->second.start > 4s) {
      probes_[target] = Pair{t, 1};
      slotWait_.push_back(0);
      return;
    }
    // The first ARP request after the echo started waited for its slot; a repeat request
    // of the same probe (after an answered echo) is not counted.
    if (it->second.arps++ == 0)
      slotWait_.push_back(std::max(0.0, std::chrono::duration<double>(t - it->second.start).count()));
  }

  struct Pair {
    SteadyClock::time_point start;
    int arps = 0;
  };
  engine::NetOps& real_;
  std::atomic<int> arpNow_{0}, arpMax_{0}, scanNow_{0}, scanMax_{0};
  std::atomic<int> lookupNow_{0}, lookupMax_{0}, lookups_{0}, named_{0}, cutShort_{0};
  std::mutex mu_;
  std::set<uint32_t> completed_;
  int completedAgain_ = 0;
  std::map<uint32_t, Pair> probes_;
  std::vector<double> slotWait_;
  std::vector<double> failedArpSec_, arpOkSec_, pingOkSec_, scanSec_;
};

int threadsNow() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  return 0;
}

int fdsNow() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d)) ++n;
    ::closedir(d);
    n -= 3;  // ".", ".." and the directory's own descriptor
  }
  return n;
}

// User and system CPU seconds of the process so far.
std::pair<double, double> cpuSeconds() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  return {double(ru.ru_utime.tv_sec) + double(ru.ru_utime.tv_usec) / 1e6,
          double(ru.ru_stime.tv_sec) + double(ru.ru_stime.tv_usec) / 1e6};
}

long peakRssKb() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

std::string quantiles(std::vector<double> v) {
  if (v.empty()) return "-";
  std::sort(v.begin(), v.end());
  auto q = [&](double f) { return v[std::min(v.size() - 1, size_t(f * double(v.size())))]; };
  char buf[160];
  std::snprintf(buf, sizeof buf, "n=%zu median=%.3f p90=%.3f p99=%.3f max=%.3f", v.size(), q(0.5),
                q(0.9), q(0.99), v.back());
  return buf;
}

template <typename T>
std::string joined(const std::vector<T>& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out += ",";
    if constexpr (std::is_same_v<T, std::string>)
      out += v[i];
    else
      out += std::to_string(v[i]);
  }
  return out;
}

void printTable(const std::vector<engine::Device>& devices) {
  std::printf(
      "# IP | IPNum | MAC | Vendor | Hostname | Ports | Banner | Web | Type | Category | Title | "
      "Server | Detail | URL | Iface | Gateway | Self | Probing | Sources | FirstSeen | LastSeen "
      "| Status | SeenRound | statusRnd | missed | nameTried\n");
  for (const auto& d : devices)
    std::printf(
        "%s | %u | %s | %s | %s | %s | %s | %d | %s | %s | %s | %s | %s | %s | %s | %d | %d | %d "
        "| %s | %lld | %lld | %s | %lld | %lld | %lld | %d\n",
        d.IP.c_str(), d.IPNum, d.MAC.c_str(), d.Vendor.c_str(), d.Hostname.c_str(),
        joined(d.Ports).c_str(), d.Banner.c_str(), d.Web, d.Type.c_str(), d.Category.c_str(),
        d.Title.c_str(), d.Server.c_str(), d.Detail.c_str(), d.URL.c_str(), d.Iface.c_str(),
        d.Gateway, d.Self, d.Probing, joined(d.Sources).c_str(), (long long)d.FirstSeen,
        (long long)d.LastSeen, d.Status.c_str(), (long long)d.SeenRound,
        (long long)d.statusRnd, (long long)d.missed, d.nameTried);
}

// Runs the process from here on as the user nobody under a per-user task limit (root is not
// bound by one), keeping only the raw-socket capability that the neighbour probes use. Call it
// while the process has a single thread: the capability is kept by the calling thread alone,
// and every thread started later inherits it.
bool limitTasks(long limit) {
  if (threadsNow() != 1) return false;
  if (::prctl(PR_SET_KEEPCAPS, 1) != 0) return false;
  if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) return false;
  __user_cap_header_struct hdr{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct caps[2]{};
  caps[CAP_NET_RAW / 32].permitted = caps[CAP_NET_RAW / 32].effective = 1u << (CAP_NET_RAW % 32);
  if (::syscall(SYS_capset, &hdr, caps) != 0) return false;
  ::prctl(PR_SET_DUMPABLE, 1);  // keeps /proc/self readable for the sampler
  rlimit r{};
  if (::getrlimit(RLIMIT_NPROC, &r) != 0) return false;
  r.rlim_cur = rlim_t(limit);
  return ::setrlimit(RLIMIT_NPROC, &r) == 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: engine_bench --adapter IP [--expect FILE] [--rounds N] [--until-named N] "
               "[--after S] [--task-limit N] [--give-up S] [--table]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string adapterIp, expectFile;
  int rounds = 1, untilNamed = 0;
  long taskLimit = 0;
  double after = 0, giveUp = 0;
  bool table = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--adapter" && i + 1 < argc) adapterIp = argv[++i];
    else if (a == "--expect" && i + 1 < argc) expectFile = argv[++i];
    else if (a == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--until-named" && i + 1 < argc) untilNamed = std::max(1, std::atoi(argv[++i]));
    else if (a == "--after" && i + 1 < argc) after = std::clamp(std::atof(argv[++i]), 0.0, 4.5);
    else if (a == "--task-limit" && i + 1 < argc) taskLimit = std::max(1L, std::atol(argv[++i]));
    else if (a == "--give-up" && i + 1 < argc) giveUp = std::max(1.0, std::atof(argv[++i]));
    else if (a == "--table") table = true;
    else return usage();
  }
  if (adapterIp.empty()) return usage();
  const char* ns = std::getenv("ZARVIK_BENCH_NS");
  if (!inLabNamespace(ns)) {
    std::fprintf(stderr,
                 "engine_bench: runs only inside a lab namespace (start it with "
                 "bench/engine_bench.sh)\n");
    return 2;
  }

  std::set<uint32_t> expected;
  if (!expectFile.empty()) {
    std::ifstream in(expectFile);
    std::string line;
    while (std::getline(in, line))
      if (uint32_t ip = engine::ip2u(line)) expected.insert(ip);
  }

  auto list = plat::listInterfaces();
  if (!list.ok()) {
    std::fprintf(stderr, "engine_bench: %s\n", list.err.text.c_str());
    return 1;
  }
  std::vector<engine::Iface> adapters;
  for (const auto& f : list.value)
    if (f.IP == adapterIp) adapters.push_back(f);
  if (adapters.size() != 1) {
    std::fprintf(stderr, "engine_bench: no adapter address %s\n", adapterIp.c_str());
    return 1;
  }
  const long fdLimit = plat::raiseFileLimit();  // as the program does at start
  if (taskLimit > 0 && !limitTasks(taskLimit)) {
    std::fprintf(stderr, "engine_bench: cannot run as nobody under a task limit of %ld\n", taskLimit);
    return 1;
  }
  oui::Preload();

  CountingOps ops(engine::systemNetOps());
  auto scanner = engine::NewScanner(nullptr, ops, engine::systemClock());

  // Phase changes with their times; the round is judged when the countdown starts.
  std::mutex mu;
  std::condition_variable cv;
  int judged = 0;
  std::vector<std::pair<double, std::string>> phases;
  SteadyClock::time_point t0;
  engine::ScannerTestPeer::tracePhases(*scanner, [&](const std::string& text) {
    std::lock_guard<std::mutex> lk(mu);
    if (phases.empty() || phases.back().second != text) phases.emplace_back(secondsSince(t0), text);
    if (text == "Pause – nächste Runde in 5 s") {
      ++judged;
      cv.notify_all();
    }
  });

  // Sampler: peaks of threads and descriptors, the first time every expected address is
  // in the table, and the probes finished over time.
  std::atomic<bool> stop{false};
  std::atomic<int> maxThreads{0}, maxFds{0};
  std::atomic<double> allFoundAt{-1};
  std::atomic<size_t> foundNow{0};
  std::map<uint32_t, double> listedAt;  // expected address -> first time in the table (sampler only)
  std::vector<std::pair<double, int64_t>> doneCurve;
  const auto cpu0 = cpuSeconds();
  t0 = SteadyClock::now();
  std::thread sampler([&] {
    size_t tick = 0;
    while (!stop) {
      if (tick % 4 == 0) {  // every 20 ms
        maxThreads = std::max(maxThreads.load(), threadsNow());
        maxFds = std::max(maxFds.load(), fdsNow());
      }
      auto [devices, progress] = scanner->Snapshot();
      size_t found = 0;
      for (const auto& d : devices)
        if (expected.count(d.IPNum)) {
          ++found;
          listedAt.emplace(d.IPNum, secondsSince(t0));
        }
      foundNow = found;
      if (allFoundAt < 0 && found == expected.size() && !expected.empty())
        allFoundAt = secondsSince(t0);
      if (tick++ % 20 == 0) {  // every 100 ms
        std::lock_guard<std::mutex> lk(mu);
        doneCurve.emplace_back(secondsSince(t0), progress.Done);
      }
      std::this_thread::sleep_for(5ms);
    }
  });

  if (!scanner->Start(adapters)) {
    std::fprintf(stderr, "engine_bench: Start refused\n");
    stop = true;
    sampler.join();
    return 1;
  }
  // Name lookups after each judgement (with --until-named).
  struct Names {
    size_t devices = 0, completed = 0;
    int made = 0, cutShort = 0, named = 0;
  };
  std::vector<Names> names;
  std::vector<double> roundEnds;
  bool gaveUp = false;
  for (int r = 1; r <= (untilNamed > 0 ? untilNamed : rounds); ++r) {
    {
      std::unique_lock<std::mutex> lk(mu);
      auto isJudged = [&] { return judged >= r; };
      if (giveUp > 0) {
        const auto deadline = t0 + std::chrono::duration_cast<SteadyClock::duration>(
                                       std::chrono::duration<double>(giveUp));
        if (!cv.wait_until(lk, deadline, isJudged)) {
          gaveUp = true;
          break;
        }
      } else {
        cv.wait(lk, isJudged);
      }
      roundEnds.push_back(secondsSince(t0));
    }
    if (untilNamed > 0) {
      const size_t devices = scanner->Snapshot().first.size();
      names.push_back(Names{devices, ops.completed(), ops.lookups(), ops.cutShort(), ops.named()});
      if (names.back().completed >= devices) break;
    }
  }
  const auto cpu1 = cpuSeconds();
  const double cpuUser = cpu1.first - cpu0.first, cpuSys = cpu1.second - cpu0.second;
  auto [devices, progress] = scanner->Snapshot();
  if (after > 0) std::this_thread::sleep_for(std::chrono::duration<double>(after));
  scanner->Stop();
  stop = true;
  sampler.join();
  scanner.reset();

  std::printf("adapter=%s network=%s hosts=%lld fd_limit=%ld arp=%s\n", adapterIp.c_str(),
              adapters[0].Network.c_str(), (long long)adapters[0].Hosts, fdLimit, plat::arpMechanism());
  if (taskLimit > 0) std::printf("task_limit=%ld (user nobody)\n", taskLimit);
  if (gaveUp)
    std::printf("gave_up_s=%.0f: round %zu not judged by then\n", giveUp, roundEnds.size() + 1);
  std::printf("expected=%zu found=%zu all_found_s=%.3f\n", expected.size(), foundNow.load(),
              allFoundAt.load());
  if (!listedAt.empty()) {
    std::vector<std::pair<double, uint32_t>> order;
    for (const auto& [ip, t] : listedAt) order.emplace_back(t, ip);
    std::sort(order.begin(), order.end());
    auto at = [&](double f) { return order[std::min(order.size() - 1, size_t(f * double(order.size())))].first; };
    std::printf("listed_s: first=%.3f median=%.3f p90=%.3f last=%.3f; last three:", order.front().first,
                at(0.5), at(0.9), order.back().first);
    for (size_t i = order.size() >= 3 ? order.size() - 3 : 0; i < order.size(); ++i)
      std::printf(" %s@%.3f", engine::ipText(order[i].second).c_str(), order[i].first);
    std::printf("\n");
  }
  for (size_t r = 0; r < roundEnds.size(); ++r)
    std::printf("round%zu_judged_s=%.3f\n", r + 1, roundEnds[r] - (r ? roundEnds[r - 1] + 5 : 0));
  std::printf("cpu_s=%.3f cpu_user_s=%.3f cpu_sys_s=%.3f peak_rss_kb=%ld peak_threads=%d "
              "peak_fds=%d\n",
              cpuUser + cpuSys, cpuUser, cpuSys, peakRssKb(), maxThreads.load(), maxFds.load());
  std::printf("probes_total=%lld probes_done=%lld devices=%zu\n", (long long)progress.Total,
              (long long)progress.Done, devices.size());
  std::printf("peak_concurrent_arp=%d peak_concurrent_portscans=%d\n", ops.arpMax(), ops.scanMax());
  std::printf("name_lookups: peak_concurrent=%d made=%d named=%d (sampled %.1f s past the judgement)\n",
              ops.lookupMax(), ops.lookups(), ops.named(), after);
  std::printf("name_lookups: devices_completed=%zu cut_short=%d completed_again=%d\n",
              ops.completed(), ops.cutShort(), ops.completedAgain());
  for (size_t r = 0; r < names.size(); ++r)
    std::printf("round%zu_names: devices=%zu with_completed_lookup=%zu lookups_made=%d "
                "cut_short=%d named=%d (totals at the judgement)\n",
                r + 1, names[r].devices, names[r].completed, names[r].made, names[r].cutShort,
                names[r].named);
  std::printf("arp_slot_wait_s: %s\n", quantiles(ops.slotWaits()).c_str());
  std::printf("failed_arp_s: %s\n", quantiles(ops.failedArps()).c_str());
  std::printf("answered_arp_s: %s\n", quantiles(ops.answeredArps()).c_str());
  std::printf("answered_echo_s: %s\n", quantiles(ops.answeredPings()).c_str());
  std::printf("port_scan_s: %s\n", quantiles(ops.portScans()).c_str());
  std::printf("phases (s since start):\n");
  for (const auto& [t, text] : phases) std::printf("  %8.3f  %s\n", t, text.c_str());
  // The pace of the main pass: probes finished per second between its first hand-out and
  // its end (the start of the second pass or of the closing step).
  double mainStart = -1, mainEnd = -1;
  for (const auto& [t, text] : phases) {
    if (mainStart < 0 && text == "Bekannte Geräte werden geprüft …") mainStart = t;
    if (mainEnd < 0 && (text == "Nachscan der nahen Bereiche …" ||
                        text == "Geräteerkennung wird abgeschlossen …"))
      mainEnd = t;
  }
  int64_t mainDone = 0;
  double mainDoneAt = 0;
  for (const auto& [t, n] : doneCurve)
    if (t <= mainEnd) mainDone = n, mainDoneAt = t;
  if (mainStart >= 0 && mainDoneAt > mainStart)
    std::printf("main_pass_s=%.3f main_pass_rate_per_s=%.1f\n", mainEnd - mainStart,
                double(mainDone) / (mainDoneAt - mainStart));
  std::printf("probes done over time (s:done):");
  double next = 0;
  for (const auto& [t, n] : doneCurve)
    if (t >= next) {
      std::printf(" %.0f:%lld", t, (long long)n);
      next = t + (secondsSince(t0) > 60 ? 30 : 1);
    }
  std::printf("\n");
  if (table) printTable(devices);
  return 0;
}

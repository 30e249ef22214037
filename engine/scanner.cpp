#include "engine/scanner.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <system_error>
#include <thread>

#include "base/text.h"
#include "engine/banner.h"
#include "engine/classify.h"
#include "engine/netinfo.h"
#include "engine/sync.h"

namespace engine {
namespace {

const char* const kGatewayType = "Gateway / Router";

int hexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Colon-separated hexadecimal bytes ("aa:bb:..."), as the adapter list writes them.
std::optional<std::vector<uint8_t>> parseMac(const std::string& s) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < s.size()) {
    int hi = hexVal(s[i]);
    if (hi < 0) return std::nullopt;
    int v = hi;
    ++i;
    if (i < s.size() && s[i] != ':') {
      int lo = hexVal(s[i]);
      if (lo < 0) return std::nullopt;
      v = hi * 16 + lo;
      ++i;
    }
    out.push_back(uint8_t(v));
    if (i < s.size()) {
      if (s[i] != ':') return std::nullopt;
      ++i;
      if (i == s.size()) return std::nullopt;
    }
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Starts fn on a thread of its own; when the system refuses one more thread, runs fn on
// the calling thread instead and returns an empty handle.
std::thread spawnOrRun(const std::function<void()>& fn) {
  try {
    return std::thread(fn);
  } catch (const std::system_error&) {
    fn();
    return std::thread();
  }
}

// Adds a worker to a pool; false when the system refuses one more thread.
bool addWorker(std::vector<std::thread>& pool, const std::function<void()>& fn) {
  try {
    pool.emplace_back(fn);
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void addSource(Device& d, const std::string& s) {
  if (std::find(d.Sources.begin(), d.Sources.end(), s) == d.Sources.end()) d.Sources.push_back(s);
}

bool equalInts(const std::vector<int64_t>& a, const std::vector<int64_t>& b) { return a == b; }

// Device texts come from other machines (host names, banners, page titles, headers,
// certificate names, and type texts built from them) and from names set outside the program
// (adapter names) in any character set; what the table holds is well-formed UTF-8, each byte
// that does not start a well-formed sequence read as one U+FFFD, and free of control
// characters (U+0000-U+001F, U+007F), each of which becomes one blank: a NUL or an escape
// sequence reaches neither the list, the details nor a spreadsheet reading the export.
void keepTextClean(std::string& s) {
  if (!base::validUtf8(s)) s = base::encodeUtf8(base::decodeUtf8(s));
  base::blankControls(s);
}

void keepTextsValid(Device& d) {
  for (std::string* s : {&d.IP, &d.MAC, &d.Vendor, &d.Hostname, &d.Banner, &d.Type, &d.Category,
                         &d.Title, &d.Server, &d.Detail, &d.URL, &d.Iface, &d.Status})
    keepTextClean(*s);
  for (std::string& s : d.Sources) keepTextClean(s);
}

}  // namespace

Semaphore& arpSlots() {
  static Semaphore slots(kArpSlots);
  return slots;
}

// ---------------------------------------------------------------------------------------
// Construction, run control and the device table.

Scanner::Scanner(ChangeFunc onChangeFn, NetOps& netOps, Clock& clk)
    : onChange(std::move(onChangeFn)),
      onEvent([](const std::string&) {}),
      phase("Bereit"),
      net(netOps),
      clock(clk) {}

std::unique_ptr<Scanner> NewScanner(Scanner::ChangeFunc onChange, NetOps& net, Clock& clock) {
  return std::make_unique<Scanner>(std::move(onChange), net, clock);
}

Scanner::~Scanner() {
  Stop();
  std::unique_lock<std::mutex> lk(tasksMu);
  tasksCv.wait(lk, [&] { return tasks == 0; });
}

bool Scanner::go(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lk(tasksMu);
    ++tasks;
  }
  auto finished = [this] {
    std::lock_guard<std::mutex> lk(tasksMu);
    --tasks;
    tasksCv.notify_all();
  };
  try {
    std::thread([fn, finished]() mutable {
      fn();
      fn = nullptr;  // release what the task holds before the scanner may go away
      finished();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    finished();
    return false;
  }
}

bool Scanner::Start(std::vector<Iface> adapters) {
  Ctx ctxOfRun;
  {
    std::lock_guard<std::mutex> lk(mu);
    if (running) return false;
    auto [ctx, cancelFn] = Context::withCancel(Context::background());
    ctxOfRun = ctx;
    cancel = cancelFn;
    runCtx = ctx;
    running = true;
    devices.clear();
    namesRetry.clear();
    startedAt = clock.steadyNow();
    round = 0;
    pausing = false;
    progress = Progress{};
    progress.Running = true;
    progress.Phase = "Starte …";
    progress.ETA = -1;
  }
  done = 0;
  total = 0;
  pendingFP = 0;
  notify();
  if (!go([this, ctxOfRun, adapters = std::move(adapters)]() mutable { run(ctxOfRun, std::move(adapters)); })) {
    // No thread for the run: the scanner stays idle.
    {
      std::lock_guard<std::mutex> lk(mu);
      running = false;
      cancel = nullptr;
      runCtx = nullptr;
      progress.Running = false;
      progress.Cancelled = true;
      progress.ETA = 0;
      progress.Phase = "Gestoppt";
    }
    setPhase("Gestoppt");
    notify();
    return false;
  }
  return true;
}

void Scanner::Stop() {
  CancelFunc c;
  {
    std::lock_guard<std::mutex> lk(mu);
    c = cancel;
  }
  if (c) c();
}

std::pair<std::vector<Device>, Progress> Scanner::Snapshot() {
  std::lock_guard<std::mutex> lk(mu);
  std::vector<Device> out;
  out.reserve(devices.size());
  for (const auto& [ip, rec] : devices) out.push_back(*rec);  // the map is ordered by address
  return {std::move(out), progress};
}

void Scanner::SetEventHandler(EventFunc handler) {
  std::lock_guard<std::mutex> lk(mu);
  onEvent = std::move(handler);
}

void Scanner::emit(const std::string& event) {
  EventFunc fn;
  {
    std::lock_guard<std::mutex> lk(mu);
    fn = onEvent;
  }
  if (fn) fn(event);
}

void Scanner::notify() {
  if (onChange) onChange();
}

void Scanner::setPhase(const std::string& text) {
  {
    std::lock_guard<std::mutex> lk(phaseMu);
    phase = text;
  }
  if (phaseTrace) phaseTrace(text);
}

std::string Scanner::currentPhase() const {
  std::lock_guard<std::mutex> lk(phaseMu);
  return phase;
}

std::shared_ptr<Device> Scanner::upsert(uint32_t ip, const Iface& adapter, const Merge& merge) {
  const char* event = nullptr;
  std::shared_ptr<Device> rec;
  {
    std::lock_guard<std::mutex> lk(mu);
    auto it = devices.find(ip);
    if (it == devices.end()) {
      rec = std::make_shared<Device>();
      Device& d = *rec;
      d.IP = ipText(ip);
      d.IPNum = ip;
      d.Iface = adapter.Name;
      d.FirstSeen = clock.unixMs();
      d.Gateway = d.IP == adapter.Gateway;
      d.Self = ip == adapter.ip4;
      if (d.Self) {
        d.Hostname = net.hostName();
        d.Type = "Dieser PC";
        d.Category = "self";
      }
      if (d.Gateway) {
        d.Type = kGatewayType;
        d.Category = "router";
      }
      devices.emplace(ip, rec);
      d.statusRnd = round;
      if (d.Self) {
        d.Status = "online";
      } else {
        d.Status = "new";
        event = "new";
      }
    } else {
      rec = it->second;
      if (rec->Status == "offline") {
        rec->Status = "back";
        rec->statusRnd = round;
        event = "back";
      }
    }
    Device& d = *rec;
    d.SeenRound = round;
    d.LastSeen = std::max(clock.unixMs(), d.FirstSeen);
    d.missed = 0;
    if (merge) merge(d);
    keepTextsValid(d);
  }
  if (event) emit(event);
  notify();
  return rec;
}

void Scanner::update(uint32_t ip, const Merge& change) {
  {
    std::lock_guard<std::mutex> lk(mu);
    auto it = devices.find(ip);
    if (it == devices.end()) return;
    change(*it->second);
    keepTextsValid(*it->second);
  }
  notify();
}

void Scanner::finishRound(int64_t r) {
  int gone = 0;
  bool notCounted = false;
  {
    std::lock_guard<std::mutex> lk(mu);
    bool gatewayKnown = false, gatewayAnswered = false;
    int64_t known = 0, seen = 0;
    for (const auto& [ip, rec] : devices) {
      const Device& d = *rec;
      if (d.Gateway) {
        gatewayKnown = true;
        // With several gateways (several adapters) one answering gateway is enough: the
        // outcome must not depend on the order of the table.
        if (d.SeenRound == r) gatewayAnswered = true;
      }
      if (d.Self || d.Status == "offline") continue;
      ++known;
      if (d.SeenRound == r) ++seen;
    }
    const bool lost = known >= 5 && double(known - seen) >= 0.8 * double(known);
    if (gatewayKnown)
      notCounted = !gatewayAnswered && (seen == 0 || lost);
    else
      notCounted = lost || (known >= 2 && seen == 0);
    suspect = notCounted;
    if (!notCounted) {
      for (auto& [ip, rec] : devices) {
        Device& d = *rec;
        if (d.SeenRound == r) {
          if ((d.Status == "new" || d.Status == "back") && d.statusRnd < r) d.Status = "online";
          continue;
        }
        if (d.Self || d.Status == "offline") continue;
        d.missed += 1;
        if (d.missed >= 2) {
          d.Status = "offline";
          ++gone;
        }
      }
    }
  }
  if (notCounted) {
    setPhase("Netz nicht erreichbar – Runde nicht gewertet");
    notify();
    return;
  }
  for (int i = 0; i < gone; ++i) emit("offline");
  notify();
}

// ---------------------------------------------------------------------------------------
// The probe of one address and its follow-up work.

void Scanner::probeHost(const Ctx& ctx, uint32_t ip, const Iface& adapter,
                        const Enqueue& enqueue) {
  if (ctx->done()) return;
  const uint32_t parsed = ip2u(adapter.IP);
  const uint32_t source = parsed != 0 ? parsed : adapter.ip4;
  const bool isSelf = ip == adapter.ip4;

  std::optional<std::vector<uint8_t>> mac;
  bool echo = false;
  std::thread arpTask, pingTask;
  if (!isSelf) {
    arpTask = spawnOrRun([&] {
      if (!arpSlots().acquire(ctx)) return;
      auto r = net.arpResolve(ip, source);
      if (r.ok() && r.value.size() == 6) mac = r.value;
      arpSlots().release();
    });
    pingTask = spawnOrRun([&] { echo = net.pingHost(ip, source, kPingLimit); });
  }
  PortScan scan = net.scanPorts(ctx, ip, source, kFirstScanLimit);
  if (arpTask.joinable()) arpTask.join();
  if (pingTask.joinable()) pingTask.join();

  if (!mac && echo && !ctx->done()) {
    auto r = net.arpResolve(ip, source);  // the repeat request takes no slot
    if (r.ok() && r.value.size() == 6) mac = r.value;
  }
  const bool alive = mac.has_value() || echo;
  if (alive && scan.ports.empty() && !ctx->done()) scan = net.scanPorts(ctx, ip, source, kSecondScanLimit);
  if (!alive && scan.ports.empty() && !isSelf) return;
  if (isSelf && !adapter.MAC.empty()) {
    if (auto own = parseMac(adapter.MAC)) mac = *own;
  }

  bool wantName = false, wantFingerprint = false;
  nameJob name{ctx, ctx, ip, source, nullptr};
  auto mergeProbe = [&](Device& d) {
    if (mac) {
      d.MAC = macText(*mac);
      d.Vendor = net.lookupVendor(*mac);
      if (!isSelf) addSource(d, "ARP");
    }
    if (echo) addSource(d, "Ping");
    if (!scan.ports.empty() && !equalInts(scan.ports, d.Ports)) {
      d.Ports = scan.ports;
      d.Banner = formatBanners(scan.banners);
      d.Web = hasWebPort(d.Ports);
      addSource(d, "TCP");
      if (d.Web) {
        d.Probing = true;
        wantFingerprint = true;
      } else if (!d.Self && !d.Gateway) {
        auto [type, category] = classifyBanner(d.Banner, d.Vendor);
        d.Type = type;
        d.Category = category;
      }
    }
    // One lookup at a time per device, until one has completed (resolveName). The lookup
    // starts under the round's context; one made again after the round's end cut short an
    // earlier one runs under the run's context (so does one that has to wait for a worker).
    if (!d.nameTried && namesPending.insert(&d).second) {
      wantName = true;
      if (runCtx) name.runCtx = runCtx;
      if (namesRetry.count(&d)) name.ctx = name.runCtx;
    }
  };
  std::shared_ptr<Device> rec = upsert(ip, adapter, mergeProbe);
  if (wantName) {
    name.rec = rec;
    queueName(std::move(name));
  }
  if (wantFingerprint) enqueue(rec);
}

void Scanner::queueName(nameJob j) {
  bool start = false;
  {
    std::lock_guard<std::mutex> lk(namesMu);
    if (nameWorkers < kNameWorkers) {
      ++nameWorkers;
      start = true;
    } else {
      // Every worker counted runs or is being started. A lookup that waits is no longer bound
      // to its round: it runs when a worker is free, the pause between rounds included.
      j.ctx = j.runCtx;
      nameQueue.push_back(j);
    }
  }
  if (!start) return;
  if (go([this, j] {
        resolveName(j);
        nameWorker();
      }))
    return;
  // The system refused one more thread: this probe makes its own lookup, and only that one,
  // so that its worker goes back to probing. Jobs are queued only while the count is at its
  // bound; should this failed start be the last one counted while jobs wait (every other
  // start failed as well), no worker would ever take them, so this thread serves them.
  bool serve;
  {
    std::lock_guard<std::mutex> lk(namesMu);
    serve = nameWorkers == 1 && !nameQueue.empty();
    if (!serve) --nameWorkers;
  }
  resolveName(j);
  if (serve) nameWorker();
}

void Scanner::nameWorker() {
  for (;;) {
    nameJob j;
    {
      // A worker leaves only with the queue empty, under the same lock that queueName adds
      // under: a queued job always has a worker that will take it.
      std::lock_guard<std::mutex> lk(namesMu);
      if (nameQueue.empty()) {
        --nameWorkers;
        return;
      }
      j = std::move(nameQueue.front());
      nameQueue.pop_front();
    }
    resolveName(j);
  }
}

void Scanner::resolveName(const nameJob& j) {
  // A lookup whose context has ended (its round's, or the run's once stopped) is not made:
  // its reverse-DNS step would end at once, and no NetBIOS query follows an ended context.
  NameResult res;
  if (j.ctx->done())
    res.CutShort = true;
  else
    res = net.lookupName(j.ctx, j.ip, j.source);
  // The lookup has completed when it gave a name, or gave none without the end of its context
  // cutting it short (a NetBIOS query, once sent, runs to its own deadline). One that was not
  // made or was cut short says nothing about the device: the next probe the device answers
  // asks for another, which runs under the run's context.
  const bool completed = !res.Name.empty() || !res.CutShort;
  bool stored = false;
  {
    std::lock_guard<std::mutex> lk(mu);
    namesPending.erase(j.rec.get());
    // The name belongs to the record the lookup was made for, and only while that is in the
    // table: after a new start, the address may belong to another device.
    auto it = devices.find(j.ip);
    const bool current = it != devices.end() && it->second == j.rec;
    if (completed) {
      j.rec->nameTried = true;
      namesRetry.erase(j.rec.get());
    } else if (current) {
      namesRetry.insert(j.rec.get());
    }
    if (current && !res.Name.empty()) {
      Device& d = *j.rec;
      if (d.Hostname.empty()) d.Hostname = res.Name;
      keepTextsValid(d);
      stored = true;
    }
  }
  if (stored) notify();
}

void Scanner::fingerprintDevice(const Ctx& ctx, const std::shared_ptr<Device>& rec) {
  std::vector<int64_t> ports;
  std::string ip, vendor, banner;
  uint32_t ipNum;
  {
    std::lock_guard<std::mutex> lk(mu);
    ports = rec->Ports;
    ip = rec->IP;
    vendor = rec->Vendor;
    banner = rec->Banner;
    ipNum = rec->IPNum;
  }
  // A fingerprint whose requests the round's cancellation cut short (or that was still
  // queued when the round was cancelled) would report "no answer", which says nothing about
  // the device: only the pending mark goes. One that finished before the cancellation stands.
  auto clearProbing = [](Device& d) { d.Probing = false; };
  if (ctx->done()) {
    update(ipNum, clearProbing);
    return;
  }
  FingerprintResult res = net.fingerprint(ctx, ip, ports, vendor, banner);
  if (res.CutShort) {
    update(ipNum, clearProbing);
    return;
  }
  update(ipNum, [&](Device& d) {
    d.Probing = false;
    d.Title = res.Title;
    d.Server = res.Server;
    d.Detail = res.Detail;
    d.URL = res.URL;
    if (!res.Type.empty() && !d.Self) {
      if (d.Gateway && res.Category == "web") {
        d.Type = kGatewayType;
      } else {
        d.Type = res.Type;
        d.Category = res.Category;
      }
    }
  });
}

// ---------------------------------------------------------------------------------------
// The run and its scan rounds.

void Scanner::run(Ctx ctx, std::vector<Iface> adapters) {
  auto [stopCtx, stopProgress] = Context::withCancel(Context::background());
  // Without a thread for it the run goes on without progress ticks.
  std::vector<std::thread> progressTask;
  addWorker(progressTask, [this, stop = stopCtx] { progressLoop(stop); });

  for (int64_t r = 1;; ++r) {
    if (ctx->done()) break;
    auto [roundCtx, cancelRound] = Context::withCancel(ctx);
    {
      std::lock_guard<std::mutex> lk(mu);
      round = r;
      pausing = false;
      startedAt = clock.steadyNow();
    }
    done = 0;
    total = 0;
    scanRound(roundCtx, adapters);
    cancelRound();
    if (ctx->done()) break;
    finishRound(r);
    {
      std::lock_guard<std::mutex> lk(mu);
      pausing = true;
    }
    bool stopped = false;
    for (int s = kPauseSteps; s >= 1; --s) {
      {
        std::lock_guard<std::mutex> lk(mu);
        pauseLeft = s;
      }
      setPhase("Pause – nächste Runde in " + std::to_string(s) + " s");
      notify();
      if (clock.waitFor(ctx, std::chrono::seconds(1))) {
        stopped = true;
        break;
      }
    }
    if (stopped) break;
  }

  stopProgress();
  for (auto& t : progressTask) t.join();
  setPhase("Gestoppt");
  const int64_t t = total.load(), d = done.load();
  {
    // The final record and the end of the run are published together, so a Start that
    // follows can never have its first record replaced by this run's last one.
    std::lock_guard<std::mutex> lk(mu);
    pausing = false;
    Progress p = computeProgressLocked(t, d);
    p.Running = false;
    p.Cancelled = true;
    p.ETA = 0;
    progress = p;
    running = false;
    cancel = nullptr;
    runCtx = nullptr;
  }
  notify();
}

void Scanner::scanRound(const Ctx& ctx, const std::vector<Iface>& adapters) {
  BoundedQueue<std::shared_ptr<Device>> queue(kFingerprintQueue);
  std::vector<std::thread> fpWorkers;
  fpWorkers.reserve(kFingerprintWorkers);
  for (int i = 0; i < kFingerprintWorkers; ++i)
    if (!addWorker(fpWorkers, [this, &queue, &ctx] {
          while (auto rec = queue.pop(nullptr)) {
            fingerprintDevice(ctx, *rec);
            --pendingFP;
          }
        }))
      break;
  Enqueue enqueueFingerprint = [this, &queue, &ctx, inlineFP = fpWorkers.empty()](
                                   const std::shared_ptr<Device>& rec) {
    ++pendingFP;
    if (inlineFP) {  // no worker could be started: the probe does it itself
      fingerprintDevice(ctx, rec);
      --pendingFP;
      return;
    }
    queue.push(nullptr, rec);  // waits for room; the workers drain the queue meanwhile
  };

  setPhase("ARP-Cache wird gelesen …");
  const scanPlan plan = buildPlan(adapters, net.arpTable());
  total = int64_t(plan.jobs.size());

  const size_t tier1 = size_t(plan.tier1), tier2 = size_t(plan.tier2);
  runJobs(ctx, plan.jobs, kMainWorkers, enqueueFingerprint, [&](size_t i) -> std::string {
    if (i < tier1) return "Bekannte Geräte werden geprüft …";
    if (i < tier2) return "Nahe Adressbereiche werden gescannt …";
    return "Restliches Subnetz wird gescannt …";
  });

  if (!ctx->done()) {
    std::vector<job> again;
    {
      std::lock_guard<std::mutex> lk(mu);
      for (size_t i = tier1; i < tier2 && i < plan.jobs.size(); ++i) {
        auto it = devices.find(plan.jobs[i].ip);
        if (it == devices.end() || it->second->SeenRound != round) again.push_back(plan.jobs[i]);
      }
    }
    if (!again.empty()) {
      total += int64_t(again.size());
      runJobs(ctx, again, kNearWorkers, enqueueFingerprint,
              [](size_t) -> std::string { return "Nachscan der nahen Bereiche …"; });
    }
  }

  if (!ctx->done()) {
    for (const ArpEntry& row : net.arpTable()) {
      update(ip2u(row.IP), [&](Device& d) {
        if (!d.MAC.empty()) return;
        std::vector<uint8_t> bytes(row.MAC.begin(), row.MAC.end());
        d.MAC = macText(bytes);
        d.Vendor = net.lookupVendor(bytes);
      });
    }
    if (!ctx->done()) setPhase("Geräteerkennung wird abgeschlossen …");
  }

  queue.close();
  for (auto& w : fpWorkers) w.join();
}

void Scanner::runJobs(const Ctx& ctx, const std::vector<job>& jobs, int n, const Enqueue& enqueue,
                      const std::function<std::string(size_t)>& phaseOf) {
  Handover<job> queue;
  // Never more workers than jobs: the extra ones would only wait for the close.
  const size_t count = std::min(size_t(n), jobs.size());
  std::vector<std::thread> workers;
  workers.reserve(count);
  auto worker = [&] {
    while (auto j = queue.take(nullptr)) {
      probeHost(ctx, j->ip, *j->ifc, enqueue);
      ++done;
    }
  };
  // Workers are started one per job handed out, until there are `count` of them: the first
  // probes begin at once instead of after a whole pool has been started (starting hundreds
  // of threads takes a noticeable while), and from then on each job still waits for a free
  // worker. As many workers as the system gives; without any, the probes run here.
  bool refused = false;
  std::optional<std::string> last;
  for (size_t i = 0; i < jobs.size(); ++i) {
    std::string text = phaseOf(i);
    if (!last || *last != text) {
      setPhase(text);
      last = std::move(text);
    }
    if (!refused && workers.size() < count && !addWorker(workers, worker)) refused = true;
    if (workers.empty()) {  // no worker could be started: probe here, one by one
      if (ctx->done()) break;
      probeHost(ctx, jobs[i].ip, *jobs[i].ifc, enqueue);
      ++done;
      continue;
    }
    if (!queue.put(ctx, jobs[i])) break;
  }
  queue.close();
  for (auto& w : workers) w.join();
}

// ---------------------------------------------------------------------------------------
// Progress.

Progress Scanner::computeProgress() {
  const int64_t t = total.load(), d = done.load();
  std::lock_guard<std::mutex> lk(mu);
  return computeProgressLocked(t, d);
}

Progress Scanner::computeProgressLocked(int64_t t, int64_t d) {
  Progress p;
  p.Running = true;
  p.ETA = -1;
  p.Rate = 0;
  p.Total = t;
  p.Done = d;
  p.Elapsed = std::chrono::duration<double>(clock.steadyNow() - startedAt).count();
  p.Phase = currentPhase();
  p.Fingerpr = pendingFP.load();
  p.Round = round;
  p.Pausing = pausing;
  p.PauseLeft = pauseLeft;
  if (t > 0) p.Percent = double(d) / double(t) * 100.0;
  for (const auto& [ip, rec] : devices) {
    const Device& dev = *rec;
    if (dev.Status == "offline") {
      ++p.Offline;
      continue;
    }
    if (dev.Status == "new" || dev.Status == "back") ++p.New;
    ++p.Online;
    ++p.Alive;
    if (dev.Web) ++p.Web;
    if (hasRemotePort(dev.Ports)) ++p.Remote;
  }
  return p;
}

void applyRate(std::deque<sample>& window, Progress& p, Clock::TimePoint t) {
  if (!window.empty() && window.back().n > p.Done) window.clear();
  window.push_back(sample{t, p.Done});
  while (window.size() > 2 && window.back().t - window.front().t > kRateWindow) window.pop_front();
  if (window.size() >= 2) {
    const double dt = std::chrono::duration<double>(window.back().t - window.front().t).count();
    if (dt > 0) p.Rate = double(window.back().n - window.front().n) / dt;
  }
  if (p.Rate > 0 && p.Elapsed > kMinElapsedForETA) p.ETA = double(p.Total - p.Done) / p.Rate;
  if ((p.Done >= p.Total && p.Total > 0) || p.Pausing) p.ETA = 0;
}

void Scanner::progressLoop(Ctx stop) {
  std::deque<sample> window;
  Clock::TimePoint next = clock.steadyNow() + kTick;
  for (;;) {
    if (clock.waitFor(stop, next - clock.steadyNow())) break;
    if (stop->done()) break;
    const Clock::TimePoint t = clock.steadyNow();
    if (t < next) continue;  // woke early; wait for the rest of the interval
    next += kTick;
    if (next <= t) next = t + kTick;  // ticks that could not be delivered are dropped
    Progress p = computeProgress();
    applyRate(window, p, t);
    {
      std::lock_guard<std::mutex> lk(mu);
      progress = p;
    }
    notify();
  }
}

}  // namespace engine

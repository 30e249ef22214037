#pragma once
// The scanner: the device table with its status rules, the scan run with its repeated
// scan rounds and worker pools, the per-address probe and the progress record.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/clock.h"
#include "engine/context.h"
#include "engine/netops.h"
#include "engine/plan.h"
#include "engine/types.h"

namespace engine {

class Semaphore;

// Worker counts, limits and timing of a scan run.
inline constexpr int kMainWorkers = 256;
inline constexpr int kNearWorkers = 48;
inline constexpr int kFingerprintWorkers = 24;
inline constexpr size_t kFingerprintQueue = 4096;
inline constexpr int kArpSlots = 128;
// Name lookups running at once in one scanner; more wait in a queue, in the order the
// devices were found. The lookup of a device that answers no name query takes 1.2 s (the
// NetBIOS deadline; 3.2 s when the DNS server is silent too) and holds a few descriptors, so
// 128 workers get through a whole /24 of such devices in 2.4 s (6.4 s), about the length of
// a round there, while a network on which every address answers costs 128 lookup threads
// instead of one per address.
inline constexpr int kNameWorkers = 128;
inline constexpr std::chrono::milliseconds kPingLimit{1200};
inline constexpr std::chrono::milliseconds kFirstScanLimit{1500};
inline constexpr std::chrono::milliseconds kSecondScanLimit{2500};
inline constexpr int kPauseSteps = 5;
inline constexpr std::chrono::milliseconds kTick{300};
inline constexpr std::chrono::seconds kRateWindow{8};
inline constexpr double kMinElapsedForETA = 2.0;

// One point of the progress rate window: tick time and Done at that tick.
struct sample {
  Clock::TimePoint t;
  int64_t n = 0;
};

// Adds Rate and ETA to a freshly computed record p at tick time t, keeping the window
// (oldest sample first) across ticks.
void applyRate(std::deque<sample>& window, Progress& p, Clock::TimePoint t);

// The process-wide bound on concurrent first ARP requests.
Semaphore& arpSlots();

class Scanner {
 public:
  using ChangeFunc = std::function<void()>;
  using EventFunc = std::function<void(const std::string&)>;
  using Merge = std::function<void(Device&)>;
  using Enqueue = std::function<void(const std::shared_ptr<Device>&)>;

  Scanner(ChangeFunc onChange, NetOps& net, Clock& clock);
  // Stops an active run and waits for every task the scanner started.
  ~Scanner();
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  // Starts a run over the given adapter addresses; false while a run is active or ending.
  bool Start(std::vector<Iface> adapters);
  // Asks the active run to end; returns at once.
  void Stop();
  // Copies of all devices in ascending address order and of the last published record.
  std::pair<std::vector<Device>, Progress> Snapshot();
  void SetEventHandler(EventFunc handler);

 private:
  friend struct ScannerTestPeer;

  void emit(const std::string& event);
  void notify();
  void setPhase(const std::string& text);
  std::string currentPhase() const;
  std::shared_ptr<Device> upsert(uint32_t ip, const Iface& adapter, const Merge& merge);
  void update(uint32_t ip, const Merge& change);
  void finishRound(int64_t r);

  // One name lookup of one device. It runs under `ctx`: the scan round's context when it
  // starts at its probe, the run's context (`runCtx`) when it waited for a worker or is made
  // again after one that its round's end cut short.
  struct nameJob {
    Ctx ctx;
    Ctx runCtx;
    uint32_t ip = 0;
    uint32_t source = 0;
    std::shared_ptr<Device> rec;  // the record whose lookup this is
  };

  void probeHost(const Ctx& ctx, uint32_t ip, const Iface& adapter, const Enqueue& enqueue);
  // Makes the lookup unless its context has ended, settles whether the device needs another,
  // and stores the name in the record the lookup was made for while that is still in the table.
  void resolveName(const nameJob& j);
  // Hands a name lookup to a new lookup worker while fewer than kNameWorkers run, and queues it
  // for the running ones otherwise (it then runs under the run's context). Without a thread for
  // a new worker, makes the lookup here.
  void queueName(nameJob j);
  // Serves the lookup queue until it is empty.
  void nameWorker();
  void fingerprintDevice(const Ctx& ctx, const std::shared_ptr<Device>& rec);

  void run(Ctx ctx, std::vector<Iface> adapters);
  void scanRound(const Ctx& ctx, const std::vector<Iface>& adapters);
  void runJobs(const Ctx& ctx, const std::vector<job>& jobs, int n, const Enqueue& enqueue,
               const std::function<std::string(size_t)>& phaseOf);

  Progress computeProgress();
  Progress computeProgressLocked(int64_t total, int64_t done);
  void progressLoop(Ctx stop);

  // Runs fn on a thread of its own that the destructor waits for; false (and fn not run)
  // when the system refuses the thread.
  bool go(std::function<void()> fn);

  // Fields of the engine object.
  const ChangeFunc onChange;
  EventFunc onEvent;
  std::mutex mu;
  std::map<uint32_t, std::shared_ptr<Device>> devices;
  CancelFunc cancel;
  // The context of the active run, which `cancel` ends; none between runs.
  Ctx runCtx;
  bool running = false;
  Progress progress;
  Clock::TimePoint startedAt{};
  int64_t round = 0;
  bool pausing = false;
  int64_t pauseLeft = 0;
  bool suspect = false;
  std::atomic<int64_t> done{0};
  std::atomic<int64_t> total{0};
  std::atomic<int64_t> pendingFP{0};
  // The phase text, replaced as a whole under a small lock of its own (never `mu`; when
  // both are held, `mu` was taken first).
  mutable std::mutex phaseMu;
  std::string phase;

  // What the scanner runs on.
  NetOps& net;
  Clock& clock;

  // Lets tests observe every phase text as it is set (never set by the program).
  std::function<void(const std::string&)> phaseTrace;

  // Records (of this run or an earlier one) whose name lookup is queued or running; under
  // `mu`. A device gets a new lookup only while it has none here and `nameTried` is clear.
  std::set<const Device*> namesPending;
  // Devices of this run whose lookup its round's end cut short, or that was not made: their
  // next lookup runs under the run's context, so the end of a round cannot cut it short again.
  // Under `mu`; holds only records in `devices`, and a new run starts it empty.
  std::set<const Device*> namesRetry;

  // Name lookups waiting for a worker, and the number of workers serving them (counting those
  // being started).
  std::mutex namesMu;
  std::deque<nameJob> nameQueue;
  int nameWorkers = 0;

  // Threads started with go() that have not finished yet.
  std::mutex tasksMu;
  std::condition_variable tasksCv;
  int tasks = 0;
};

// Makes the scanner; nothing runs until Start.
std::unique_ptr<Scanner> NewScanner(Scanner::ChangeFunc onChange, NetOps& net, Clock& clock);
// The scanner on the process's real network operations and clock.
inline std::unique_ptr<Scanner> NewScanner(Scanner::ChangeFunc onChange) {
  return NewScanner(std::move(onChange), systemNetOps(), systemClock());
}

}  // namespace engine

// The web probe on a computer with thousands of interfaces whose links change all the time
// (a host of many containers or tunnels): a fetch whose redirect and connection are judged
// keeps its time limit and still reaches the LAN host it is sent to. Runs in the live web tests'
// private namespace (private_netns.cpp); the other LAN host sits in a namespace of its own.
#include <gtest/gtest.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/netlink.h"
#include "engine/fingerprint.h"
#include "platform/linux/hostjudge.h"
#include "tests/web/netlink_request.h"
#include "tests/web/peers.h"

namespace engine {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The groups of the test's many interfaces and of the flood's links: all links of a group go
// with one request, where links deleted one by one wait for the kernel's grace period each.
constexpr uint32_t kManyGroup = 7701;
constexpr uint32_t kFloodGroup = 7702;

// A kind of link that needs nothing but the kernel and carries no traffic: dummy, or ifb
// where the kernel has no dummy links; "" when it has neither.
std::string linkKind() {
  for (const char* kind : {"dummy", "ifb"}) {
    if (webtest::runQuiet({"ip", "link", "add", "zflkind", "type", kind})) {
      webtest::runQuiet({"ip", "link", "del", "zflkind"});
      return kind;
    }
  }
  return "";
}

// `count` links of `kind` (down, group kManyGroup), each with an IPv4 address of its own in
// 10.77.0.0/16; made by one run of `ip -batch`, deleted together at the end of the scope.
class ManyInterfaces {
 public:
  ManyInterfaces() = default;
  ManyInterfaces(const ManyInterfaces&) = delete;
  ManyInterfaces& operator=(const ManyInterfaces&) = delete;
  ~ManyInterfaces() {
    if (made_) webtest::runQuiet({"ip", "link", "del", "group", std::to_string(kManyGroup)});
  }
  bool make(const std::string& kind, int count, const std::string& batchFile) {
    std::string batch;
    for (int i = 0; i < count; ++i) {
      const std::string name = "zfl" + std::to_string(i);
      batch += "link add " + name + " group " + std::to_string(kManyGroup) + " type " + kind + "\n";
      batch += "addr add 10.77." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1) +
               "/32 dev " + name + "\n";
    }
    webtest::writeFile(batchFile, batch);
    made_ = true;  // some may have been made when the batch fails half-way
    return webtest::runQuiet({"ip", "-batch", batchFile});
  }

 private:
  bool made_ = false;
};

// Links of `kind` added one at a time, `every` apart, until stopped: each addition bumps the
// kernel's sequence of the device list, which interrupts every link and address dump running
// across it. Every 16th change deletes the links made so far in one request instead. Each
// request waits for the kernel's acknowledgement; the first error stops the flood and is kept
// as its text. The pace is kept without catching up: a change that comes late moves the ones
// after it. The flood pauses from a cut-off on until the cut-off is moved: a fetch that outlasts
// its bound then ends once the links stand still, and the test fails without waiting for it
// any longer. Stop deletes the flood's links.
class LinkFlood {
 public:
  LinkFlood(const std::string& kind, std::chrono::microseconds every) : kind_(kind), every_(every) {
    fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd_ < 0) {
      fail(std::string("netlink socket: ") + std::strerror(errno));
      return;
    }
    alive_ = true;
    thread_ = std::thread([this] {
      auto next = Clock::now();
      while (!stop_) {
        if (const auto now = Clock::now(); now >= Clock::time_point(Clock::duration(cutOff_))) {
          std::this_thread::sleep_for(every_);
          paused_ += (Clock::now() - now).count();
          next = Clock::now();
          continue;
        }
        std::string err;
        const long k = changes_ % 16;
        const int code = k == 15 ? deleteAll(err) : add("zflood" + std::to_string(k), err);
        if (code != 0) {
          fail(err);
          break;
        }
        ++changes_;
        next += every_;
        const auto now = Clock::now();
        if (next < now) next = now;
        std::this_thread::sleep_until(next);
      }
      alive_ = false;
    });
  }
  LinkFlood(const LinkFlood&) = delete;
  LinkFlood& operator=(const LinkFlood&) = delete;
  ~LinkFlood() { stop(); }

  // Flooding: started, and neither stopped nor ended by an error.
  bool alive() const { return alive_; }
  long changes() const { return changes_; }
  // The time the flood has paused at its cut-off so far.
  Clock::duration paused() const { return Clock::duration(paused_); }
  // Pauses the flood from `at` on (until moved again).
  void pauseAt(Clock::time_point at) { cutOff_ = at.time_since_epoch().count(); }
  // The first error of the flood or of deleting its links at the stop; "" when none.
  std::string error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ < 0) return;
    std::string err;
    const int code = deleteAll(err);
    if (code != 0 && code != ENODEV) fail(err);  // ENODEV: none were left
    close(fd_);
    fd_ = -1;
  }

 private:
  void fail(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_.empty()) error_ = text;
  }
  int add(const std::string& name, std::string& err) {
    std::vector<char> attrs;
    base::nl::addAttr(attrs, IFLA_IFNAME, name.c_str(), name.size() + 1);
    base::nl::addAttr(attrs, IFLA_GROUP, &kFloodGroup, sizeof kFloodGroup);
    std::vector<char> info;
    base::nl::addAttr(info, IFLA_INFO_KIND, kind_.c_str(), kind_.size());
    base::nl::addAttr(attrs, IFLA_LINKINFO, info.data(), info.size());
    return request(RTM_NEWLINK, NLM_F_CREATE | NLM_F_EXCL, attrs, "adding " + name, err);
  }
  int deleteAll(std::string& err) {
    std::vector<char> attrs;
    base::nl::addAttr(attrs, IFLA_GROUP, &kFloodGroup, sizeof kFloodGroup);
    return request(RTM_DELLINK, 0, attrs, "deleting the flood's links", err);
  }
  // One link request, acknowledged (see webtest::netlinkRequest).
  int request(uint16_t type, uint16_t flags, const std::vector<char>& attrs,
              const std::string& what, std::string& err) {
    ifinfomsg link{};
    link.ifi_family = AF_UNSPEC;
    return webtest::netlinkRequest(fd_, ++seq_, type, flags, &link, sizeof link, attrs, what,
                                   err);
  }

  std::string kind_;
  std::chrono::microseconds every_;
  int fd_ = -1;
  uint32_t seq_ = 0;
  std::atomic<bool> stop_{false}, alive_{false};
  std::atomic<long> changes_{0};
  std::atomic<Clock::rep> cutOff_{Clock::time_point::max().time_since_epoch().count()}, paused_{0};
  mutable std::mutex mutex_;
  std::string error_;
  std::thread thread_;
};

// The bounds under the flood, measured on the sanitizer build on 2 busy cores. While the own
// addresses were read by getifaddrs for every fetch, before its time limit was set, whose
// dumps start again on every interruption, a fetch under the flood took 34 s, 34 s and 87 s
// (3 runs): the time grows without limit with the dump's length and the rate of changes.
// - kFirst, the first fetch of the process: it reads the process's lists of interfaces and
//   addresses, each a dump that the kernel makes anew until one runs without a change across
//   it, for no longer than the fetch's limit of 8 s. Measured: 0.27 to 2.5 s in 6 runs; a
//   slow run may take up to that limit (and then refuses). The bound lies halfway on a log
//   scale between the 2.5 s and the fault's 34 s, just past the limit.
// - kBound, every later fetch and the fingerprint: the lists are kept by the kernel's
//   announcements, and no dump is read again. Measured: at most 44 ms in 66 fetches of those
//   runs, and 189 ms with other tests running beside; the bound lies halfway on a log scale
//   between 200 ms and the fault's 34 s.
constexpr std::chrono::milliseconds kFirst = 9200ms;
constexpr std::chrono::milliseconds kBound = 2600ms;

long long msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A device on an address of this computer (192.0.2.51 on lo) whose page redirects to another
// LAN host: the redirect's target is checked against this computer's own addresses and the
// connection to the LAN host is judged, among 4,000 interfaces while a link is added about
// every 10 ms. The first fetch ends within kFirst: at the LAN host, or, where the process's
// lists could not be read whole within its limit, with the redirect not followed or its
// connection refused (nothing of this computer is taken as outside it). Each of 10 more
// fetches, and a whole fingerprint, ends within kBound and reaches the LAN host: no refusal
// because the kernel's lists changed while they were kept.
TEST(FloodLive, FetchesKeepTheirTimeWhileLinksChange) {
  if (geteuid() != 0) GTEST_SKIP() << "live web tests need root to make links and bind port 80";
  webtest::TempDir dir;
  const std::string kind = linkKind();
  ASSERT_NE(kind, "") << "the kernel makes neither dummy nor ifb links";
  const auto madeFrom = Clock::now();
  ManyInterfaces many;
  ASSERT_TRUE(many.make(kind, 4000, dir.file("links.batch")))
      << "ip -batch could not make the links";
  std::printf("4000 %s links with an address each made in %lld ms\n", kind.c_str(),
              msSince(madeFrom));

  webtest::OtherHosts lan;
  webtest::runQuiet({"ip", "addr", "add", "192.0.2.51/32", "dev", "lo"});
  ASSERT_TRUE(lan.start("198.51.100.1/24", {"198.51.100.2/24"}));
  const auto peer = [&dir](const std::string& ip, const std::string& routes,
                           const webtest::OtherHosts* other) {
    const std::string routesFile = dir.file(ip + ".json");
    webtest::writeFile(routesFile, routes);
    std::vector<std::string> argv = {webtest::python(), webtest::srcDir() + "/webpeer.py",
                                     "--bind", ip, "--port", "80", "--routes", routesFile};
    if (other) argv = other->inside(argv);
    auto c = std::make_unique<webtest::Child>();
    EXPECT_TRUE(c->startListening(argv, ip, 80)) << "peer did not start on " << ip;
    return c;
  };
  auto device = peer("192.0.2.51", R"({"/": {"status": 302, "headers": [["Location",
                     "http://198.51.100.2/"]], "body": "<title>Moved</title>"}})", nullptr);
  auto lanHost = peer("198.51.100.2", R"({"*": {"body": "<title>LAN Host</title>"}})", &lan);

  LinkFlood flood(kind, 10ms);
  const auto floodFrom = Clock::now();
  ASSERT_TRUE(flood.alive()) << flood.error();
  webClient client = engine::newClient();
  client.judge = &plat::hostJudge();
  const Ctx ctx = Context::withCancel(Context::background()).first;
  std::string times;
  {
    const auto start = Clock::now();
    flood.pauseAt(start + kFirst);
    const fetchResult f = fetch(ctx, client, "http://192.0.2.51/");
    const long long ms = msSince(start);
    const std::string outcome = !f.ok()                               ? f.error
                                : f.info.url == "http://192.0.2.51/" ? "redirect not followed"
                                                                      : f.info.title;
    times = "first " + std::to_string(ms) + " ms (" + outcome + ")";
    EXPECT_TRUE(outcome == "LAN Host" || outcome == "redirect not followed" ||
                outcome == "connection refused: the kernel could not say where its other end is")
        << outcome;
    ASSERT_LT(ms, kFirst.count()) << times << " (the flood paused at the bound)";
  }
  bool slow = false;
  for (int i = 1; i <= 10 && !slow; ++i) {
    const auto start = Clock::now();
    flood.pauseAt(start + kBound);
    const fetchResult f = fetch(ctx, client, "http://192.0.2.51/");
    const long long ms = msSince(start);
    times += ", " + std::to_string(ms) + " ms";
    EXPECT_TRUE(f.ok()) << "fetch " << i << ": " << f.error;
    EXPECT_EQ(f.info.url, "http://198.51.100.2/") << "fetch " << i << " not followed";
    EXPECT_EQ(f.info.title, "LAN Host") << "fetch " << i;
    slow = ms >= kBound.count();  // one slow fetch shows the fault; more would only take time
  }
  EXPECT_FALSE(slow) << "fetches: " << times << " (the flood paused at the bound)";
  if (!slow) {
    const auto start = Clock::now();
    flood.pauseAt(start + kBound);
    const FingerprintResult r = Fingerprint(ctx, "192.0.2.51", {80}, "", "", plat::hostJudge());
    const long long ms = msSince(start);
    times += "; fingerprint: " + std::to_string(ms) + " ms";
    EXPECT_EQ(r.URL, "http://198.51.100.2/");
    EXPECT_EQ(r.Title, "LAN Host");
    EXPECT_LT(ms, kBound.count()) << "the flood paused at the bound";
  }
  const auto flooding = Clock::now() - floodFrom - flood.paused();
  const long long floodMs = std::chrono::duration_cast<std::chrono::milliseconds>(flooding).count();
  const long changes = flood.changes();
  const bool floodedThroughout = flood.alive();
  flood.stop();
  std::printf("fetches: %s; %ld link changes in %lld ms of flooding\n", times.c_str(), changes,
              floodMs);
  EXPECT_TRUE(floodedThroughout) << flood.error();
  EXPECT_EQ(flood.error(), "");
  // The flood kept at least half its pace of 100 changes a second.
  EXPECT_GE(changes * 1000, 50 * floodMs) << changes << " link changes in " << floodMs << " ms";
}

}  // namespace
}  // namespace engine

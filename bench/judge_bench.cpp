// Cost of the web probe's judgement of this computer, in a network namespace of the
// benchmark's own that holds many interfaces and sockets, as a container host does. What it
// times:
//
//   --measure peer   one judgement by itself: plat::hostJudge().peer() on one open connection
//                    to a LAN host, repeated (--judgements N, after 20 to warm up); the time
//                    per judgement (median, mean, 90th percentile) and the first, cold one
//                    (which also reads the interface list).
//   --measure peer-announced
//                    the same, with a change of link announced before each judgement that
//                    changes no interface (the alias of the LAN link set again), outside the
//                    time taken: the judgement's handling of the announcements.
//   --measure route  the other question of a fetch by itself, the route of the LAN host's
//                    address (plat::hostJudge().route(), asked before connecting), likewise.
//   --measure fetch  fetches of the LAN host whose every connection is judged (as the hop of a
//                    redirect from a device to another host is); the time per fetch (median,
//                    mean, 90th percentile), and the questions to the judge and the time spent
//                    in them per fetch (mean). --judge none puts a judge that answers
//                    "elsewhere" without asking anything in the platform's place: the fetch
//                    without the judgement's cost. --judge both makes --fetches pairs of a
//                    judged and an unjudged fetch, in this order in every other pair, and
//                    gives the difference within a pair.
//
//   judge_bench [--measure fetch|peer|peer-announced|route] [--fetches N] [--judgements N]
//               [--interfaces N] [--sockets N] [--judge kernel|none|both]
//               [--allocator default|kept]
//
// --allocator kept has the C library keep the memory freed and serve blocks of up to 32 MiB
// from it (M_MMAP_THRESHOLD, M_TRIM_THRESHOLD), as in a process that has freed large blocks
// before; default leaves glibc's thresholds as a process starts them (blocks from 128 KiB up
// mapped, and memory returned, until freed blocks move the thresholds). Which of the two holds
// changes the time of a judgement and of a fetch by more than the judgement's own work, so
// every figure names it.
//
// --interfaces counts every interface of the namespace (loopback and the LAN link among them;
// the others are dummy devices, or IFB devices where the kernel has no dummy driver, all
// down). Needs root: it makes its network namespaces itself (this computer, and the LAN host
// behind a veth pair with documentation addresses) and sends nothing outside them.
// bench/judge_bench.sh runs two builds of it by turns.
#include <arpa/inet.h>
#include <linux/rtnetlink.h>
#include <malloc.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/fingerprint.h"
#include "platform/linux/hostjudge.h"

namespace {

using Clock = std::chrono::steady_clock;

bool run(const std::string& cmd) {
  return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0;
}

double usSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

sockaddr_in lanHost() {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(80);
  inet_pton(AF_INET, "198.51.100.52", &a.sin_addr);
  return a;
}

// The LAN host: answers every request on 198.51.100.52:80 with a small page, one connection
// after the other, until the benchmark ends. A connection that sends no request is held open.
[[noreturn]] void serve() {
  int l = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(l, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const sockaddr_in a = lanHost();
  for (int i = 0; bind(l, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 && i < 500; ++i)
    usleep(10000);
  listen(l, 64);
  const std::string page =
      "HTTP/1.1 200 OK\r\nServer: Bench\r\nContent-Type: text/html\r\nContent-Length: 29\r\n"
      "Connection: close\r\n\r\n<title>LAN Host</title>hello";
  for (;;) {
    int c = accept(l, nullptr, nullptr);
    if (c < 0) continue;
    std::string req;
    char buf[4096];
    while (req.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) break;
      req.append(buf, static_cast<size_t>(n));
    }
    (void)!write(c, page.data(), page.size());
    shutdown(c, SHUT_WR);
    while (read(c, buf, sizeof buf) > 0) {
    }
    close(c);
  }
}

struct Elsewhere final : engine::HostJudge {
  engine::RouteKind route(const engine::Ctx&, Deadline, int, const unsigned char*) const override {
    return engine::RouteKind::Elsewhere;
  }
  engine::RouteKind peer(const engine::Ctx&, Deadline, int) const override {
    return engine::RouteKind::Elsewhere;
  }
};

// A judge's questions, counted and timed.
struct Timed final : engine::HostJudge {
  explicit Timed(const engine::HostJudge& j) : inner(j) {}
  engine::RouteKind route(const engine::Ctx& ctx, Deadline deadline, int family,
                          const unsigned char* address) const override {
    const auto t0 = Clock::now();
    const engine::RouteKind k = inner.route(ctx, deadline, family, address);
    us += usSince(t0);
    ++routes;
    return k;
  }
  engine::RouteKind peer(const engine::Ctx& ctx, Deadline deadline, int fd) const override {
    const auto t0 = Clock::now();
    const engine::RouteKind k = inner.peer(ctx, deadline, fd);
    us += usSince(t0);
    ++peers;
    return k;
  }
  const engine::HostJudge& inner;
  mutable int routes = 0, peers = 0;
  mutable double us = 0;
};

struct Stats {
  double median = 0, mean = 0, p90 = 0;
};

Stats statsOf(std::vector<double> us) {
  Stats s;
  if (us.empty()) return s;
  std::sort(us.begin(), us.end());
  double sum = 0;
  for (double t : us) sum += t;
  s.median = us[us.size() / 2];
  s.mean = sum / static_cast<double>(us.size());
  s.p90 = us[us.size() * 9 / 10];
  return s;
}

// The interfaces of this network namespace, counted.
int interfaceCount() {
  struct if_nameindex* all = if_nameindex();
  if (!all) return -1;
  int n = 0;
  while (all[n].if_index != 0) ++n;
  if_freenameindex(all);
  return n;
}

// Waits up to 3 s until interface `name` runs: the kernel announces its carrier a moment after
// it is set up, and an announcement during the measure would have the judge read the list of
// interfaces again.
bool awaitRunning(const char* name) {
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  bool running = false;
  for (int i = 0; s >= 0 && !running && i < 300; ++i) {
    ifreq r{};
    std::strncpy(r.ifr_name, name, IFNAMSIZ - 1);
    running = ioctl(s, SIOCGIFFLAGS, &r) == 0 && (r.ifr_flags & IFF_RUNNING);
    if (!running) usleep(10000);
  }
  if (s >= 0) close(s);
  return running;
}

// A socket that receives the kernel's announcements of links from now on (-1: none made).
int linkWatch() {
  const int s = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  sockaddr_nl group{};
  group.nl_family = AF_NETLINK;
  group.nl_groups = RTMGRP_LINK;
  if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&group), sizeof group) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// The announcements `watch` received, counted (-1: unknown).
int announcements(int watch) {
  if (watch < 0) return -1;
  int n = 0;
  char buf[8192];
  for (;;) {
    const ssize_t got = recv(watch, buf, sizeof buf, MSG_DONTWAIT);
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? n : -1;
    int left = static_cast<int>(got);
    for (auto* m = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(m, left); m = NLMSG_NEXT(m, left))
      ++n;
  }
}

// Has the kernel announce a change of link that changes nothing: the alias of interface
// `ifindex` (which is up) set again to "lan", on the rtnetlink socket `nl`, the kernel's
// acknowledgement awaited. False when it could not.
bool announce(int nl, int ifindex) {
  struct {
    nlmsghdr h;
    ifinfomsg i;
    char attrs[64];
  } req{};
  static const char alias[] = "lan";
  req.h.nlmsg_len = NLMSG_LENGTH(sizeof req.i);
  req.h.nlmsg_type = RTM_NEWLINK;
  req.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
  req.i.ifi_family = AF_UNSPEC;
  req.i.ifi_index = ifindex;
  auto* a = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&req) + req.h.nlmsg_len);
  a->rta_type = IFLA_IFALIAS;
  a->rta_len = static_cast<unsigned short>(RTA_LENGTH(sizeof alias - 1));
  std::memcpy(RTA_DATA(a), alias, sizeof alias - 1);
  req.h.nlmsg_len = NLMSG_ALIGN(req.h.nlmsg_len) + RTA_ALIGN(a->rta_len);
  if (send(nl, &req, req.h.nlmsg_len, 0) < 0) return false;
  char buf[4096];
  const ssize_t got = recv(nl, buf, sizeof buf, 0);
  const auto* m = reinterpret_cast<const nlmsghdr*>(buf);
  return got >= static_cast<ssize_t>(NLMSG_LENGTH(sizeof(nlmsgerr))) &&
         m->nlmsg_type == NLMSG_ERROR &&
         static_cast<const nlmsgerr*>(NLMSG_DATA(m))->error == 0;
}

// The interfaces besides loopback and the LAN link, made at once; their kind in `kind`.
bool addInterfaces(int count, std::string& kind) {
  if (count <= 0) return true;
  for (const char* k : {"dummy", "ifb"}) {
    std::string batch;
    for (int i = 0; i < count; ++i)
      batch += "link add zjd" + std::to_string(i) + " type " + k + "\n";
    FILE* b = popen("ip -batch - >/dev/null 2>&1", "w");
    if (!b) return false;
    const bool written = std::fputs(batch.c_str(), b) >= 0;
    if (pclose(b) == 0 && written) {
      kind = k;
      return true;
    }
    run("ip link del zjd0");  // the first one, if that is all that was made
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  int fetches = 500, judgements = 1000, interfaces = 100, sockets = 2000;
  std::string judgeName = "kernel", measure = "fetch", allocator = "default";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i], v = argv[i + 1];
    if (k == "--fetches") fetches = std::atoi(v.c_str());
    else if (k == "--judgements") judgements = std::atoi(v.c_str());
    else if (k == "--interfaces") interfaces = std::atoi(v.c_str());
    else if (k == "--sockets") sockets = std::atoi(v.c_str());
    else if (k == "--judge") judgeName = v;
    else if (k == "--measure") measure = v;
    else if (k == "--allocator") allocator = v;
    else {
      std::fprintf(stderr, "unknown option %s\n", k.c_str());
      return 2;
    }
  }
  const bool known = measure == "fetch" || measure == "peer" || measure == "peer-announced" ||
                     measure == "route";
  if ((argc - 1) % 2 != 0 || !known ||
      (judgeName != "kernel" && judgeName != "none" && judgeName != "both") ||
      (allocator != "default" && allocator != "kept") || interfaces < 2 || fetches < 1 ||
      judgements < 1 || sockets < 0) {
    std::fprintf(stderr, "usage: judge_bench [--measure fetch|peer|peer-announced|route] "
                         "[--fetches N] "
                         "[--judgements N] [--interfaces N>=2] [--sockets N] "
                         "[--judge kernel|none|both] [--allocator default|kept]\n");
    return 2;
  }
  if (allocator == "kept" && (mallopt(M_MMAP_THRESHOLD, 32 << 20) != 1 ||
                              mallopt(M_TRIM_THRESHOLD, 256 << 20) != 1)) {
    std::fprintf(stderr, "judge_bench: the allocator's thresholds could not be set\n");
    return 1;
  }
  if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) {
    std::fprintf(stderr, "judge_bench needs root: it makes network namespaces of its own\n");
    return 2;
  }
  run("ip link set lo up");
  int ready[2];
  if (pipe(ready) != 0) return 1;
  const pid_t parent = getpid();
  const pid_t host = fork();
  if (host == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent || unshare(CLONE_NEWNET) != 0) _exit(1);
    (void)!write(ready[1], "x", 1);
    serve();
  }
  char x;
  if (read(ready[0], &x, 1) != 1) return 1;
  const std::string ns = "nsenter -t " + std::to_string(host) + " -n ";
  bool ok = run("ip link add zjb0 type veth peer name zjb1 netns " + std::to_string(host)) &&
            run("ip addr add 198.51.100.1/24 dev zjb0") && run("ip link set zjb0 up") &&
            run(ns + "ip link set lo up") && run(ns + "ip addr add 198.51.100.52/24 dev zjb1") &&
            run(ns + "ip link set zjb1 up");
  std::string kind = "none";
  ok = ok && addInterfaces(interfaces - 2, kind);  // loopback and the LAN link are two
  // Sockets: connected pairs on the loopback interface.
  rlimit lim{static_cast<rlim_t>(sockets + 256), static_cast<rlim_t>(sockets + 256)};
  setrlimit(RLIMIT_NOFILE, &lim);
  int l = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in la{};
  la.sin_family = AF_INET;
  la.sin_port = htons(8080);
  inet_pton(AF_INET, "127.0.0.1", &la.sin_addr);
  ok = ok && bind(l, reinterpret_cast<sockaddr*>(&la), sizeof la) == 0 && listen(l, 4096) == 0;
  for (int i = 0; ok && i < sockets / 2; ++i) {
    int c = socket(AF_INET, SOCK_STREAM, 0);
    ok = connect(c, reinterpret_cast<sockaddr*>(&la), sizeof la) == 0 &&
         accept(l, nullptr, nullptr) >= 0;
  }
  ok = ok && awaitRunning("zjb0");
  const int listed = interfaceCount();
  if (!ok || listed != interfaces) {
    std::fprintf(stderr, "judge_bench: the namespace could not be set up (%d interfaces)\n",
                 listed);
    kill(host, SIGKILL);
    return 1;
  }
  const int watch = linkWatch();
  const engine::Ctx ctx = engine::Context::background();
  int status = 0;

  if (measure != "fetch") {
    const sockaddr_in a = lanHost();
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
      std::fprintf(stderr, "judge_bench: no connection to the LAN host\n");
      kill(host, SIGKILL);
      return 1;
    }
    const engine::HostJudge& judge = plat::hostJudge();
    const bool peer = measure != "route", announced = measure == "peer-announced";
    const int rt = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    const int lan = static_cast<int>(if_nametoindex("zjb0"));
    int unannounced = 0, heard = 0;  // announcements that failed, and those heard
    int answers[3] = {0, 0, 0};  // Local, Elsewhere, Unknown
    std::vector<double> us;
    us.reserve(static_cast<size_t>(judgements));
    double first = 0;
    for (int i = 0; i < judgements + 21; ++i) {
      if (announced && !announce(rt, lan)) ++unannounced;
      const auto t0 = Clock::now();
      const auto deadline = t0 + std::chrono::seconds(5);
      const engine::RouteKind k =
          peer ? judge.peer(ctx, deadline, fd)
               : judge.route(ctx, deadline, AF_INET,
                             reinterpret_cast<const unsigned char*>(&a.sin_addr));
      const double t = usSince(t0);
      const int n = announcements(watch);  // read away as they come: none is lost
      heard = heard < 0 || n < 0 ? -1 : heard + n;
      if (i == 0) first = t;
      if (i < 21) continue;  // the first peer() reads the interfaces, the next ones warm up
      us.push_back(t);
      ++answers[k == engine::RouteKind::Local ? 0 : k == engine::RouteKind::Elsewhere ? 1 : 2];
    }
    const Stats s = statsOf(us);
    std::printf("%s, %d interfaces (%s), %d sockets, allocator %s: %zu judgements "
                "(%d elsewhere, %d local, %d unknown), %d link announcements; first %.1f us; "
                "per judgement median %.1f us, mean %.1f us, p90 %.1f us\n",
                measure.c_str(), interfaces, kind.c_str(), sockets, allocator.c_str(), us.size(),
                answers[1], answers[0], answers[2], heard, first, s.median, s.mean, s.p90);
    if (unannounced) std::fprintf(stderr, "%d announcements failed\n", unannounced);
    status = answers[1] == static_cast<int>(us.size()) && !unannounced ? 0 : 1;
    close(rt);
    close(fd);
  } else {
    static const Elsewhere elsewhere;
    Timed kernel(plat::hostJudge()), none(elsewhere);
    engine::webClient client = engine::newClient();
    client.device = "192.0.2.1";  // another host: every connection to the LAN host is judged
    int failed = 0;
    // One fetch with `judge`, its time in `us`; false when it failed.
    auto fetchWith = [&](Timed& judge, double& us) {
      client.judge = &judge;
      const auto t0 = Clock::now();
      engine::fetchResult r = engine::fetch(ctx, client, "http://198.51.100.52/");
      us = usSince(t0);
      if (r.ok() && r.info.title == "LAN Host") return true;
      if (++failed == 1) std::fprintf(stderr, "fetch failed: %s\n", r.error.c_str());
      return false;
    };
    // --judge both: a judged and an unjudged fetch in each of `fetches` pairs, the judged one
    // first in every other pair.
    const bool both = judgeName == "both";
    std::vector<double> judged, unjudged, diff;
    for (int i = 0; i < fetches + 20; ++i) {
      if (i == 20) kernel.routes = kernel.peers = none.routes = none.peers = 0;
      if (i == 20) kernel.us = none.us = 0;  // the first ones warm up
      double tk = 0, tn = 0;
      bool ok;
      if (!both) ok = judgeName == "none" ? fetchWith(none, tn) : fetchWith(kernel, tk);
      else if (i % 2 == 0) ok = fetchWith(kernel, tk) && fetchWith(none, tn);
      else ok = fetchWith(none, tn) && fetchWith(kernel, tk);
      if (!ok || i < 20) continue;
      if (both || judgeName == "kernel") judged.push_back(tk);
      if (both || judgeName == "none") unjudged.push_back(tn);
      if (both) diff.push_back(tk - tn);
    }
    const Timed& asked = judgeName == "none" ? none : kernel;
    const double n = static_cast<double>(fetches);
    std::printf("fetch, judge %s, %d interfaces (%s), %d sockets, allocator %s: ",
                judgeName.c_str(), interfaces, kind.c_str(), sockets, allocator.c_str());
    std::printf("%d %s, %d failed, %d link announcements; in the judge per %s %.2f routes, "
                "%.2f peers, %.1f us; ",
                fetches, both ? "pairs" : "fetches", failed, announcements(watch),
                both ? "judged fetch" : "fetch", asked.routes / n, asked.peers / n,
                asked.us / n);
    const Stats s = statsOf(both ? diff : judgeName == "none" ? unjudged : judged);
    std::printf("%s median %.0f us, mean %.0f us, p90 %.0f us", both ? "judged minus unjudged "
                "per pair" : "per fetch", s.median, s.mean, s.p90);
    if (both)
      std::printf("; per fetch judged median %.0f us, unjudged median %.0f us",
                  statsOf(judged).median, statsOf(unjudged).median);
    std::printf("\n");
    status = failed || (judged.empty() && unjudged.empty()) ? 1 : 0;
  }
  kill(host, SIGKILL);
  waitpid(host, nullptr, 0);
  return status;
}

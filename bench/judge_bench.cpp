// Cost of the web probe's judgement of this computer: fetches of a LAN host whose every
// connection is judged (as the hop of a redirect from a device to another host is), in a
// network namespace of the benchmark's own that holds many interfaces and sockets, as a
// container host does. Reports the time per fetch (median, mean, 90th percentile).
//
//   judge_bench [--fetches N] [--interfaces N] [--sockets N] [--judge kernel|none]
//
// --judge kernel asks the platform's judge (the program's), none a judge that answers
// "elsewhere" without asking anything (the fetch without the judgement's cost). Needs root:
// it makes its network namespaces itself (this computer, and the LAN host behind a veth pair
// with documentation addresses) and sends nothing outside them. bench/judge_bench.sh runs two
// builds of it by turns.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/fingerprint.h"
#include "platform/linux/hostjudge.h"

namespace {

bool run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// The LAN host: answers every request on 198.51.100.52:80 with a small page, one connection
// after the other, until the benchmark ends.
[[noreturn]] void serve() {
  int l = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(l, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(80);
  inet_pton(AF_INET, "198.51.100.52", &a.sin_addr);
  for (int i = 0; bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && i < 500; ++i) usleep(10000);
  listen(l, 64);
  const std::string page = "HTTP/1.1 200 OK\r\nServer: Bench\r\nContent-Type: text/html\r\nContent-Length: 29\r\n"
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
  engine::RouteKind peer(const engine::Ctx&, Deadline, int) const override { return engine::RouteKind::Elsewhere; }
};

}  // namespace

int main(int argc, char** argv) {
  int fetches = 500, interfaces = 100, sockets = 2000;
  std::string judgeName = "kernel";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i], v = argv[i + 1];
    if (k == "--fetches") fetches = std::atoi(v.c_str());
    else if (k == "--interfaces") interfaces = std::atoi(v.c_str());
    else if (k == "--sockets") sockets = std::atoi(v.c_str());
    else if (k == "--judge") judgeName = v;
    else {
      std::fprintf(stderr, "unknown option %s\n", k.c_str());
      return 2;
    }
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
  // The other interfaces, in pairs (lo and the LAN link are three).
  std::string batch;
  for (int i = 0; 3 + 2 * i + 1 < interfaces + 1; ++i)
    batch += "link add zjx" + std::to_string(i) + " type veth peer name zjy" + std::to_string(i) + "\n";
  FILE* b = popen("ip -batch - >/dev/null 2>&1", "w");
  ok = ok && b && std::fputs(batch.c_str(), b) >= 0;
  ok = b && pclose(b) == 0 && ok;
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
    ok = connect(c, reinterpret_cast<sockaddr*>(&la), sizeof la) == 0 && accept(l, nullptr, nullptr) >= 0;
  }
  if (!ok) {
    std::fprintf(stderr, "judge_bench: the namespace could not be set up\n");
    return 1;
  }

  static const Elsewhere elsewhere;
  engine::webClient client = engine::newClient();
  client.device = "192.0.2.1";  // another host: every connection to the LAN host is judged
  client.judge = judgeName == "none" ? static_cast<const engine::HostJudge*>(&elsewhere) : &plat::hostJudge();
  const engine::Ctx ctx = engine::Context::background();
  std::vector<double> us;
  int failed = 0;
  for (int i = 0; i < fetches + 20; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    engine::fetchResult r = engine::fetch(ctx, client, "http://198.51.100.52/");
    const double t = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    if (!r.ok() || r.info.title != "LAN Host") {
      if (++failed == 1) std::fprintf(stderr, "fetch failed: %s\n", r.error.c_str());
      continue;
    }
    if (i >= 20) us.push_back(t);  // the first ones warm up
  }
  kill(host, SIGKILL);
  waitpid(host, nullptr, 0);
  if (us.empty()) return 1;
  std::sort(us.begin(), us.end());
  double sum = 0;
  for (double t : us) sum += t;
  std::printf("judge %s, %d interfaces, %d sockets: %zu fetches, %d failed; per fetch median %.0f us, mean %.0f us, p90 %.0f us\n",
              judgeName.c_str(), interfaces, sockets, us.size(), failed, us[us.size() / 2], sum / us.size(),
              us[us.size() * 9 / 10]);
  return failed ? 1 : 0;
}

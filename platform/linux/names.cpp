#include "platform/linux/names.h"

#include <ares.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

#include "base/pollwait.h"
#include "engine/names.h"
#include "engine/netbios.h"
#include "platform/linux/sockaddr.h"

namespace plat {

namespace {

using Clock = std::chrono::steady_clock;

std::mutex gServersMu;
std::string gServers;  // test override of the resolver's servers

std::string resolverServers() {
  std::lock_guard<std::mutex> lock(gServersMu);
  return gServers;
}

uint16_t newTransactionID() {
  static std::mutex mu;
  static std::mt19937 rng{std::random_device{}()};
  std::lock_guard<std::mutex> lock(mu);
  return uint16_t(std::uniform_int_distribution<int>(0, 65534)(rng));
}

// ---- reverse DNS -----------------------------------------------------------------------

struct PtrAnswer {
  bool done = false;
  bool ok = false;
  std::vector<std::string> names;
};

void onHost(void* arg, int status, int /*timeouts*/, hostent* host) {
  auto* ans = static_cast<PtrAnswer*>(arg);
  ans->done = true;
  if (status != ARES_SUCCESS || host == nullptr) return;
  ans->ok = true;
  // A PTR answer lists every name among the aliases in answer order (the host name is one
  // of them); an answer from the hosts file has the canonical name first.
  std::vector<std::string> aliases;
  bool nameAmongAliases = false;
  for (char** a = host->h_aliases; a && *a; ++a) {
    aliases.emplace_back(*a);
    if (host->h_name && aliases.back() == host->h_name) nameAmongAliases = true;
  }
  if (host->h_name && !nameAmongAliases) ans->names.emplace_back(host->h_name);
  for (auto& a : aliases) ans->names.push_back(std::move(a));
}

void initAresOnce() {
  static std::once_flag once;
  std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
}

// The PTR names of `ip`, or nullopt when the lookup failed, timed out or was cancelled.
std::optional<std::vector<std::string>> reverseLookup(const engine::Ctx& ctx, uint32_t ip) {
  initAresOnce();
  ares_channel ch = nullptr;
  ares_options opts{};
  // ares_init_options reads /etc/resolv.conf and the hosts-file order like the system does.
  if (ares_init_options(&ch, &opts, 0) != ARES_SUCCESS) return std::nullopt;
  if (const std::string servers = resolverServers(); !servers.empty()) {
    if (ares_set_servers_ports_csv(ch, servers.c_str()) != ARES_SUCCESS) {
      ares_destroy(ch);
      return std::nullopt;
    }
  }

  PtrAnswer ans;
  in_addr addr{};
  addr.s_addr = htonl(ip);
  ares_gethostbyaddr(ch, &addr, sizeof addr, AF_INET, onHost, &ans);

  std::vector<pollfd> pfds;
  while (!ans.done) {
    if (ctx->done()) {
      ares_cancel(ch);  // runs the callback with ARES_ECANCELLED
      break;
    }
    ares_socket_t socks[ARES_GETSOCK_MAXNUM];
    const int bits = ares_getsock(ch, socks, ARES_GETSOCK_MAXNUM);
    pfds.clear();
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
      short ev = 0;
      if (ARES_GETSOCK_READABLE(bits, i)) ev |= POLLIN;
      if (ARES_GETSOCK_WRITABLE(bits, i)) ev |= POLLOUT;
      if (ev) pfds.push_back({socks[i], ev, 0});
    }
    const size_t nsocks = pfds.size();
    pfds.push_back({ctx->fd(), POLLIN, 0});

    timeval maxTv{1, 0}, tv{};
    const timeval* t = ares_timeout(ch, &maxTv, &tv);
    const int aresMs = int(t->tv_sec * 1000 + (t->tv_usec + 999) / 1000);
    const int n = ::poll(pfds.data(), nfds_t(pfds.size()), ctx->pollTimeout(aresMs));
    if (n < 0 && errno != EINTR) {
      ares_cancel(ch);
      break;
    }
    bool any = false;
    for (size_t i = 0; n > 0 && i < nsocks; ++i) {
      const short rev = pfds[i].revents;
      if (!rev) continue;
      any = true;
      const bool rd = rev & (POLLIN | POLLERR | POLLHUP);
      const bool wr = rev & (POLLOUT | POLLERR | POLLHUP);
      ares_process_fd(ch, rd ? pfds[i].fd : ARES_SOCKET_BAD, wr ? pfds[i].fd : ARES_SOCKET_BAD);
    }
    if (!any) ares_process_fd(ch, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // time-outs and retries
  }
  ares_destroy(ch);
  if (!ans.ok) return std::nullopt;
  return std::move(ans.names);
}

// ---- NetBIOS ---------------------------------------------------------------------------

// A UDP socket connected to ip:137, bound to `source` when given; -1 on failure.
int openNetbiosSocket(uint32_t ip, uint32_t source) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (source != 0) {
    const sockaddr_in src = inet4(source, 0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&src), sizeof src) != 0) {
      ::close(fd);
      return -1;
    }
  }
  const sockaddr_in dst = inet4(ip, engine::netbiosPort);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&dst), sizeof dst) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Waits until fd is ready for `events` or the deadline passes.
bool waitReady(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, base::pollMsUntil(deadline));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

namespace detail {
void setResolverServersForTest(const std::string& csv) {
  std::lock_guard<std::mutex> lock(gServersMu);
  gServers = csv;
}
}  // namespace detail

std::string netbiosName(uint32_t ip, uint32_t source) {
  int fd = openNetbiosSocket(ip, source);
  if (fd < 0 && source != 0) fd = openNetbiosSocket(ip, 0);
  if (fd < 0) return "";
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  const auto request = engine::nodeStatusRequest(newTransactionID());
  const auto deadline = Clock::now() + engine::netbiosDeadline;

  for (;;) {
    const ssize_t sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    if (sent == ssize_t(request.size())) break;
    if (sent >= 0 || (errno != EAGAIN && errno != EINTR)) return "";
    if (!waitReady(fd, POLLOUT, deadline)) return "";
  }

  char buf[engine::netbiosAnswerMax];
  for (;;) {
    if (!waitReady(fd, POLLIN, deadline)) return "";
    const ssize_t got = ::recv(fd, buf, sizeof buf, 0);
    if (got >= 0) return engine::parseNodeStatus(std::string_view(buf, size_t(got)));
    if (errno != EAGAIN && errno != EINTR) return "";  // e.g. port unreachable
  }
}

std::string lookupName(const engine::Ctx& ctx, uint32_t ip, uint32_t source, bool* cutShort) {
  if (cutShort) *cutShort = false;
  {
    auto [dnsCtx, cancel] = engine::Context::withTimeout(ctx, engine::reverseDnsLimit);
    const auto names = reverseLookup(dnsCtx, ip);
    cancel();
    if (names) {
      if (std::string name = engine::pickDnsName(*names); !name.empty()) return name;
    }
  }
  // A scan round that has ended asks no further.
  if (ctx->done()) {
    if (cutShort) *cutShort = true;
    return "";
  }
  return netbiosName(ip, source);
}

}  // namespace plat

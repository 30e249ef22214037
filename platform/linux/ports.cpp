#include "platform/linux/ports.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "engine/banner.h"
#include "platform/linux/sockaddr.h"

namespace plat {

namespace {

using Clock = std::chrono::steady_clock;

// One probe port: a connect attempt (maybe a second, unbound one), then perhaps a banner read.
struct Slot {
  enum class State { Connecting, Reading, Done };
  int64_t port = 0;
  int fd = -1;
  State state = State::Done;
  bool bound = false;     // the current attempt is bound to the source address
  bool open = false;      // the connect succeeded
  Clock::time_point deadline{};
  std::string received;

  void closeFd() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

struct Attempt {
  bool inProgress = false;  // connect pending (or already done when ok)
  bool ok = false;          // connected at once
  engine::ConnectStep step = engine::ConnectStep::Socket;
  int err = 0;
};

// Starts a non-blocking connect; on failure the socket is already closed.
Attempt startConnect(Slot& s, uint32_t ip, uint32_t source) {
  Attempt a;
  s.bound = source != 0;
  s.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s.fd < 0) {
    a.step = engine::ConnectStep::Socket, a.err = errno;
    return a;
  }
  if (s.bound) {
    // Keep the local port free until connect picks it, so many probes from one source
    // address do not exhaust the ports bind would reserve.
    int one = 1;
    ::setsockopt(s.fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    const sockaddr_in src = inet4(source, 0);
    if (::bind(s.fd, reinterpret_cast<const sockaddr*>(&src), sizeof src) != 0) {
      a.step = engine::ConnectStep::Bind, a.err = errno;
      s.closeFd();
      return a;
    }
  }
  const sockaddr_in dst = inet4(ip, uint16_t(s.port));
  if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&dst), sizeof dst) == 0) {
    a.ok = a.inProgress = true;
    return a;
  }
  if (errno == EINPROGRESS) {
    a.inProgress = true;
    return a;
  }
  a.step = engine::ConnectStep::Connect, a.err = errno;
  s.closeFd();
  return a;
}

}  // namespace

engine::PortScan scanPorts(const engine::Ctx& ctx, uint32_t ip, uint32_t source,
                           std::chrono::milliseconds limit) {
  engine::PortScan result;
  if (ctx->done()) return result;

  std::array<Slot, engine::probePorts.size()> slots;
  const auto now0 = Clock::now();

  auto connected = [&](Slot& s, Clock::time_point now) {
    s.open = true;
    if (engine::readsBanner(s.port)) {
      s.state = Slot::State::Reading;
      s.deadline = now + engine::bannerReadLimit;
    } else {
      s.closeFd();  // web ports are never read
      s.state = Slot::State::Done;
    }
  };
  // A failed connect: one more attempt without the source address when the failure came
  // from that address and the scan round goes on; otherwise the port counts as closed.
  auto failed = [&](Slot& s, engine::ConnectStep step, int err, Clock::time_point now) {
    s.closeFd();
    s.state = Slot::State::Done;
    if (!s.bound || ctx->done() || !engine::isBindErr(step, err)) return;
    const Attempt a = startConnect(s, ip, 0);
    if (!a.inProgress) return;
    s.state = Slot::State::Connecting;
    s.deadline = now + limit;
    if (a.ok) connected(s, now);
  };

  for (size_t i = 0; i < slots.size(); ++i) {
    Slot& s = slots[i];
    s.port = engine::probePorts[i];
    const Attempt a = startConnect(s, ip, source);
    if (!a.inProgress) {
      failed(s, a.step, a.err, now0);
      continue;
    }
    s.state = Slot::State::Connecting;
    s.deadline = now0 + limit;
    if (a.ok) connected(s, now0);
  }

  std::vector<pollfd> pfds;
  std::vector<Slot*> owners;
  for (;;) {
    pfds.clear();
    owners.clear();
    bool connecting = false;
    Clock::time_point next = Clock::time_point::max();
    for (Slot& s : slots) {
      if (s.state == Slot::State::Done) continue;
      connecting = connecting || s.state == Slot::State::Connecting;
      next = std::min(next, s.deadline);
      pfds.push_back({s.fd, short(s.state == Slot::State::Connecting ? POLLOUT : POLLIN), 0});
      owners.push_back(&s);
    }
    if (pfds.empty()) break;
    // Cancellation ends pending connects only; banner reads run to their own deadline.
    if (connecting) pfds.push_back({ctx->fd(), POLLIN, 0});

    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
    int timeout = int(std::clamp<int64_t>(wait, 0, 60'000));
    if (connecting) timeout = ctx->pollTimeout(timeout);
    const int n = ::poll(pfds.data(), nfds_t(pfds.size()), timeout);
    if (n < 0 && errno != EINTR) break;  // cannot happen with valid descriptors
    const auto now = Clock::now();
    const bool cancelled = connecting && ctx->done();

    for (size_t i = 0; i < owners.size(); ++i) {
      Slot& s = *owners[i];
      const short rev = n > 0 ? pfds[i].revents : 0;
      if (s.state == Slot::State::Connecting) {
        if (rev != 0) {
          int err = 0;
          socklen_t len = sizeof err;
          if (::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
          if (err == 0) {
            connected(s, now);
          } else {
            failed(s, engine::ConnectStep::Wait, err, now);
          }
        } else if (cancelled || now >= s.deadline) {
          s.closeFd();
          s.state = Slot::State::Done;
        }
        continue;
      }
      // Reading.
      bool finished = false;
      if (rev != 0) {
        char buf[engine::bannerReadChunk];
        const ssize_t got = ::read(s.fd, buf, sizeof buf);
        if (got > 0) {
          s.received.append(buf, size_t(got));
          finished = engine::bannerComplete(s.port, s.received);
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
          finished = true;
        }
      }
      if (finished || now >= s.deadline) {
        s.closeFd();
        s.state = Slot::State::Done;
      }
    }
  }

  for (Slot& s : slots) {
    s.closeFd();
    if (!s.open) continue;
    result.ports.push_back(s.port);
    std::string banner = engine::readsBanner(s.port) ? engine::cleanBanner(s.port, s.received) : "";
    if (!banner.empty()) result.banners[s.port] = std::move(banner);
  }
  std::sort(result.ports.begin(), result.ports.end());
  return result;
}

}  // namespace plat

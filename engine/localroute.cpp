#include "engine/localroute.h"

#include <errno.h>
#include <linux/inet_diag.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstring>
#include <vector>

#include "base/netlink.h"

namespace engine {

RouteKind routeKind(int family, const unsigned char* address) {
  const size_t len = family == AF_INET ? 4 : family == AF_INET6 ? 16 : 0;
  if (len == 0) return RouteKind::Unknown;
  rtmsg rt{};
  rt.rtm_family = static_cast<unsigned char>(family);
  rt.rtm_dst_len = static_cast<unsigned char>(len * 8);
  std::vector<char> attrs;
  base::nl::addAttr(attrs, RTA_DST, address, len);
  RouteKind kind = RouteKind::Unknown;
  int kernelError = 0;
  const base::Error err = base::nl::get(
      NETLINK_ROUTE, RTM_GETROUTE, &rt, sizeof rt, attrs,
      [&](const nlmsghdr* m) {
        if (m->nlmsg_type != RTM_NEWROUTE || m->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return;
        const unsigned char type = static_cast<const rtmsg*>(NLMSG_DATA(m))->rtm_type;
        kind = type == RTN_LOCAL || type == RTN_ANYCAST ? RouteKind::Local : RouteKind::Elsewhere;
      },
      &kernelError);
  if (!err) return kind;
  // No route at all: a connection fails on its own, nothing of this computer is reached.
  return kernelError == ENETUNREACH || kernelError == EHOSTUNREACH ? RouteKind::Elsewhere
                                                                    : RouteKind::Unknown;
}

namespace {

// One end of a TCP connection: family, address (16 bytes, IPv4 in the first 4) and port, both in
// network order.
struct End {
  int family = 0;
  unsigned char addr[16] = {};
  uint16_t port = 0;
};

End endOf(const sockaddr* sa) {
  End e;
  if (sa->sa_family == AF_INET) {
    auto* a = reinterpret_cast<const sockaddr_in*>(sa);
    e.family = AF_INET;
    std::memcpy(e.addr, &a->sin_addr, 4);
    e.port = a->sin_port;
  } else if (sa->sa_family == AF_INET6) {
    auto* a = reinterpret_cast<const sockaddr_in6*>(sa);
    e.family = AF_INET6;
    std::memcpy(e.addr, &a->sin6_addr, 16);
    e.port = a->sin6_port;
  }
  return e;
}

// The address as IPv6 (an IPv4 address as its IPv4-mapped form): a socket listening on IPv6
// that took an IPv4 connection reports its addresses so.
void asIPv6(int family, const void* addr, unsigned char out[16]) {
  if (family == AF_INET6) {
    std::memcpy(out, addr, 16);
    return;
  }
  static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  std::memcpy(out, mapped, 12);
  std::memcpy(out + 12, addr, 4);
}

bool sameEnd(int family, const uint32_t addr[4], uint16_t port, const End& e) {
  unsigned char a[16], b[16];
  asIPv6(family, addr, a);
  asIPv6(e.family, e.addr, b);
  return port == e.port && std::memcmp(a, b, 16) == 0;
}

enum class Lookup { Found, None, Failed };

// Looks up the TCP socket of this network namespace whose own end is `self` and whose other end
// is `other`. The kernel falls back to a listening socket on `self` when no connection has
// these ends exactly; only a socket with exactly these ends is found.
Lookup findSocket(const End& self, const End& other) {
  inet_diag_req_v2 req{};
  req.sdiag_family = static_cast<uint8_t>(self.family);
  req.sdiag_protocol = IPPROTO_TCP;
  req.idiag_states = ~0u;
  req.id.idiag_sport = self.port;
  req.id.idiag_dport = other.port;
  std::memcpy(req.id.idiag_src, self.addr, sizeof req.id.idiag_src);
  std::memcpy(req.id.idiag_dst, other.addr, sizeof req.id.idiag_dst);
  req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  bool found = false;
  int kernelError = 0;
  const base::Error err = base::nl::get(
      NETLINK_SOCK_DIAG, SOCK_DIAG_BY_FAMILY, &req, sizeof req, {},
      [&](const nlmsghdr* m) {
        if (m->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
            m->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
          return;
        const auto* d = static_cast<const inet_diag_msg*>(NLMSG_DATA(m));
        found = d->idiag_state != TCP_LISTEN &&
                sameEnd(d->idiag_family, d->id.idiag_src, d->id.idiag_sport, self) &&
                sameEnd(d->idiag_family, d->id.idiag_dst, d->id.idiag_dport, other);
      },
      &kernelError);
  if (!err) return found ? Lookup::Found : Lookup::None;
  return kernelError == ENOENT ? Lookup::None : Lookup::Failed;
}

}  // namespace

RouteKind peerKind(const sockaddr* local, const sockaddr* peer) {
  const End here = endOf(local), there = endOf(peer);
  if (here.family == 0 || here.family != there.family) return RouteKind::Unknown;
  // The connection's own socket first: a kernel that cannot find it (socket lookups not built
  // in, or another network namespace) cannot tell that no other end is here either.
  if (findSocket(here, there) != Lookup::Found) return RouteKind::Unknown;
  switch (findSocket(there, here)) {
    case Lookup::Found: return RouteKind::Local;
    case Lookup::None: return RouteKind::Elsewhere;
    case Lookup::Failed: break;
  }
  return RouteKind::Unknown;
}

}  // namespace engine

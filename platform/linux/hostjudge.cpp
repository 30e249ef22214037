#include "platform/linux/hostjudge.h"

#include <errno.h>
#include <linux/inet_diag.h>
#include <linux/netconf.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "base/netlink.h"

namespace plat {

using engine::RouteKind;

SocketFound combine(SocketFound a, SocketFound b) {
  for (SocketFound s : {SocketFound::Connection, SocketFound::Failed, SocketFound::Listener})
    if (a == s || b == s) return s;
  return SocketFound::None;
}

RouteKind judgePeer(const PeerFacts& f) {
  if (f.own != SocketFound::Connection) return RouteKind::Unknown;
  switch (f.other) {
    case SocketFound::Connection: return RouteKind::Local;
    case SocketFound::Listener:
    case SocketFound::None: return f.flow;
    case SocketFound::Failed: break;
  }
  return RouteKind::Unknown;
}

bool applyLinkAnnouncements(const char* buf, size_t n, std::vector<int>& indexes) {
  size_t left = n;
  for (const char* at = buf; left > 0;) {
    if (left < sizeof(nlmsghdr)) return false;
    nlmsghdr h;
    std::memcpy(&h, at, sizeof h);
    if (h.nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)) || h.nlmsg_len > left) return false;
    ifinfomsg link;
    std::memcpy(&link, at + NLMSG_HDRLEN, sizeof link);
    const auto it = std::lower_bound(indexes.begin(), indexes.end(), link.ifi_index);
    const bool known = it != indexes.end() && *it == link.ifi_index;
    switch (h.nlmsg_type) {
      case RTM_NEWLINK:
        if (!known) indexes.insert(it, link.ifi_index);
        break;
      case RTM_DELLINK:
        // A link gone from this namespace; a bridge's announcement of a port that left it
        // (family AF_BRIDGE) is no removal of the port's own link.
        if (known && link.ifi_family == AF_UNSPEC) indexes.erase(it);
        break;
      case RTM_NEWLINKPROP:
      case RTM_DELLINKPROP:
        break;  // a link's other names: its index stays
      default:
        return false;
    }
    const size_t step = std::min<size_t>(NLMSG_ALIGN(h.nlmsg_len), left);
    at += step;
    left -= step;
  }
  return true;
}

namespace {

// One end of a TCP connection: family, address (16 bytes, IPv4 in the first 4) and port, both in
// network order.
struct End {
  int family = 0;
  unsigned char addr[16] = {};
  uint16_t port = 0;
};

End endOf(const sockaddr_storage& ss) {
  End e;
  if (ss.ss_family == AF_INET) {
    auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
    e.family = AF_INET;
    std::memcpy(e.addr, &a->sin_addr, 4);
    e.port = a->sin_port;
  } else if (ss.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
    e.family = AF_INET6;
    std::memcpy(e.addr, &a->sin6_addr, 16);
    e.port = a->sin6_port;
  }
  return e;
}

size_t addrLen(int family) { return family == AF_INET ? 4 : family == AF_INET6 ? 16 : 0; }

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

// The wait of one request: the caller's deadline, the context's own if earlier, and the
// context's cancellation.
base::nl::Wait waitOf(const engine::Ctx& ctx, engine::HostJudge::Deadline deadline) {
  base::nl::Wait w;
  w.deadline = ctx->hasDeadline() ? std::min(deadline, ctx->deadline()) : deadline;
  w.cancelFd = ctx->fd();
  return w;
}

// The lookup of the TCP socket of this network namespace whose own end is `self` and whose
// other end is `other`, as a packet arriving on interface `ifindex` would find it: a socket
// bound to a device is found only on that device, one bound to none on any. The kernel falls
// back to a listening socket on `self` when no socket has these ends exactly.
inet_diag_req_v2 lookupOf(const End& self, const End& other, int ifindex) {
  inet_diag_req_v2 req{};
  req.sdiag_family = static_cast<uint8_t>(self.family);
  req.sdiag_protocol = IPPROTO_TCP;
  req.idiag_states = ~0u;
  req.id.idiag_sport = self.port;
  req.id.idiag_dport = other.port;
  std::memcpy(req.id.idiag_src, self.addr, sizeof req.id.idiag_src);
  std::memcpy(req.id.idiag_dst, other.addr, sizeof req.id.idiag_dst);
  req.id.idiag_if = static_cast<uint32_t>(ifindex);
  req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  return req;
}

// What the kernel's answer message `m` to the lookup of `self` and `other` found.
SocketFound foundIn(const nlmsghdr* m, const End& self, const End& other) {
  if (m->nlmsg_type != SOCK_DIAG_BY_FAMILY || m->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
    return SocketFound::Failed;  // nothing understood
  const auto* d = static_cast<const inet_diag_msg*>(NLMSG_DATA(m));
  // A listener on this end's port (its address may be a wildcard).
  if (d->idiag_state == TCP_LISTEN)
    return d->id.idiag_sport == self.port ? SocketFound::Listener : SocketFound::Failed;
  if (sameEnd(d->idiag_family, d->id.idiag_src, d->id.idiag_sport, self) &&
      sameEnd(d->idiag_family, d->id.idiag_dst, d->id.idiag_dport, other))
    return SocketFound::Connection;
  return SocketFound::Failed;
}

// One lookup of a batch: a socket's own end, its other end, and the interface of arrival.
struct Lookup {
  End self, other;
  int ifindex;
};

// The lookups asked of the kernel at once, each answer as the lookup found it.
std::vector<SocketFound> findSockets(const std::vector<Lookup>& lookups,
                                     const base::nl::Wait& wait) {
  std::vector<inet_diag_req_v2> reqs;
  reqs.reserve(lookups.size());
  for (const Lookup& l : lookups) reqs.push_back(lookupOf(l.self, l.other, l.ifindex));
  std::vector<SocketFound> found(reqs.size(), SocketFound::Failed);
  std::vector<int> kernelErrors;
  const base::Error err = base::nl::getMany(
      NETLINK_SOCK_DIAG, SOCK_DIAG_BY_FAMILY, reqs.data(), sizeof(inet_diag_req_v2), reqs.size(),
      [&](size_t i, const nlmsghdr* m) {
        found[i] = foundIn(m, lookups[i].self, lookups[i].other);
      },
      kernelErrors, wait);
  for (size_t i = 0; i < found.size(); ++i) {
    if (err) found[i] = SocketFound::Failed;
    else if (kernelErrors[i] != 0)
      found[i] = kernelErrors[i] == ENOENT ? SocketFound::None : SocketFound::Failed;
  }
  return found;
}

// Every interface of this network namespace where the kernel may deliver a TCP connection, by
// index: read from the kernel once, and kept current by the kernel's announcements of links
// (base::nl::Watch), which are read away before each use: a new link is added, a removed one
// taken away, and a change of a link that is there (up, down, renamed) changes nothing here.
// The kernel delivers IPv4 only on an interface with an IPv4 configuration, IPv6 only on one
// with an IPv6 configuration: the interfaces are read as the configurations of both (netconf),
// a dump of a few dozen bytes an interface where the links' own descriptions take a kilobyte
// and more, so that a dump is over before many changes can interrupt it. A device that delivers a
// connection existed before the judgement of the connection began, so its announcement is read by
// then. The list is read afresh when announcements were lost (each loss causes one new read), when
// one is not understood, and on every use while the watch cannot be made. A dump that the
// kernel marks interrupted is read again, never kept. False when they could not be read.
class Interfaces {
 public:
  bool read(std::vector<int>& out, const base::nl::Wait& wait) {
    // A judgement waits for another thread's reading of the list no longer than its deadline.
    std::unique_lock<std::timed_mutex> lock(mutex_, std::defer_lock);
    if (!lock.try_lock_until(wait.deadline)) return false;
    if (!watch_) {
      watch_ = std::make_unique<base::nl::Watch>(RTMGRP_LINK);
      stale_ = true;
    }
    if (!watch_->drain([this](const char* buf, size_t n) {
          return applyLinkAnnouncements(buf, n, list_);
        }))
      stale_ = true;
    if (stale_) {
      std::vector<int> indexes;
      netconfmsg req{};
      req.ncm_family = AF_UNSPEC;  // every family's configurations
      const base::Error err = base::nl::wholeDump(
          RTM_GETNETCONF, &req, sizeof req, {}, [&] { indexes.clear(); },
          [&](const nlmsghdr* m) {
            const size_t head = NLMSG_ALIGN(sizeof(netconfmsg));
            if (m->nlmsg_type != RTM_NEWNETCONF || m->nlmsg_len < NLMSG_LENGTH(head)) return;
            const auto* first = reinterpret_cast<const rtattr*>(
                static_cast<const char*>(NLMSG_DATA(m)) + head);
            const base::nl::Attrs a =
                base::nl::parseAttrs(first, m->nlmsg_len - NLMSG_LENGTH(head));
            if (a.len(NETCONFA_IFINDEX) < sizeof(int32_t)) return;
            int32_t index;
            std::memcpy(&index, a.data(NETCONFA_IFINDEX), sizeof index);
            if (index > 0) indexes.push_back(index);  // not the defaults (negative)
          },
          wait);
      if (err || indexes.empty()) return false;
      std::sort(indexes.begin(), indexes.end());
      indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
      list_ = std::move(indexes);
      stale_ = false;
    }
    out = list_;
    return true;
  }

 private:
  std::timed_mutex mutex_;
  std::unique_ptr<base::nl::Watch> watch_;
  bool stale_ = true;
  std::vector<int> list_;  // sorted
};

int intOption(int fd, int option) {
  int v = 0;
  socklen_t len = sizeof v;
  return getsockopt(fd, SOL_SOCKET, option, &v, &len) == 0 ? v : 0;
}

// The kernel's answer to one RTM_GETROUTE request, judged: a local route is this computer, no
// route at all is elsewhere (a connection fails on its own, nothing of this computer is
// reached).
RouteKind askRoute(const rtmsg& rt, const std::vector<char>& attrs, const base::nl::Wait& wait) {
  RouteKind kind = RouteKind::Unknown;
  int kernelError = 0;
  const base::Error err = base::nl::get(
      NETLINK_ROUTE, RTM_GETROUTE, &rt, sizeof rt, attrs,
      [&](const nlmsghdr* m) {
        if (m->nlmsg_type != RTM_NEWROUTE || m->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return;
        const unsigned char type = static_cast<const rtmsg*>(NLMSG_DATA(m))->rtm_type;
        kind = type == RTN_LOCAL || type == RTN_ANYCAST ? RouteKind::Local : RouteKind::Elsewhere;
      },
      &kernelError, &wait);
  if (!err) return kind;
  return kernelError == ENETUNREACH || kernelError == EHOSTUNREACH ? RouteKind::Elsewhere
                                                                    : RouteKind::Unknown;
}

// An IPv6 end with an IPv4-mapped address (::ffff:a.b.c.d) as the IPv4 end it stands for;
// any other end as it is.
End unmapped(const End& e) {
  static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (e.family != AF_INET6 || std::memcmp(e.addr, mapped, 12) != 0) return e;
  End v4;
  v4.family = AF_INET;
  std::memcpy(v4.addr, e.addr + 12, 4);
  v4.port = e.port;
  return v4;
}

// The route of the whole flow of the connection on `fd`, as the kernel routes its packets:
// from its own address and port to the other end's, TCP, with the socket's mark, owner and
// bound device. An IPv6 socket whose ends are IPv4-mapped carries an IPv4 flow, which the
// IPv4 rules and routes decide: it is asked in IPv4, with the addresses it stands for.
RouteKind flowRoute(int fd, const End& socketHere, const End& socketThere, int boundIf,
                    const base::nl::Wait& wait) {
  End here = socketHere, there = socketThere;
  if (unmapped(here).family == AF_INET && unmapped(there).family == AF_INET) {
    here = unmapped(here);
    there = unmapped(there);
  }
  const size_t len = addrLen(here.family);
  rtmsg rt{};
  rt.rtm_family = static_cast<unsigned char>(here.family);
  rt.rtm_dst_len = static_cast<unsigned char>(len * 8);
  rt.rtm_src_len = static_cast<unsigned char>(len * 8);
  std::vector<char> attrs;
  base::nl::addAttr(attrs, RTA_DST, there.addr, len);
  base::nl::addAttr(attrs, RTA_SRC, here.addr, len);
  const uint8_t proto = IPPROTO_TCP;
  base::nl::addAttr(attrs, RTA_IP_PROTO, &proto, sizeof proto);
  base::nl::addAttr(attrs, RTA_SPORT, &here.port, sizeof here.port);
  base::nl::addAttr(attrs, RTA_DPORT, &there.port, sizeof there.port);
  const uint32_t mark = static_cast<uint32_t>(intOption(fd, SO_MARK));
  base::nl::addAttr(attrs, RTA_MARK, &mark, sizeof mark);
  struct stat st {};
  if (fstat(fd, &st) != 0) return RouteKind::Unknown;
  const uint32_t uid = st.st_uid;  // a socket's owner is the one who made it
  base::nl::addAttr(attrs, RTA_UID, &uid, sizeof uid);
  if (boundIf != 0) {
    const uint32_t oif = static_cast<uint32_t>(boundIf);
    base::nl::addAttr(attrs, RTA_OIF, &oif, sizeof oif);
  }
  return askRoute(rt, attrs, wait);
}

class LinuxHostJudge final : public engine::HostJudge {
 public:
  RouteKind route(const engine::Ctx& ctx, Deadline deadline, int family,
                  const unsigned char* address) const override {
    if (addrLen(family) == 0) return RouteKind::Unknown;
    // An IPv4-mapped address is reached by IPv4: the IPv4 routes decide.
    End to;
    to.family = family;
    std::memcpy(to.addr, address, addrLen(family));
    to = unmapped(to);
    const size_t len = addrLen(to.family);
    rtmsg rt{};
    rt.rtm_family = static_cast<unsigned char>(to.family);
    rt.rtm_dst_len = static_cast<unsigned char>(len * 8);
    std::vector<char> attrs;
    base::nl::addAttr(attrs, RTA_DST, to.addr, len);
    return askRoute(rt, attrs, waitOf(ctx, deadline));
  }

  RouteKind peer(const engine::Ctx& ctx, Deadline deadline, int fd) const override {
    sockaddr_storage local{}, remote{};
    socklen_t localLen = sizeof local, remoteLen = sizeof remote;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteLen) != 0)
      return RouteKind::Unknown;
    const End here = endOf(local), there = endOf(remote);
    if (here.family == 0 || here.family != there.family) return RouteKind::Unknown;
    const base::nl::Wait wait = waitOf(ctx, deadline);
    // Its own socket, as the kernel finds it for the packets that arrive for it: on the device
    // it is bound to, if any (the probe binds none; a socket bound to a device is found on that
    // device alone).
    const int boundIf = intOption(fd, SO_BINDTOIFINDEX);
    // The other end as the kernel delivers this connection to it: on the device of the local
    // route its packets matched, which is the loopback device only when that route is on it
    // (an address of an adapter, or a local route on an adapter, is delivered on that adapter),
    // and the route may have changed since. A socket bound to that device is found there
    // alone, so the other end is looked up on every interface of this namespace. All of these
    // lookups go to the kernel at once.
    std::vector<int> ifindexes;
    const bool listed = interfaces_.read(ifindexes, wait);
    std::vector<Lookup> lookups = {{here, there, boundIf}};
    for (int i : ifindexes) lookups.push_back({there, here, i});
    const std::vector<SocketFound> found = findSockets(lookups, wait);
    PeerFacts f;
    f.own = found[0];
    f.other = listed ? SocketFound::None : SocketFound::Failed;
    for (size_t i = 1; i < found.size(); ++i) f.other = combine(f.other, found[i]);
    if (f.own != SocketFound::Connection) return judgePeer(f);
    // No socket with exactly these ends: the route of the whole flow decides. A listener that
    // holds the connection by SYN cookie has no socket for it yet, and a flow routed to this
    // computer with nothing found has an end here all the same that no lookup shows.
    if (f.other == SocketFound::Listener || f.other == SocketFound::None)
      f.flow = flowRoute(fd, here, there, boundIf, wait);
    return judgePeer(f);
  }

 private:
  mutable Interfaces interfaces_;
};

}  // namespace

const engine::HostJudge& hostJudge() {
  static const LinuxHostJudge judge;
  return judge;
}

}  // namespace plat

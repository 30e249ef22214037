#include "engine/localroute.h"

#include <errno.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace engine {

namespace {

// How long the kernel may take to answer; it answers at once, so only a broken socket waits.
constexpr int kAnswerWaitMs = 1000;
constexpr uint32_t kSeq = 1;  // the socket is this question's alone

// The answer to the request in one received datagram; `answered` false when it holds none.
RouteKind readAnswer(const char* buf, size_t n, bool* answered) {
  int left = static_cast<int>(n);
  for (auto* m = reinterpret_cast<const nlmsghdr*>(buf); NLMSG_OK(m, left); m = NLMSG_NEXT(m, left)) {
    if (m->nlmsg_seq != kSeq) continue;
    *answered = true;
    if (m->nlmsg_type == NLMSG_ERROR) {
      if (m->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return RouteKind::Unknown;
      // No route at all: a connection fails on its own, nothing of this computer is reached.
      const int err = static_cast<const nlmsgerr*>(NLMSG_DATA(m))->error;
      return err == -ENETUNREACH || err == -EHOSTUNREACH ? RouteKind::Elsewhere : RouteKind::Unknown;
    }
    if (m->nlmsg_type != RTM_NEWROUTE || m->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
      return RouteKind::Unknown;
    const unsigned char type = static_cast<const rtmsg*>(NLMSG_DATA(m))->rtm_type;
    return type == RTN_LOCAL || type == RTN_ANYCAST ? RouteKind::Local : RouteKind::Elsewhere;
  }
  return RouteKind::Unknown;
}

}  // namespace

RouteKind routeKind(int family, const unsigned char* address) {
  const size_t len = family == AF_INET ? 4 : family == AF_INET6 ? 16 : 0;
  if (len == 0) return RouteKind::Unknown;
  struct {
    nlmsghdr nh;
    rtmsg rt;
    char attr[RTA_SPACE(16)];
  } req{};
  req.nh.nlmsg_len = static_cast<uint32_t>(NLMSG_LENGTH(sizeof(rtmsg)) + RTA_SPACE(len));
  req.nh.nlmsg_type = RTM_GETROUTE;
  req.nh.nlmsg_flags = NLM_F_REQUEST;
  req.nh.nlmsg_seq = kSeq;
  req.rt.rtm_family = static_cast<unsigned char>(family);
  req.rt.rtm_dst_len = static_cast<unsigned char>(len * 8);
  auto* dst = reinterpret_cast<rtattr*>(req.attr);
  dst->rta_type = RTA_DST;
  dst->rta_len = static_cast<unsigned short>(RTA_LENGTH(len));
  std::memcpy(RTA_DATA(dst), address, len);

  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return RouteKind::Unknown;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  RouteKind kind = RouteKind::Unknown;
  if (::sendto(fd, &req, req.nh.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
      static_cast<ssize_t>(req.nh.nlmsg_len)) {
    alignas(nlmsghdr) char buf[8192];
    for (bool answered = false; !answered;) {
      pollfd p{fd, POLLIN, 0};
      const int ready = ::poll(&p, 1, kAnswerWaitMs);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_TRUNC);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || static_cast<size_t>(n) > sizeof buf) break;  // a cut answer is no answer
      kind = readAnswer(buf, static_cast<size_t>(n), &answered);
    }
  }
  ::close(fd);
  return kind;
}

}  // namespace engine

#include "engine/localroute.h"

#include <errno.h>
#include <linux/rtnetlink.h>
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

}  // namespace engine

#pragma once
// Whether the kernel delivers to this computer itself: where it routes an address at the moment
// of the question (rtnetlink, one RTM_GETROUTE request for the single address), so that local
// routes no adapter lists (a prefix on the loopback interface, "ip route add local ...") and
// addresses that appeared a moment ago count as this computer as well; and, for a TCP connection
// that is open, whether its other end is a socket of this computer (sock_diag, one exact lookup).
//
// The engine asks the kernel itself here, as it reads the adapters' addresses itself
// (getifaddrs), through the netlink client of base/ that the platform layer uses as well.
#include <sys/socket.h>

namespace engine {

enum class RouteKind {
  Local,      // a route of type local (or, for IPv6, anycast): delivered to this computer
  Elsewhere,  // any other route, or none at all ("network unreachable")
  Unknown,    // the question could not be asked or was not answered
};

// The kernel's route for one address: AF_INET with 4 bytes or AF_INET6 with 16 bytes, in
// network order. Any other family is Unknown.
RouteKind routeKind(int family, const unsigned char* address);

// Where the other end of an open TCP connection is, given the addresses of its socket here
// (`local` as getsockname, `peer` as getpeername give them; AF_INET or AF_INET6, of one family):
// Local when it is a socket of this computer (a connection or a half-open one in this network
// namespace whose addresses are the reverse of this one's; an IPv4 connection to a socket
// listening on IPv6 counts too), Elsewhere when there is none. A listening socket that merely
// could take such a connection is no other end. Unknown when the kernel cannot be asked or
// cannot find even this connection's own socket, so that its answer "none" would prove nothing.
RouteKind peerKind(const sockaddr* local, const sockaddr* peer);

}  // namespace engine

#pragma once
// Whether the kernel delivers an address to this computer itself: its own routing decision at
// the moment of the question (rtnetlink, one RTM_GETROUTE request for the single address), so
// that local routes no adapter lists (a prefix on the loopback interface, "ip route add local
// ...") and addresses that appeared a moment ago count as this computer as well.
//
// The engine asks the kernel itself here, as it reads the adapters' addresses itself
// (getifaddrs), through the rtnetlink client of base/ that the platform layer uses as well.
namespace engine {

enum class RouteKind {
  Local,      // a route of type local (or, for IPv6, anycast): delivered to this computer
  Elsewhere,  // any other route, or none at all ("network unreachable")
  Unknown,    // the question could not be asked or was not answered
};

// The kernel's route for one address: AF_INET with 4 bytes or AF_INET6 with 16 bytes, in
// network order. Any other family is Unknown.
RouteKind routeKind(int family, const unsigned char* address);

}  // namespace engine

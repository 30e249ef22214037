#pragma once
// What the web probe must know of this computer from the system itself: where the kernel
// routes an address at the moment of the question, and whether the other end of a connection
// that is open is a socket of this computer. The platform layer answers (platform/linux,
// plat::hostJudge); the probe's rules here stay free of the system's interfaces, and a test
// can answer in its place.
#include <chrono>

#include "engine/context.h"

namespace engine {

enum class RouteKind {
  Local,      // delivered to this computer (a route of type local, for IPv6 also anycast)
  Elsewhere,  // any other route, or none at all ("network unreachable")
  Unknown,    // the system could not say: not asked, no answer in time, or no proof either way
};

class HostJudge {
 public:
  using Deadline = std::chrono::steady_clock::time_point;
  virtual ~HostJudge() = default;

  // The kernel's route for one address alone: `family` AF_INET with 4 bytes or AF_INET6 with
  // 16 bytes, in network order. Any other family is Unknown. The answer is awaited until
  // `deadline` and no longer than `ctx` lasts; without it in time, Unknown.
  virtual RouteKind route(const Ctx& ctx, Deadline deadline, int family,
                          const unsigned char* address) const = 0;

  // Where the other end of the TCP connection of socket `fd` (connected, AF_INET or AF_INET6)
  // is: Local when it is a socket of this computer (whichever device the kernel delivers the
  // connection on), or when the kernel routes the whole flow to this computer; Elsewhere when
  // no socket of this computer has its ends and the flow is routed elsewhere; Unknown when the
  // system could not say (in time).
  virtual RouteKind peer(const Ctx& ctx, Deadline deadline, int fd) const = 0;
};

}  // namespace engine

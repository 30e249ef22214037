#pragma once
// The web probe's judge of this computer on Linux: the kernel is asked through rtnetlink
// (RTM_GETROUTE: the route of one address, or of a whole flow) and sock_diag (one TCP socket
// looked up by its two ends), each request awaited within the caller's deadline and context.
#include "engine/hostjudge.h"

namespace plat {

// The process's judge; it keeps no state, so all threads share it.
const engine::HostJudge& hostJudge();

// What one lookup of a TCP socket by its two ends found.
enum class SocketFound {
  Connection,  // a socket with exactly these ends (connected, half-open or closing)
  Listener,    // no such socket, but a listening socket that could take a connection of them
  None,        // nothing
  Failed,      // the kernel could not be asked, gave no answer in time, or one not understood
};

// Lookups of one end on several interfaces as one answer: a connection found by any of them,
// else a failure of any, else a listener found by any, else none.
SocketFound combine(SocketFound a, SocketFound b);

// The kernel's answers about one open connection.
struct PeerFacts {
  SocketFound own = SocketFound::Failed;    // its own socket, looked up by its ends
  SocketFound other = SocketFound::Failed;  // a socket with the ends reversed: its other end
  // The route of the whole flow (both addresses and ports, protocol, mark, owner), asked only
  // when `other` is a listener.
  engine::RouteKind flow = engine::RouteKind::Unknown;
};

// Where the other end is, by those answers: a kernel that cannot find the connection's own
// socket proves nothing (Unknown); a socket of this computer at the other end is Local; a
// listener of this computer that could take the connection (one that holds it by SYN cookie
// has no socket for it yet) leaves it to the route of the whole flow; nothing found is
// Elsewhere; a failed lookup is Unknown.
engine::RouteKind judgePeer(const PeerFacts& f);

}  // namespace plat

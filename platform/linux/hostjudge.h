#pragma once
// The web probe's judge of this computer on Linux: the kernel is asked through rtnetlink
// (RTM_GETROUTE: the route of one address, or of a whole flow) and sock_diag (one TCP socket
// looked up by its two ends), each request awaited within the caller's deadline and context.
#include <cstddef>
#include <vector>

#include "engine/hostjudge.h"

namespace plat {

// The process's judge, shared by all threads. It keeps the list of the interfaces of the
// network namespace it was first asked in (kept current by the kernel's announcements of
// links); a process asks it from one network namespace.
const engine::HostJudge& hostJudge();

// Applies the announcements of links in one datagram from the kernel (n bytes at buf) to
// `indexes`, the sorted interface indexes of the namespace: a new link's index is added, a
// removed link's taken away, and any other change of a link leaves them as they are. False
// when the datagram holds anything else or a message cut short: the list must then be read
// afresh (what was applied before stays).
bool applyLinkAnnouncements(const char* buf, size_t n, std::vector<int>& indexes);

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
  // when `other` is a listener or none.
  engine::RouteKind flow = engine::RouteKind::Unknown;
};

// Where the other end is, by those answers: a kernel that cannot find the connection's own
// socket proves nothing (Unknown); a socket of this computer at the other end, on whichever
// interface it was found, is Local; with no such socket the route of the whole flow decides:
// a listener of this computer may hold the connection by SYN cookie (no socket for it yet),
// and a flow that the kernel routes to this computer ends here even where no lookup finds its
// end (it fails closed), while a flow routed elsewhere is Elsewhere; a failed lookup is
// Unknown. What the route of the flow cannot show stays unseen while a listener holds the
// connection by SYN cookie: a mark the firewall sets per packet (the socket's own mark is
// asked with the route), and a local route removed between the handshake and the question.
engine::RouteKind judgePeer(const PeerFacts& f);

}  // namespace plat

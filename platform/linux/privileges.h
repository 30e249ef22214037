#pragma once
// What the process may use for the neighbour probes, found once on first use.
namespace plat {

struct Privileges {
  // Raw sockets (CAP_NET_RAW): own ARP requests on packet sockets and raw ICMP.
  bool raw = false;
  // Unprivileged ICMP "ping" sockets (allowed by net.ipv4.ping_group_range).
  bool pingSocket = false;
};

// Detected on the first call by opening the sockets once; the same answer afterwards.
const Privileges& privileges();

// Raises the soft limit of open descriptors to the hard limit, so that many concurrent
// probes never fail for lack of descriptors (which would read as "closed"). Returns the
// soft limit now in force.
long raiseFileLimit();

}  // namespace plat

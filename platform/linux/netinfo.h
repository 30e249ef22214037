#pragma once
// The computer's IPv4 adapters (rtnetlink) and its host name.
#include <linux/netlink.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "engine/types.h"

namespace plat {

// The usable IPv4 addresses of all active adapters, completed and sorted.
// Blocks while it asks the kernel; call it off the UI thread.
base::Result<std::vector<engine::Iface>> listInterfaces();

// The computer's host name up to the first dot; "" when the system cannot tell it.
std::string hostName();

// --- pieces of listInterfaces, exposed for tests ---

// IPv4 name servers of a resolv.conf text, dotted, in file order.
std::vector<std::string> parseResolvConf(std::string_view text);
// The servers to report: when the system file names only systemd-resolved's local stub
// (127.0.0.53), the stub's upstream list instead.
std::vector<std::string> chooseDns(const std::vector<std::string>& system,
                                   const std::vector<std::string>& upstream);
// The DNS servers of the machine (global on Linux, so the same for every adapter).
std::vector<std::string> dnsServers();
// The description of an adapter (name is its interface name): for the host-side adapters of
// VirtualBox, VMware, libvirt and Docker a fixed text that marks them virtual ("VirtualBox
// Host-Only Ethernet Adapter", "VMware Virtual Ethernet Adapter", "libvirt bridge
// pseudo-interface", "Docker bridge pseudo-interface"); else its alias when set; for a software
// link kind "<kind> pseudo-interface"; else the driver name; else "".
std::string describeAdapter(std::string_view name, std::string_view alias, std::string_view kind,
                            std::string_view driver);
// An adapter counts as up when its operational state is up, or when the state is unknown
// and it is administratively up and running (tun and dummy devices report that way).
bool adapterUp(uint8_t operState, uint32_t flags);

// The rows of the three kernel dumps listInterfaces reads. Each reader takes one answer
// message (m->nlmsg_len bytes at m, as the datagram walk hands them on) and reads nothing
// outside it; a message of another type or too short for its header gives no row.
struct LinkRow {
  std::string name, alias, kind, mac;
  uint32_t index = 0;
  uint32_t flags = 0;
  uint8_t operState = 0;
  uint16_t type = 0;
};
struct AddrRow {
  uint32_t index;
  uint32_t ip;
  int64_t prefix;
};
struct RouteRow {
  uint32_t oif;
  uint32_t gw;
  uint32_t metric;
};
std::optional<LinkRow> linkRow(const nlmsghdr* m);
std::optional<AddrRow> addrRow(const nlmsghdr* m);
// The IPv4 default routes of the main table in one route message (one per next hop of a
// multipath route), appended to `out`.
void defaultRoutes(const nlmsghdr* m, std::vector<RouteRow>& out);

}  // namespace plat

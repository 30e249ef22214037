#pragma once
// The computer's IPv4 adapters (rtnetlink) and its host name.
#include <cstdint>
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

}  // namespace plat

#pragma once
// Neighbour probes: one ARP request, the neighbour (ARP) cache and one ICMP echo request.
#include <linux/netlink.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "engine/netinfo.h"
#include "engine/types.h"

namespace plat {

// Own ARP requests (with raw sockets): three requests this far apart, then give up.
inline constexpr std::chrono::milliseconds kArpRetry{250};
inline constexpr std::chrono::milliseconds kArpGiveUp{750};
// Kernel resolution (without raw sockets): the kernel sends its own probes (three, one
// second apart by default) and marks the entry failed; we stop waiting after this.
inline constexpr std::chrono::milliseconds kKernelArpGiveUp{3500};
// The echo request payload, sent as is without a terminator.
inline constexpr std::string_view kEchoPayload{"zarscan"};

// Asks `target` for its hardware address on the adapter that owns `source`.
// Six bytes on success; an error when nothing answered, the source is not a local
// address, or the target is not on that adapter's network.
base::Result<std::vector<uint8_t>> arpResolve(uint32_t target, uint32_t source);

// The usable rows of the neighbour cache of every adapter, sorted by address.
// Never fails: every failure gives an empty list.
std::vector<engine::ArpEntry> arpTable();

// One echo request; true only when the target itself answered within `limit`.
// `source` is not used: routing picks the outgoing adapter.
bool pingHost(uint32_t target, uint32_t source, std::chrono::milliseconds limit);

// --- pieces exposed for tests ---

// Class of a kernel neighbour state (NUD_*).
engine::NeighKind nudKind(uint16_t state);
// Usable rows of a /proc/net/arp text.
std::vector<engine::ArpEntry> parseProcArp(std::string_view text);
// The usable row of one message of a neighbour-table dump (m->nlmsg_len bytes at m).
std::optional<engine::ArpEntry> neighbourRow(const nlmsghdr* m);

}  // namespace plat

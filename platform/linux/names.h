#pragma once
// Host names of devices: reverse DNS through the system's resolver configuration, then a
// NetBIOS node-status query straight to the device.
#include <cstdint>
#include <string>

#include "engine/context.h"

namespace plat {

// The first usable reverse-DNS name of `ip` (at most 2 s, cut short when `ctx` ends); else,
// unless `ctx` has ended meanwhile, the NetBIOS name. "" when neither gives a name. With
// `cutShort`, tells whether the end of `ctx` kept the NetBIOS query from being sent.
std::string lookupName(const engine::Ctx& ctx, uint32_t ip, uint32_t source,
                       bool* cutShort = nullptr);

// The first unique workstation name the device reports to a node-status query on UDP 137,
// sent from `source` (0: let the system choose); bounded by its own 1.2 s deadline.
std::string netbiosName(uint32_t ip, uint32_t source);

namespace detail {
// Sends reverse-DNS queries to these servers ("addr:port,..." as c-ares takes them) instead
// of the system's; "" restores the system configuration. For tests only.
void setResolverServersForTest(const std::string& csv);
}  // namespace detail

}  // namespace plat

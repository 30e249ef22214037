#pragma once
// Rules of the host-name lookup that do not touch the network.
#include <chrono>
#include <string>
#include <vector>

namespace engine {

// Time limit of the reverse-DNS step of one name lookup.
inline constexpr std::chrono::milliseconds reverseDnsLimit{2000};

// The first usable name of a reverse-DNS answer, in the order given: one trailing "."
// removed, not empty and not ending in ".in-addr.arpa" (in any letter case). "" when none
// is usable.
std::string pickDnsName(const std::vector<std::string>& names);

}  // namespace engine

#pragma once
// The web probe's redirect rule (engine/fingerprint.h) with this computer given instead of
// asked: for tests and fuzzing of the rule, which a fetch applies asking its client's judge.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Whether a redirect in a chain for the device at address `start` may lead to host `target`,
// this computer given as its addresses (URL hosts), or as a test `inside` that is asked about
// each address literal other than the device (its text as inet_ntop writes it, an IPv4-mapped
// IPv6 address as its IPv4 address).
bool redirectAllowed(std::string_view start, std::string_view target,
                     const std::vector<std::string>& ownAddresses);
bool redirectAllowed(std::string_view start, std::string_view target,
                     const std::function<bool(const std::string& address)>& inside);

}  // namespace engine

#pragma once
// Public IP: asks public address-echo services over HTTPS for the computer's public address,
// first one answering JSON with provider and location, then four answering plain text.
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "engine/context.h"
#include "engine/types.h"

namespace engine {

inline constexpr const char* kPublicIPError =
    "\u00d6ffentliche IP nicht ermittelbar (keine Internetverbindung?)";

// The whole query; ctx bounds all requests together.
base::Result<PublicInfo> fetchPublicIP(const Ctx& ctx);

// A context derived from the background context that expires after d.
std::pair<Ctx, CancelFunc> contextTimeout(std::chrono::steady_clock::duration d);

// The registered vendor name of a MAC address written as hex bytes joined by ':' or '-'
// (forwards to the vendor table; waits while it is still loading).
std::string lookupVendor(const std::string& mac);

namespace publicip_internal {

// One address-echo service: its HTTPS URL and whether it answers JSON.
struct Service {
  std::string url;
  bool json = false;
};

// The services in the order they are asked.
const std::vector<Service>& defaultServices();

// Where the requests go and whom they trust, for tests against local servers only:
// caFile replaces the system roots when non-empty; connectTo entries
// ("host:port:127.0.0.1:port", libcurl's CONNECT_TO form) redirect connections.
struct Transport {
  std::string caFile;
  std::vector<std::string> connectTo;
};

base::Result<PublicInfo> fetchPublicIPWith(const Ctx& ctx, const std::vector<Service>& services,
                                           const Transport& transport);

// The pieces of the answer rules.
struct geoReply {
  std::string IP, City, Country, Org;
};
// Decodes a JSON object; false on any decoding error (also a wrong value type).
bool decodeGeo(std::string_view body, geoReply* out);
// The provider name without a leading autonomous-system number ("AS3320 Example" -> "Example").
std::string ispFromOrg(const std::string& org);
// True for IPv4 or IPv6 address text.
bool isIPAddress(const std::string& s);
// Label of a service: the JSON service's host name, else the URL without "https://".
std::string sourceLabel(const Service& s);
// Trims white space from both ends of a plain-text answer.
std::string trimAnswer(std::string_view s);

}  // namespace publicip_internal

}  // namespace engine

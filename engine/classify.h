#pragma once
// Device classification: ordered keyword rules that turn page text, vendor names, service
// banners and host names into a German type text and a category key. All pure.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

// (type text, category key); ("", "") when no rule matched.
using TypeGuess = std::pair<std::string, std::string>;

bool matchKW(std::string_view s, std::string_view kw);
bool containsAny(std::string_view s, const std::vector<std::string_view>& kws);
bool isAlnum(unsigned char b);

// Web rules; both arguments already lower-cased by the caller.
TypeGuess classify(std::string_view text, std::string_view vendor);
// Vendor rules of one pass: weak=false the strong rows, weak=true the weak rows.
TypeGuess classifyVendor(std::string_view vendor, bool weak);
TypeGuess classifyBanner(std::string_view banner, std::string_view vendor);
TypeGuess classifyHostname(std::string_view host);
std::string shortHost(std::string_view host);

}  // namespace engine

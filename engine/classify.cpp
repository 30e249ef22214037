// Keyword matching and the classifiers over the rule tables of classify_rules.cpp.
#include "engine/classify.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <re2/re2.h>

#include "base/text.h"

namespace engine {
namespace {

bool isIPLiteral(std::string_view s) {
  if (s.find('\0') != std::string_view::npos) return false;
  std::string z(s);
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, z.c_str(), buf) == 1 || inet_pton(AF_INET6, z.c_str(), buf) == 1;
}

// The three host-name patterns. Compiled once and never destroyed, so tasks still running
// while the process ends never see them torn down.
struct HostPatterns {
  RE2 reHPHost{"^hp[0-9a-f]{6}"};
  RE2 reBrotherHost{"^br[nw][0-9a-f]{6}"};
  RE2 reSamsungHost{R"(^(galaxy-?)?(a|s|m|z|note)\d{1,2}[a-z]?(-|$))"};
};

const HostPatterns& hostPatterns() {
  static const HostPatterns* const patterns = new HostPatterns;
  return *patterns;
}

// Compiles the patterns during program start-up instead of on first use.
[[maybe_unused]] const HostPatterns& compiledAtStart = hostPatterns();

TypeGuess guess(std::string_view type, std::string_view category) {
  return {std::string(type), std::string(category)};
}

}  // namespace

bool isAlnum(unsigned char b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
}

// Keywords up to 6 bytes match only at word edges (so "nas" does not match inside "canasta");
// longer keywords match anywhere. A keyword edge that is not alphanumeric needs no edge in the
// text. An empty keyword carries no evidence and matches nothing.
bool matchKW(std::string_view s, std::string_view kw) {
  if (kw.empty()) return false;
  if (kw.size() > 6) return s.find(kw) != std::string_view::npos;
  const bool freeLeft = !isAlnum(static_cast<unsigned char>(kw.front()));
  const bool freeRight = !isAlnum(static_cast<unsigned char>(kw.back()));
  for (std::size_t p = s.find(kw); p != std::string_view::npos; p = s.find(kw, p + 1)) {
    const std::size_t q = p + kw.size();
    const bool left = p == 0 || freeLeft || !isAlnum(static_cast<unsigned char>(s[p - 1]));
    const bool right = q == s.size() || freeRight || !isAlnum(static_cast<unsigned char>(s[q]));
    if (left && right) return true;
  }
  return false;
}

bool containsAny(std::string_view s, std::span<const std::string_view> kws) {
  for (std::string_view k : kws)
    if (matchKW(s, k)) return true;
  return false;
}

bool containsAny(std::string_view s, const std::vector<std::string_view>& kws) {
  return containsAny(s, std::span<const std::string_view>(kws));
}

TypeGuess classify(std::string_view text, std::string_view vendor) {
  for (const WebRule& r : webRules) {
    if (!r.vendorAny.empty() && !containsAny(vendor, r.vendorAny.view())) continue;
    if (!containsAny(text, r.anyOf.view())) continue;
    bool all = true;
    for (std::string_view k : r.allOf) {
      if (!matchKW(text, k)) {
        all = false;
        break;
      }
    }
    if (all) return guess(r.typeText, r.categoryKey);
  }
  return {};
}

TypeGuess classifyVendor(std::string_view vendor, bool weak) {
  const std::string v = base::toLowerStr(vendor);
  if (v.empty()) return {};
  for (const VendorRule& r : vendorRules)
    if (r.weak == weak && containsAny(v, r.keywords.view())) return guess(r.typeText, r.categoryKey);
  return {};
}

TypeGuess classifyBanner(std::string_view banner, std::string_view vendor) {
  const std::string b = base::toLowerStr(banner);
  for (const KeywordRule& r : bannerRules)
    if (containsAny(b, r.keywords.view())) return guess(r.typeText, r.categoryKey);
  if (TypeGuess g = classifyVendor(vendor, false); !g.first.empty()) return g;
  auto has = [&](std::string_view m) { return b.find(m) != std::string::npos; };
  if (has("vnc:")) return guess("VNC-Rechner", "pc");
  if (has("ssh:") && has("openssh")) return guess("Linux/Unix-Host", "server");
  if (has("ssh:")) return guess("SSH-Gerät", "device");
  if (has("telnet:")) return guess("Telnet-Gerät", "device");
  if (TypeGuess g = classifyVendor(vendor, true); !g.first.empty()) return g;
  if (banner.empty()) return guess("Fernzugriff-Dienst", "device");
  return {};
}

std::string shortHost(std::string_view host) {
  std::string_view h = base::trimSpace(host);
  if (!h.empty() && h.back() == '.') h.remove_suffix(1);
  if (h.empty()) return {};
  if (isIPLiteral(h)) return std::string(h);
  const std::size_t dot = h.find('.');
  if (dot != std::string_view::npos && dot > 0) h = h.substr(0, dot);
  return std::string(h);
}

TypeGuess classifyHostname(std::string_view host) {
  const std::string n = base::toLowerStr(shortHost(host));
  if (n.empty()) return {};
  const HostPatterns& re = hostPatterns();
  if (RE2::PartialMatch(n, re.reHPHost)) return guess("HP Drucker", "printer");
  if (RE2::PartialMatch(n, re.reBrotherHost)) return guess("Brother Drucker", "printer");
  if (RE2::PartialMatch(n, re.reSamsungHost)) return guess("Samsung Handy", "phone");
  for (const KeywordRule& r : hostRules)
    for (std::string_view k : r.keywords)
      if (n.find(k) != std::string::npos) return guess(r.typeText, r.categoryKey);
  return {};
}

}  // namespace engine

#include "engine/netinfo.h"

#include <algorithm>
#include <cstdio>

#include "base/text.h"

namespace engine {

const std::array<std::string_view, 16> virtualKeywords = {
    "hyper-v", "virtualbox", "vmware",    "vethernet", "wsl",      "docker",
    "tap-",    "tap ",       "wireguard", "openvpn",   "tailscale", "zerotier",
    "loopback", "pseudo",    "teredo",    "bluetooth"};

namespace {

// Parses one decimal octet at `s[i]`; advances i. Leading zeros are accepted as decimal.
bool octet(std::string_view s, size_t& i, uint32_t& out) {
  size_t start = i;
  uint32_t v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 3) v = v * 10 + (s[i++] - '0');
  if (i == start || v > 255) return false;
  if (i < s.size() && s[i] >= '0' && s[i] <= '9') return false;
  out = v;
  return true;
}

bool dotted(std::string_view s, uint32_t& out) {
  size_t i = 0;
  uint32_t v = 0;
  for (int k = 0; k < 4; ++k) {
    uint32_t o;
    if (!octet(s, i, o)) return false;
    v = v << 8 | o;
    if (k < 3) {
      if (i >= s.size() || s[i] != '.') return false;
      ++i;
    }
  }
  if (i != s.size()) return false;
  out = v;
  return true;
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

}  // namespace

uint32_t ip2u(std::string_view text) {
  uint32_t v;
  if (dotted(text, v)) return v;
  // IPv4-mapped IPv6: "::ffff:" followed by a dotted address (any letter case).
  std::string low = lowerAscii(text);
  constexpr std::string_view mapped = "::ffff:";
  if (low.size() > mapped.size() && low.compare(0, mapped.size(), mapped) == 0 &&
      dotted(std::string_view(low).substr(mapped.size()), v))
    return v;
  return 0;
}

uint32_t ip2u(const std::array<uint8_t, 4>& b) {
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

std::array<uint8_t, 4> u2ip(uint32_t ip) {
  return {uint8_t(ip >> 24), uint8_t(ip >> 16), uint8_t(ip >> 8), uint8_t(ip)};
}

std::string ipText(uint32_t ip) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 255, (ip >> 8) & 255,
                ip & 255);
  return buf;
}

std::string itoa(int64_t n) { return std::to_string(n); }

std::string macText(std::span<const uint8_t> mac) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < mac.size() && i < 8; ++i) {
    if (i) out += ':';
    out += hex[mac[i] >> 4];
    out += hex[mac[i] & 15];
  }
  return out;
}

int64_t reportedPrefix(int64_t prefix) { return prefix == 0 || prefix > 32 ? 24 : prefix; }

bool skippedAddress(uint32_t ip) { return ip >> 24 == 127 || ip >> 16 == 0xA9FE; }

void finishIface(Iface& f) {
  f.ip4 = ip2u(f.IP);
  int64_t p = f.Prefix;
  f.Limited = false;
  if (p < 16) {
    f.Limited = true;
    p = 16;
  }
  if (p > 32) p = 32;  // callers pass reportedPrefix(); kept safe for any value
  uint32_t mask = p == 0 ? 0 : ~uint32_t(0) << (32 - p);
  uint32_t net = f.ip4 & mask;
  uint32_t bcast = net | ~mask;
  f.Network = ipText(net) + "/" + itoa(p);
  if (p >= 31) {
    f.firstHost = net;
    f.lastHost = bcast;
  } else {
    f.firstHost = net + 1;
    f.lastHost = bcast - 1;
  }
  f.Hosts = static_cast<int64_t>(static_cast<uint32_t>(f.lastHost - f.firstHost + 1));
  f.Virtual = isVirtual(f.Name, f.Description);
  f.Default = !f.Virtual || !f.Gateway.empty();
}

bool isVirtual(std::string_view name, std::string_view description) {
  std::string s = base::toLowerStr(name);
  s += ' ';
  s += base::toLowerStr(description);
  return std::any_of(virtualKeywords.begin(), virtualKeywords.end(),
                     [&](std::string_view k) { return s.find(k) != std::string::npos; });
}

void sortIfaces(std::vector<Iface>& list) {
  std::stable_sort(list.begin(), list.end(), [](const Iface& a, const Iface& b) {
    bool ga = !a.Gateway.empty(), gb = !b.Gateway.empty();
    if (ga != gb) return ga;
    if (a.Virtual != b.Virtual) return !a.Virtual;
    return a.Name < b.Name;  // std::string compares bytes as unsigned char
  });
}

bool isZeroMAC(std::span<const uint8_t> mac) {
  return std::all_of(mac.begin(), mac.end(), [](uint8_t b) { return b == 0; });
}

std::optional<ArpEntry> neighbourEntry(uint32_t ip, NeighKind kind,
                                       std::span<const uint8_t> mac) {
  if (kind != NeighKind::Dynamic && kind != NeighKind::Static) return std::nullopt;
  if (mac.size() != 6 || isZeroMAC(mac) || (mac[0] & 1)) return std::nullopt;
  ArpEntry e;
  e.IP = u2ip(ip);
  std::copy(mac.begin(), mac.end(), e.MAC.begin());
  return e;
}

}  // namespace engine

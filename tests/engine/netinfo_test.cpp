#include "engine/netinfo.h"

#include <vector>

#include <gtest/gtest.h>

using namespace engine;

namespace {

Iface make(std::string ip, int64_t prefix, std::string name = "eth0", std::string desc = "",
           std::string gw = "") {
  Iface f;
  f.IP = std::move(ip);
  f.Prefix = reportedPrefix(prefix);
  f.Name = std::move(name);
  f.Description = std::move(desc);
  f.Gateway = std::move(gw);
  finishIface(f);
  return f;
}

}  // namespace

TEST(NetInfo, AddressForms) {
  struct Case {
    const char* text;
    uint32_t num;
  } cases[] = {
      {"192.168.1.20", 0xC0A80114},  {"0.0.0.0", 0},
      {"255.255.255.255", 0xFFFFFFFF}, {"::ffff:10.1.2.3", 0x0A010203},
      {"::FFFF:10.1.2.3", 0x0A010203}, {"fe80::1", 0},
      {"1.2.3", 0},                  {"1.2.3.256", 0},
      {"1.2.3.4.5", 0},              {"1.2.3.4 ", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ip2u(c.text), c.num) << c.text;
  EXPECT_EQ(ip2u(std::array<uint8_t, 4>{10, 1, 2, 3}), 0x0A010203u);
  EXPECT_EQ(u2ip(0xC0A80114), (std::array<uint8_t, 4>{192, 168, 1, 20}));
  EXPECT_EQ(ipText(0xC0A80114), "192.168.1.20");
  EXPECT_EQ(itoa(16), "16");
  EXPECT_EQ(itoa(32), "32");
  const uint8_t mac[] = {0x00, 0x1A, 0x2b, 0xff, 0x09, 0x10};
  EXPECT_EQ(macText(mac), "00:1a:2b:ff:09:10");
  EXPECT_EQ(macText({}), "");
}

TEST(NetInfo, FinishIfaceRanges) {
  struct Case {
    const char* ip;
    int64_t reported;
    int64_t prefix;
    bool limited;
    const char* network;
    const char* first;
    const char* last;
    int64_t hosts;
  } cases[] = {
      {"192.168.1.20", 24, 24, false, "192.168.1.0/24", "192.168.1.1", "192.168.1.254", 254},
      {"10.1.2.3", 8, 8, true, "10.1.0.0/16", "10.1.0.1", "10.1.255.254", 65534},
      {"10.1.2.3", 1, 1, true, "10.1.0.0/16", "10.1.0.1", "10.1.255.254", 65534},
      {"172.16.5.5", 16, 16, false, "172.16.0.0/16", "172.16.0.1", "172.16.255.254", 65534},
      {"10.9.8.7", 0, 24, false, "10.9.8.0/24", "10.9.8.1", "10.9.8.254", 254},
      {"10.9.8.7", 33, 24, false, "10.9.8.0/24", "10.9.8.1", "10.9.8.254", 254},
      {"10.9.8.7", 255, 24, false, "10.9.8.0/24", "10.9.8.1", "10.9.8.254", 254},
      {"192.168.7.9", 30, 30, false, "192.168.7.8/30", "192.168.7.9", "192.168.7.10", 2},
      {"192.168.7.9", 31, 31, false, "192.168.7.8/31", "192.168.7.8", "192.168.7.9", 2},
      {"192.168.7.9", 32, 32, false, "192.168.7.9/32", "192.168.7.9", "192.168.7.9", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ip) + "/" + std::to_string(c.reported));
    Iface f = make(c.ip, c.reported);
    EXPECT_EQ(f.Prefix, c.prefix);
    EXPECT_EQ(f.Limited, c.limited);
    EXPECT_EQ(f.Network, c.network);
    EXPECT_EQ(f.ip4, ip2u(c.ip));
    EXPECT_EQ(ipText(f.firstHost), c.first);
    EXPECT_EQ(ipText(f.lastHost), c.last);
    EXPECT_EQ(f.Hosts, c.hosts);
    EXPECT_LE(f.firstHost, f.lastHost);
  }
}

TEST(NetInfo, VirtualAndDefault) {
  struct Case {
    const char* name;
    const char* desc;
    bool isVirt;
  } cases[] = {
      {"vEthernet (WSL)", "Hyper-V Virtual Ethernet Adapter", true},
      {"Ethernet 3", "TAP-Windows Adapter V9", true},
      {"tap0", "", false},  // "tap" needs a following "-" or blank
      {"Ethernet", "Intel(R) Ethernet Connection I219-V", false},
      {"wlan0", "iwlwifi", false},
      {"docker0", "bridge pseudo-interface", true},
      {"wg0", "wireguard pseudo-interface", true},
      {"eth1", "Realtek TAP adapter", true},
      {"tailscale0", "tun pseudo-interface", true},
      {"DOC\u212AER", "", true},  // Kelvin sign lower-cases to 'k'
      {"\u0130nternal", "V\u0130RTUALBOX", true},
      {"Bluetooth-Netzwerkverbindung", "", true},
      {"", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isVirtual(c.name, c.desc), c.isVirt) << c.name;

  EXPECT_TRUE(make("10.0.0.2", 24, "tun0", "OpenVPN", "10.0.0.1").Default);
  EXPECT_TRUE(make("10.0.0.2", 24, "tun0", "OpenVPN", "10.0.0.1").Virtual);
  EXPECT_FALSE(make("10.0.0.2", 24, "tun0", "OpenVPN").Default);
  EXPECT_TRUE(make("10.0.0.2", 24, "eth0", "e1000e").Default);
}

TEST(NetInfo, AddressesWithoutRecord) {
  EXPECT_TRUE(skippedAddress(ip2u("127.0.0.1")));
  EXPECT_TRUE(skippedAddress(ip2u("127.255.1.1")));
  EXPECT_TRUE(skippedAddress(ip2u("169.254.10.20")));
  EXPECT_FALSE(skippedAddress(ip2u("169.253.10.20")));
  EXPECT_FALSE(skippedAddress(ip2u("192.0.2.10")));
}

TEST(NetInfo, SortOrder) {
  std::vector<Iface> list = {
      make("10.0.0.1", 24, "WLAN"),
      make("10.0.1.1", 24, "docker0", "bridge pseudo-interface"),
      make("10.0.2.1", 24, "Ethernet 2", "", "10.0.2.254"),
      make("10.0.3.1", 24, "tun0", "OpenVPN", "10.0.3.254"),
      make("10.0.4.1", 24, "Ethernet"),
      make("10.0.5.1", 24, "ethernet"),
      make("10.0.6.1", 24, "Ethernet"),  // same keys as 10.0.4.1: keeps system order
      make("10.0.7.1", 24, "\xc3\x84thernet"),  // non-ASCII sorts after ASCII bytes
  };
  sortIfaces(list);
  std::vector<std::string> got;
  for (const auto& f : list) got.push_back(f.Name + " " + f.IP);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "Ethernet 2 10.0.2.1", "tun0 10.0.3.1", "Ethernet 10.0.4.1",
                     "Ethernet 10.0.6.1", "WLAN 10.0.0.1", "ethernet 10.0.5.1",
                     "\xc3\x84thernet 10.0.7.1", "docker0 10.0.1.1"}));
}

TEST(NetInfo, NeighbourRows) {
  const std::vector<uint8_t> unicast = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  struct Case {
    const char* what;
    NeighKind kind;
    std::vector<uint8_t> mac;
    bool kept;
  } cases[] = {
      {"dynamic unicast", NeighKind::Dynamic, unicast, true},
      {"static unicast", NeighKind::Static, unicast, true},
      {"invalid", NeighKind::Invalid, unicast, false},
      {"other", NeighKind::Other, unicast, false},
      {"short", NeighKind::Dynamic, {0x00, 0x11, 0x22, 0x33}, false},
      {"long", NeighKind::Dynamic, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}, false},
      {"zero", NeighKind::Dynamic, {0, 0, 0, 0, 0, 0}, false},
      {"broadcast", NeighKind::Static, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, false},
      {"multicast", NeighKind::Dynamic, {0x01, 0x00, 0x5e, 0x00, 0x00, 0xfb}, false},
      {"locally administered", NeighKind::Dynamic, {0x02, 0x42, 0xac, 0x11, 0x00, 0x02}, true},
  };
  for (const auto& c : cases) {
    auto e = neighbourEntry(0xC0000205, c.kind, c.mac);
    EXPECT_EQ(e.has_value(), c.kept) << c.what;
    if (e) {
      EXPECT_EQ(e->IP, (std::array<uint8_t, 4>{192, 0, 2, 5}));
      EXPECT_TRUE(std::equal(e->MAC.begin(), e->MAC.end(), c.mac.begin()));
    }
  }
  EXPECT_TRUE(isZeroMAC(std::vector<uint8_t>{0, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(isZeroMAC(unicast));
}

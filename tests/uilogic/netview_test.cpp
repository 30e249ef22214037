#include "ui/netview.h"

#include <gtest/gtest.h>

using engine::ArpEntry;
using engine::Iface;

namespace {
Iface iface(std::string name, std::string ip, std::string gw = "") {
  Iface f;
  f.ID = name + "|" + ip;
  f.Name = name;
  f.IP = ip;
  f.Prefix = 24;
  f.MAC = "02:aa:bb:cc:dd:ee";
  f.Gateway = gw;
  f.Hosts = 254;
  return f;
}
ArpEntry arp(uint8_t last, uint8_t macLast) {
  ArpEntry e;
  e.IP = {192, 168, 1, last};
  e.MAC = {0x00, 0x11, 0x22, 0x33, 0x44, macLast};
  return e;
}
}  // namespace

TEST(NetView, CardAdapterAndGatewayVendor) {
  auto vendor = [](const ArpEntry& e) { return e.MAC[5] == 0x01 ? std::string("AVM") : ""; };
  Iface plain = iface("wlan0", "10.0.0.5");
  Iface withGw = iface("eth0", "192.168.1.20", "192.168.1.1");
  withGw.DNS = {"192.168.1.1", "192.168.1.2", "9.9.9.9"};

  auto s = ui::buildNetState({plain, withGw}, {arp(1, 0x01), arp(7, 0x01)}, "box", vendor);
  EXPECT_EQ(s.ip, "192.168.1.20/24");
  EXPECT_EQ(s.ifname, "eth0");
  EXPECT_EQ(s.gwVendor, "AVM");
  // The later of two entries for the gateway wins; without a vendor name the MAC shows.
  s = ui::buildNetState({withGw}, {arp(1, 0x01), arp(1, 0x02)}, "box", vendor);
  EXPECT_EQ(s.gwVendor, "00:11:22:33:44:02");
  s.loaded = true;
  auto t = ui::cardTexts(s);
  EXPECT_EQ(t.gwVal, "192.168.1.1");
  EXPECT_EQ(t.gwSub, "00:11:22:33:44:02");
  EXPECT_EQ(t.dnsVal, "192.168.1.1");
  EXPECT_EQ(t.dnsSub, "192.168.1.2 · 9.9.9.9");
  EXPECT_EQ(t.pcSub, "192.168.1.20/24 · 02:AA:BB:CC:DD:EE");

  // No gateway anywhere: the first adapter, and the "none" texts even when it has DNS.
  plain.DNS = {"10.0.0.1"};
  s = ui::buildNetState({plain}, {}, "", vendor);
  s.loaded = true;
  t = ui::cardTexts(s);
  EXPECT_EQ(t.pcVal, "–");
  EXPECT_EQ(t.gwVal, "–");
  EXPECT_EQ(t.gwSub, "kein Standard-Gateway");
  EXPECT_EQ(t.dnsVal, "–");
  EXPECT_EQ(t.dnsSub, "nicht ermittelbar");
  // Gateway not in the ARP cache: the adapter's name; a single DNS server is "primär".
  withGw.DNS = {"192.168.1.1"};
  s = ui::buildNetState({withGw}, {}, "box", vendor);
  s.loaded = true;
  t = ui::cardTexts(s);
  EXPECT_EQ(t.gwSub, "eth0");
  EXPECT_EQ(t.dnsSub, "primär");
  // No adapters at all.
  s = ui::buildNetState({}, {}, "box", vendor);
  s.loaded = true;
  t = ui::cardTexts(s);
  EXPECT_EQ(t.pcVal, "box");
  EXPECT_EQ(t.pcSub, "");
}

TEST(NetView, PublicCard) {
  engine::PublicInfo p;
  p.Source = "example.net/ip";
  EXPECT_EQ(ui::publicSubLine(p), "via example.net/ip");
  p.ISP = "Provider";
  p.Country = "DE";
  EXPECT_EQ(ui::publicSubLine(p), "Provider · DE");
  p.City = "Berlin";
  EXPECT_EQ(ui::publicSubLine(p), "Provider · Berlin, DE");

  ui::netState s;
  s.pubBusy = true;
  s.pubIP = "203.0.113.9";
  auto t = ui::cardTexts(s);
  EXPECT_EQ(t.pubVal, "…");
  EXPECT_TRUE(t.pubMuted);
  EXPECT_EQ(t.pubSub, " ");
  EXPECT_FALSE(t.adaptersShown);
  s.pubBusy = false;
  t = ui::cardTexts(s);
  EXPECT_EQ(t.pubVal, "203.0.113.9");
  EXPECT_FALSE(t.pubMuted);
}

TEST(NetView, AdapterRowsAndSummary) {
  Iface a = iface("eth0", "192.168.1.20", "192.168.1.1");
  a.Virtual = true;
  Iface b = iface("br0", "10.0.0.1");
  b.Prefix = 8;
  b.Hosts = 65534;
  b.Limited = true;
  Iface c = iface("tun0", "10.8.0.2");
  EXPECT_EQ(ui::ifaceCheckText(a), "eth0 · GW · virt");
  EXPECT_EQ(ui::ifaceDetail(b), "10.0.0.1/8 · 65'534 · max /16");
  std::map<std::string, bool> sel{{a.ID, true}, {b.ID, true}, {c.ID, false}};
  EXPECT_EQ(ui::ifSumText({a, b, c}, sel), "  2/3 · 65'788 IPs");
  EXPECT_TRUE(ui::anySelected({a, b, c}, sel));
  EXPECT_EQ(ui::ifSumText({a, b, c}, {}), "  0/3 · 0 IPs");
  EXPECT_FALSE(ui::anySelected({c}, sel));
}

#include "ui/filter.h"

#include <gtest/gtest.h>

using engine::Device;

namespace {
Device dev(uint32_t last, std::string status = "online") {
  Device d;
  d.IPNum = (192u << 24) | (2u << 8) | last;
  d.IP = "192.0.2." + std::to_string(last);
  d.Status = std::move(status);
  return d;
}
std::vector<uint32_t> order(const std::vector<Device>& v) {
  std::vector<uint32_t> out;
  for (const auto& d : v) out.push_back(d.IPNum & 0xff);
  return out;
}
}  // namespace

TEST(Filter, KeysAndSearch) {
  Device web = dev(1);
  web.Ports = {80};
  web.Web = true;
  Device ssh = dev(2, "new");
  ssh.Ports = {22};
  Device off = dev(3, "offline");
  Device back = dev(4, "back");
  struct Case {
    const char* filter;
    std::vector<uint32_t> want;
  } cases[] = {{"all", {1, 2, 3, 4}},   {"online", {1, 2, 4}}, {"new", {2, 4}},
               {"offline", {3}},        {"web", {1}},          {"remote", {2}},
               {"ports", {1, 2}},       {"bogus", {1, 2, 3, 4}}};
  std::vector<Device> all{web, ssh, off, back};
  for (const auto& c : cases) {
    auto r = ui::applyFilter(all, c.filter, "", "ip", false);
    EXPECT_EQ(order(r.shown), c.want) << c.filter;
    EXPECT_EQ(r.web, 1);
    EXPECT_EQ(r.remote, 1);
  }
  // "80" matches the open port, and also any field containing the digits.
  Device mac80 = dev(5);
  mac80.MAC = "aa:80:00:00:00:01";
  all.push_back(mac80);
  EXPECT_EQ(order(ui::applyFilter(all, "all", "80", "ip", false).shown),
            (std::vector<uint32_t>{1, 5}));
  // A query may match across the blank between two fields (IP then MAC).
  ssh.MAC = "de:ad:be:ef:00:01";
  EXPECT_TRUE(ui::visible("all", ".2 de:ad", ssh));
}

TEST(Filter, SortKeysMissingLastAndAddressTies) {
  Device a = dev(10), b = dev(11), c = dev(12), d = dev(13);
  a.Hostname = "zeta.lan";
  c.Hostname = "Alpha.lan";
  std::vector<Device> all{a, b, c, d};
  EXPECT_EQ(order(ui::applyFilter(all, "all", "", "host", false).shown),
            (std::vector<uint32_t>{12, 10, 11, 13}));
  EXPECT_EQ(order(ui::applyFilter(all, "all", "", "host", true).shown),
            (std::vector<uint32_t>{10, 12, 11, 13}));

  a.Web = true, a.Ports = {80};
  c.Ports = {22};
  all = {a, b, c, d};
  EXPECT_EQ(order(ui::applyFilter(all, "all", "", "web", false).shown),
            (std::vector<uint32_t>{10, 12, 11, 13}));
  EXPECT_EQ(order(ui::applyFilter(all, "all", "", "web", true).shown),
            (std::vector<uint32_t>{11, 13, 12, 10}));

  a.Status = "offline", b.Status = "back", c.Status = "online", d.Status = "new";
  all = {a, b, c, d};
  EXPECT_EQ(order(ui::applyFilter(all, "all", "", "status", false).shown),
            (std::vector<uint32_t>{13, 11, 12, 10}));
  // A key that is not in the table sorts like "ip", so the direction still applies.
  EXPECT_EQ(order(ui::applyFilter(all, "all", "", "nonsense", true).shown),
            (std::vector<uint32_t>{13, 12, 11, 10}));
}

TEST(Filter, TypeSortOwnAddressAndUnknownLast) {
  Device self = dev(5);
  self.Self = true;
  self.Type = "Dieser PC";
  Device unknown = dev(1);
  Device typed = dev(9);
  typed.Type = "Drucker";
  for (bool desc : {false, true}) {
    auto shown = ui::applyFilter({unknown, self, typed}, "all", "", "type", desc).shown;
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown.back().IPNum & 0xff, 1u) << desc;
  }
  EXPECT_EQ(ui::sortValue("type", self).text, "dieser pc");
  EXPECT_FALSE(ui::sortValue("type", self).missing);
}

TEST(Filter, CountLineAndEmptyTexts) {
  EXPECT_EQ(ui::countText(3, 12, 5, 2), "  3/12 · 5 web · 2 remote");
  EXPECT_EQ(ui::countText(0, 0, 0, 0), "");
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(ui::emptyTexts(true, "offline", "", false),
            P("Keine Treffer", "Noch kein Gerät mit passenden Ports."));
  EXPECT_EQ(ui::emptyTexts(true, "offline", "x", false),
            P("Keine Treffer", "Suche oder Filter anpassen."));
  EXPECT_EQ(ui::emptyTexts(true, "all", "x", true), P("Keine Treffer", "Suche oder Filter anpassen."));
  EXPECT_EQ(ui::emptyTexts(false, "all", "", true),
            P("Scanne …", "Gefundene Geräte erscheinen sofort."));
  EXPECT_EQ(ui::emptyTexts(false, "web", "", false),
            P("Keine Geräte", "Netzwerk wählen und Scan starten."));
  EXPECT_EQ(ui::sortName("vendor"), "Hersteller");
  EXPECT_EQ(ui::sortName("nope"), "");
}

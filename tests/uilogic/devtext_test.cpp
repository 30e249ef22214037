#include "ui/devtext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

using engine::Device;

Device dev() {
  Device d;
  d.IP = "192.0.2.20";
  d.Status = "online";
  return d;
}

TEST(DevText, VendorGuessOrder) {
  struct Case {
    const char* name;
    std::string type, category, vendor, host;
    bool self;
    std::string wantLabel, wantCategory;
  } cases[] = {
      {"stored type wins", "Gateway / Router", "router", "Synology Inc.", "iphone", false, "Gateway / Router", "router"},
      {"own address keeps its stored fields", "", "self", "Synology Inc.", "iphone", true, "", "self"},
      {"strong vendor before host name", "", "", "Synology Incorporated", "iphone-anna", false, "Synology NAS", "nas"},
      {"host name before weak vendor", "", "", "TP-LINK TECHNOLOGIES CO.,LTD.", "iphone-anna", false, "iPhone", "phone"},
      {"weak vendor", "", "", "TP-LINK TECHNOLOGIES CO.,LTD.", "", false, "TP-Link Gerät", "network"},
      {"first label of the host name", "", "", "", "kellerbox.lan", false, "kellerbox", "device"},
      {"nothing known", "", "", "", "", false, "", ""},
  };
  for (const auto& c : cases) {
    Device d = dev();
    d.Type = c.type, d.Category = c.category, d.Vendor = c.vendor, d.Hostname = c.host, d.Self = c.self;
    auto [label, category] = ui::vendorGuess(d);
    EXPECT_EQ(label, c.wantLabel) << c.name;
    EXPECT_EQ(category, c.wantCategory) << c.name;
  }
}

TEST(DevText, TypeLine) {
  struct Case {
    const char* name;
    std::string type, host;
    bool self, gateway, probing, web;
    std::string want;
  } cases[] = {
      {"own address", "NAS", "", true, true, true, true, "Dieser PC"},
      {"gateway type already says so", "Gateway / Router", "", false, true, false, false, "Gateway / Router"},
      {"gateway gets the marker", "FRITZ!Box", "", false, true, false, false, "FRITZ!Box · GW"},
      {"marker is case-sensitive", "gateway box", "", false, true, false, false, "gateway box · GW"},
      {"host label", "", "kellerbox.lan", false, false, true, true, "kellerbox"},
      {"fingerprint pending", "", "", false, false, true, true, "erkenne …"},
      {"web device", "", "", false, false, false, true, "Web-Gerät"},
      {"unknown", "", "", false, false, false, false, "Unbekanntes Gerät"},
      {"unknown gateway", "", "", false, true, false, false, "Unbekanntes Gerät · GW"},
  };
  for (const auto& c : cases) {
    Device d = dev();
    d.Type = c.type, d.Hostname = c.host, d.Self = c.self, d.Gateway = c.gateway, d.Probing = c.probing, d.Web = c.web;
    EXPECT_EQ(ui::deviceTypeText(d), c.want) << c.name;
  }
}

TEST(DevText, RowCategory) {
  Device d = dev();
  EXPECT_EQ(ui::rowCategory(d), "unknown");
  d.Web = true;
  EXPECT_EQ(ui::rowCategory(d), "web");
  d.Hostname = "kellerbox";
  EXPECT_EQ(ui::rowCategory(d), "device");
  d.Category = "printer";
  EXPECT_EQ(ui::rowCategory(d), "printer");
}

TEST(DevText, DetailLine) {
  setenv("TZ", "UTC", 1);
  tzset();
  struct Case {
    const char* name;
    std::string status;
    bool web;
    std::vector<int64_t> ports;
    std::string title, server, banner, detail;
    std::string want;
  } cases[] = {
      {"offline shows the clock time", "offline", true, {80}, "Titel", "", "", "", "offline seit 07:05:09"},
      {"title first", "online", true, {80}, "Router Login", "nginx", "SSH: x", "d", "Router Login"},
      {"blank title, no server: banner", "online", true, {80, 22}, "  ", "", "SSH: OpenSSH", "d", "SSH: OpenSSH"},
      {"only a detail text", "online", true, {443}, "", "", "", "Keine HTTP-Antwort", "Keine HTTP-Antwort"},
      {"web with nothing known", "back", true, {80}, "", "", "", "", ""},
      {"no web port: banner", "new", false, {22}, "t", "s", "SSH: dropbear", "", "SSH: dropbear"},
      {"no open port", "online", false, {}, "", "", "", "", "keine offenen Ports"},
      {"remote port without banner", "online", false, {23}, "", "", " ", "", ""},
  };
  for (const auto& c : cases) {
    Device d = dev();
    d.Status = c.status, d.Web = c.web, d.Ports = c.ports;
    d.Title = c.title, d.Server = c.server, d.Banner = c.banner, d.Detail = c.detail;
    d.LastSeen = (7 * 3600 + 5 * 60 + 9) * 1000LL + 999;
    EXPECT_EQ(ui::rowDetailText(d), c.want) << c.name;
  }
}

TEST(DevText, StatusColorAndTextHelpers) {
  EXPECT_EQ(ui::statusColor("new"), ui::colNew);
  EXPECT_EQ(ui::statusColor("back"), ui::colNew);
  EXPECT_EQ(ui::statusColor("offline"), ui::colOffline);
  EXPECT_EQ(ui::statusColor("online"), ui::colOnline);
  EXPECT_EQ(ui::statusColor(""), ui::colOnline);

  EXPECT_EQ(ui::firstNonEmpty({"", " \t", " a ", "b"}), " a ");
  EXPECT_EQ(ui::firstNonEmpty({"", "\u00a0"}), "");
  EXPECT_EQ(ui::nonEmpty({"", " ", "x"}), (std::vector<std::string>{" ", "x"}));
}

}  // namespace

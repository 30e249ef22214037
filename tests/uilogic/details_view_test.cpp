#include "ui/details_view.h"

#include <cstdlib>

#include <gtest/gtest.h>

TEST(DetailsView, RowsInOrderWithBlankOnesLeftOut) {
  setenv("TZ", "UTC", 1);
  tzset();
  engine::Device d;
  d.Status = "back";
  d.LastSeen = 1741183629000;   // 2025-03-05 14:07:09 UTC
  d.FirstSeen = 1741183629000;
  d.IP = "192.0.2.9";
  d.Hostname = "  ";
  d.MAC = "aa:bb:cc:00:11:22";
  d.Ports = {22, 443};
  d.Title = " Login ";
  d.Banner = "SSH: OpenSSH_9.2 | VNC: RFB 003.008";
  d.Sources = {"ARP", "Ping", "TCP"};
  d.Iface = "eth0";
  auto rows = ui::detailRows(d);
  std::vector<std::pair<std::string, std::string>> want = {
      {"Status", "wieder online"},
      {"Zuletzt", "05.03. 14:07:09"},
      {"Erstmals", "05.03. 14:07:09"},
      {"IP", "192.0.2.9"},
      {"MAC", "AA:BB:CC:00:11:22"},
      {"Ports", "22, 443"},
      {"Titel", " Login "},
      {"Banner", "SSH: OpenSSH_9.2\nVNC: RFB 003.008"},
      {"Quelle", "ARP, Ping, TCP"},
      {"Netz", "eth0"},
  };
  EXPECT_EQ(rows, want);
  d.Status = "offline";
  EXPECT_EQ(ui::detailRows(d).front().second, "OFFLINE");
  d.Status = "weird";
  EXPECT_EQ(ui::detailRows(d).front().first, "Zuletzt");
}

TEST(DetailsView, PortActions) {
  struct Case {
    int64_t port;
    bool url;
    const char* text;
    const char* note;
    const char* label;
  } cases[] = {
      {80, true, "http://10.0.0.1/", "", "HTTP"},
      {443, true, "https://10.0.0.1/", "", "HTTPS"},
      {22, false, "ssh 10.0.0.1", "Kopiert: ssh 10.0.0.1", "SSH"},
      {23, false, "telnet 10.0.0.1", "Kopiert: telnet 10.0.0.1", "Telnet"},
      {5900, false, "10.0.0.1:5900", "Kopiert: 10.0.0.1:5900", "VNC"},
  };
  for (const auto& c : cases) {
    auto a = ui::portAction("10.0.0.1", c.port);
    EXPECT_EQ(a.openURL, c.url) << c.port;
    EXPECT_EQ(a.text, c.text);
    EXPECT_EQ(a.note, c.note);
    EXPECT_EQ(ui::portButtonLabel(c.port), c.label);
  }
}

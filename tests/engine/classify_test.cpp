// Tests of the device classifiers: table integrity, keyword edges, rule order and fall-backs.
#include "engine/classify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace engine {
namespace {

bool knownCategory(std::string_view key) {
  return std::find(kCategoryKeys.begin(), kCategoryKeys.end(), key) != kCategoryKeys.end();
}

// Every keyword non-empty and without upper-case ASCII letters.
void expectKeywordsOk(const KeywordList& kws, const std::string& where) {
  for (std::string_view k : kws) {
    EXPECT_FALSE(k.empty()) << where;
    EXPECT_TRUE(std::none_of(k.begin(), k.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
        << where << ": " << k;
  }
}

TEST(ClassifyTables, RowCountsAndPasses) {
  EXPECT_EQ(webRules.size(), 167u);
  EXPECT_EQ(vendorRules.size(), 39u);
  EXPECT_EQ(bannerRules.size(), 15u);
  EXPECT_EQ(hostRules.size(), 31u);
  auto weak = std::count_if(vendorRules.begin(), vendorRules.end(),
                            [](const VendorRule& r) { return r.weak; });
  EXPECT_EQ(weak, 15);
  EXPECT_EQ(vendorRules.size() - weak, 24u);
}

TEST(ClassifyTables, RowsAreWellFormed) {
  for (std::size_t i = 0; i < webRules.size(); ++i) {
    const WebRule& r = webRules[i];
    const std::string where = "web row " + std::to_string(i);
    EXPECT_FALSE(r.anyOf.empty()) << where;
    EXPECT_FALSE(r.typeText.empty()) << where;
    EXPECT_TRUE(knownCategory(r.categoryKey)) << where << ": " << r.categoryKey;
    expectKeywordsOk(r.anyOf, where);
    expectKeywordsOk(r.allOf, where);
    expectKeywordsOk(r.vendorAny, where);
  }
  for (std::size_t i = 0; i < vendorRules.size(); ++i) {
    const std::string where = "vendor row " + std::to_string(i);
    EXPECT_FALSE(vendorRules[i].keywords.empty()) << where;
    EXPECT_FALSE(vendorRules[i].typeText.empty()) << where;
    EXPECT_TRUE(knownCategory(vendorRules[i].categoryKey)) << where;
    expectKeywordsOk(vendorRules[i].keywords, where);
  }
  for (auto [table, name] : {std::pair{bannerRules, "banner"}, std::pair{hostRules, "host"}}) {
    for (std::size_t i = 0; i < table.size(); ++i) {
      const std::string where = std::string(name) + " row " + std::to_string(i);
      EXPECT_FALSE(table[i].keywords.empty()) << where;
      EXPECT_FALSE(table[i].typeText.empty()) << where;
      EXPECT_TRUE(knownCategory(table[i].categoryKey)) << where;
      expectKeywordsOk(table[i].keywords, where);
    }
  }
}

// The web rows with a condition beyond anyOf, and rows at the borders of the groups: a row
// lost or shifted in the table shows up here.
TEST(ClassifyTables, WebRowLandmarks) {
  std::vector<std::size_t> allOfRows, vendorAnyRows;
  for (std::size_t i = 0; i < webRules.size(); ++i) {
    if (!webRules[i].allOf.empty()) {
      allOfRows.push_back(i);
      EXPECT_EQ(webRules[i].allOf.size(), 1u) << i;
    }
    if (!webRules[i].vendorAny.empty()) vendorAnyRows.push_back(i);
  }
  EXPECT_EQ(allOfRows, (std::vector<std::size_t>{7, 22, 26, 30, 31, 89, 93, 109, 114, 122, 123,
                                                  125, 140, 158, 163, 165}));
  EXPECT_EQ(vendorAnyRows, (std::vector<std::size_t>{23, 44, 111}));

  const std::vector<std::pair<std::size_t, std::string_view>> landmarks = {
      {0, "FRITZ!Box Router"},     {38, "Google WLAN"},         {39, "Synology NAS"},
      {44, "ASUSTOR NAS"},         {45, "ASUSTOR NAS"},         {49, "Proxmox Server"},
      {66, "UniFi Protect"},       {67, "Home Assistant"},      {85, "sonnen Batterie"},
      {97, "Hikvision IP-Kamera"}, {106, "Video-Recorder (NVR)"}, {109, "Video-Recorder (NVR)"},
      {111, "HP Drucker"},         {112, "HP Drucker"},         {114, "Canon Drucker"},
      {115, "Canon Drucker"},      {130, "Sonos Lautsprecher"}, {140, "Samsung Smart-TV"},
      {148, "Yealink IP-Telefon"}, {155, "APC USV"},            {160, "Raspberry Pi"},
      {166, "Modem / Router"}};
  for (auto [row, type] : landmarks) EXPECT_EQ(webRules[row].typeText, type) << row;
}

TEST(ClassifyMatch, KeywordEdges) {
  struct Case {
    std::string_view s, kw;
    bool want;
  };
  const Case cases[] = {
      {"canasta", "nas", false},
      {"my-nas", "nas", true},
      {"nas", "nas", true},
      {"nas 2", "nas", true},
      {"the nas", "nas", true},
      {"synology-ds", "synology", true},   // 8 bytes: plain substring
      {"xfritzboxes", "fritzbox", true},  // 8 bytes: plain substring
      {"knxnet", "knx", false},
      {"xrosssh", "rosssh", false},  // exactly 6 bytes: still needs word edges
      {"rosssh-2", "rosssh", true},
      {"hp inc.", "hp ", true},  // trailing blank: only the left edge counts
      {"php inc", "hp ", false},
      {"asdsm dsm ", "dsm ", true},  // first occurrence inside a word, later a whole word
      {"ssdsm x", "dsm ", false},
      {"nasnas nas", "nas", true},
      {"tado°c", "tado°", true},  // ends in a non-ASCII byte: only the left edge counts
      {"mytado°", "tado°", false},
      {"énas", "nas", true},  // bytes of a multi-byte character are word edges
      {"", "nas", false},
      {"anything", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(matchKW(c.s, c.kw), c.want) << c.s << " / " << c.kw;
}

TEST(ClassifyMatch, ContainsAnyAndIsAlnum) {
  EXPECT_FALSE(containsAny("nas", std::vector<std::string_view>{}));
  EXPECT_TRUE(containsAny("my nas", std::vector<std::string_view>{"qnap", "nas"}));
  EXPECT_FALSE(containsAny("canasta", std::vector<std::string_view>{"qnap", "nas"}));
  EXPECT_TRUE(isAlnum('a') && isAlnum('Z') && isAlnum('0') && isAlnum('9'));
  EXPECT_FALSE(isAlnum('-') || isAlnum(' ') || isAlnum('_') || isAlnum(0xC3) || isAlnum(0xA9));
}

struct Want {
  std::string_view type, category;
};

void expectGuess(const TypeGuess& got, Want want, const std::string& what) {
  EXPECT_EQ(got.first, want.type) << what;
  EXPECT_EQ(got.second, want.category) << what;
}

TEST(ClassifyWeb, RuleOrderAndConditions) {
  struct Case {
    std::string_view text, vendor;
    Want want;
  };
  const Case cases[] = {
      {"tp-link switch tl-sg108e", "", {"TP-Link Switch", "network"}},  // before the router row
      {"tp-link archer c7", "", {"TP-Link Router", "router"}},
      {"deco m5", "tp-link systems inc.", {"TP-Link Deco", "network"}},
      {"deco m5", "", {"", ""}},  // the vendor condition fails
      {"laserjet", "acme corp", {"HP Drucker", "printer"}},  // falls through to the product row
      {"embedded web server", "hp inc.", {"HP Drucker", "printer"}},
      {"embedded web server", "hewlett packard", {"HP Drucker", "printer"}},
      {"embedded web server", "acme corp", {"", ""}},
      {"embedded web server", "hp", {"", ""}},  // "hp " needs the blank
      {"asustor adm login", "asustor inc.", {"ASUSTOR NAS", "nas"}},
      {"adm login", "", {"", ""}},
      {"sunrise", "", {"", ""}},  // the allOf keyword is missing
      {"sunrise router", "", {"Sunrise Router", "router"}},
      {"huawei router", "", {"Huawei Router", "router"}},
      {"huawei sun2000 inverter", "", {"Huawei Wechselrichter", "energy"}},
      {"samsung syncthru tv", "", {"Samsung Drucker", "printer"}},
      {"samsung tv", "", {"Samsung Smart-TV", "tv"}},
      {"fritz!box 7590 router login", "", {"FRITZ!Box Router", "router"}},  // generic rows last
      {"router login", "", {"Router", "router"}},
      {"cable modem status", "", {"Modem / Router", "router"}},
      {"unifi protect", "", {"Ubiquiti UniFi", "network"}},  // "unifi" of row 8 comes first
      {"tado° bridge", "", {"tado Thermostat", "iot"}},
      {"nvr login", "", {"Video-Recorder (NVR)", "camera"}},
      {"canasta", "", {"", ""}},
      {"", "", {"", ""}},
  };
  for (const Case& c : cases)
    expectGuess(classify(c.text, c.vendor), c.want, std::string(c.text) + " / " + std::string(c.vendor));
}

TEST(ClassifyVendorRules, PassesAndCase) {
  struct Case {
    std::string_view vendor;
    bool weak;
    Want want;
  };
  const Case cases[] = {
      {"", false, {"", ""}},
      {"", true, {"", ""}},
      {"Microsoft Corporation", false, {"", ""}},
      {"Microsoft Corporation", true, {"Hyper-V VM", "server"}},
      {"AVM Audiovisuelles Marketing und Computersysteme GmbH", false, {"FRITZ! Gerät", "router"}},
      {"TP-LINK TECHNOLOGIES CO.,LTD.", false, {"", ""}},
      {"TP-LINK TECHNOLOGIES CO.,LTD.", true, {"TP-Link Gerät", "network"}},
      {"Schneider Electric", false, {"APC USV", "power"}},  // strong row among weak rows
      {"Apcon Inc", false, {"", ""}},                        // "apc" needs word edges
      {"Sonos, Inc.", false, {"Sonos Lautsprecher", "media"}},
      {"Sony Corporation", true, {"Sony Gerät", "tv"}},
      {"Samsung Electronics Co.,Ltd", true, {"Samsung Gerät", "tv"}},
      {"Intel Corporate", true, {"PC / Server", "pc"}},
      {"Raspberry Pi Trading Ltd", false, {"Raspberry Pi", "server"}},
      {"SEIKO EPSON CORPORATION", false, {"Epson Drucker", "printer"}},
  };
  for (const Case& c : cases)
    expectGuess(classifyVendor(c.vendor, c.weak), c.want,
                std::string(c.vendor) + (c.weak ? " weak" : " strong"));
}

TEST(ClassifyBannerRules, StepsInOrder) {
  struct Case {
    std::string_view banner, vendor;
    Want want;
  };
  const Case cases[] = {
      {"", "", {"Fernzugriff-Dienst", "device"}},
      {"SSH: OpenSSH_9.2p1 Debian-2", "", {"Debian-Server", "server"}},  // rules before markers
      {"SSH: OpenSSH_8.0", "", {"Linux/Unix-Host", "server"}},
      {"SSH: ROSSSH", "", {"MikroTik Router", "router"}},
      {"SSH: OpenSSH_8.4p1 Raspbian-5+deb11u1", "", {"Raspberry Pi", "server"}},
      {"SSH: OpenSSH_for_Windows_8.1", "", {"Windows-PC", "pc"}},
      {"SSH: dropbear_2020.81 | Telnet: login:", "", {"Embedded Linux", "device"}},
      {"SSH: OpenSSH_8.0", "Synology Incorporated", {"Synology NAS", "nas"}},  // strong vendor
      {"VNC: RFB 003.008", "", {"VNC-Rechner", "pc"}},
      {"SSH: SSH-2.0-Go", "", {"SSH-Gerät", "device"}},
      {"Telnet: login:", "Cisco Systems, Inc", {"Telnet-Gerät", "device"}},  // markers before weak
      {"", "Cisco Systems, Inc", {"Cisco Gerät", "network"}},  // weak vendor before empty banner
      {"", "AVM GmbH", {"FRITZ! Gerät", "router"}},
      {"hello", "", {"", ""}},
  };
  for (const Case& c : cases)
    expectGuess(classifyBanner(c.banner, c.vendor), c.want,
                std::string(c.banner) + " / " + std::string(c.vendor));
}

TEST(ClassifyShortHost, Cases) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"  printer.local. ", "printer"},
      {"192.168.1.20", "192.168.1.20"},
      {"192.168.1.20.", "192.168.1.20"},
      {"fe80::1", "fe80::1"},
      {".hidden", ".hidden"},
      {"NAS.box", "NAS"},
      {"host.", "host"},
      {"x..", "x"},
      {"1.2.3", "1"},  // not an address literal
      {"", ""},
      {" \t\n", ""},
      {".", ""},
      {"\xC2\xA0" "box.lan\t", "box"},  // non-breaking space counts as white space
  };
  for (auto [in, want] : cases) EXPECT_EQ(shortHost(in), want) << "[" << in << "]";
}

TEST(ClassifyHostnameRules, PatternsAndOrder) {
  struct Case {
    std::string_view host;
    Want want;
  };
  const Case cases[] = {
      {"HP3C52A1.local", {"HP Drucker", "printer"}},
      {"BRN008077AABBCC", {"Brother Drucker", "printer"}},
      {"brw123456", {"Brother Drucker", "printer"}},
      {"brx123456", {"", ""}},
      {"hp12345g", {"", ""}},
      {"galaxy-s21", {"Samsung Handy", "phone"}},
      {"a52s", {"Samsung Handy", "phone"}},
      {"Note10-Lisa", {"Samsung Handy", "phone"}},
      {"s123", {"", ""}},
      {"Galaxy-Tab-S7", {"Tablet", "phone"}},  // "tab-" row before the "galaxy" row
      {"my-switch", {"Spielkonsole", "tv"}},   // plain substring, no word edges
      {"notebook-anna", {"Windows-PC", "pc"}},
      {"iPhone-von-Anna.fritz.box", {"iPhone", "phone"}},  // only the first label counts
      {"fritz.box", {"Router", "router"}},
      {"fritz-repeater", {"WLAN-Repeater", "network"}},
      {"MBP-von-Jan", {"Apple Mac", "pc"}},
      {"esp-1a2b3c", {"Smart-Home-Gerät", "iot"}},
      {"wlan0", {"Linux-Gerät", "device"}},
      {"", {"", ""}},
      {"  ", {"", ""}},
      {"zz-unknown", {"", ""}},
  };
  for (const Case& c : cases) expectGuess(classifyHostname(c.host), c.want, std::string(c.host));
}

}  // namespace
}  // namespace engine

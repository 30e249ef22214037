#include "engine/netbios.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/names.h"

using namespace std::string_literals;

namespace {

struct Entry {
  std::string name;  // padded to 15 bytes with `pad`
  uint8_t suffix = 0;
  uint16_t flags = 0x0400;
  char pad = ' ';
};

// A node-status answer: 56 header bytes, the entry count, the entries, some statistics.
std::string answer(const std::vector<Entry>& entries, int count = -1, bool stats = true) {
  std::string a(56, '\x11');
  a.push_back(char(count < 0 ? entries.size() : size_t(count)));
  for (const auto& e : entries) {
    std::string n = e.name;
    n.resize(15, e.pad);
    a += n;
    a.push_back(char(e.suffix));
    a.push_back(char(e.flags >> 8));
    a.push_back(char(e.flags & 0xFF));
  }
  if (stats) a += std::string(46, '\0');
  return a;
}

}  // namespace

TEST(NetBIOS, RequestBytes) {
  const auto r = engine::nodeStatusRequest(0xBEEF);
  const std::string got(r.begin(), r.end());
  const std::string want = "\xBE\xEF\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x20"s +
                           "CK" + std::string(30, 'A') + "\x00\x00\x21\x00\x01"s;
  EXPECT_EQ(got.size(), 50u);
  EXPECT_EQ(got, want);
  EXPECT_EQ(engine::nodeStatusRequest(1)[0], 0);
  EXPECT_EQ(engine::nodeStatusRequest(1)[1], 1);
}

TEST(NetBIOS, ParseAnswer) {
  struct Case {
    const char* name;
    std::string answer;
    std::string want;
  };
  const Case cases[] = {
      {"group name first, then the unique workstation name",
       answer({{"WORKGROUP", 0x00, 0x8400}, {"DESKTOP-1", 0x00, 0x0400}}), "DESKTOP-1"},
      {"file-server suffix is never taken", answer({{"FILESRV", 0x20}, {"HOST", 0x00}}), "HOST"},
      {"only suffix 0x20", answer({{"FILESRV", 0x20}}), ""},
      {"blank padding removed", answer({{"NAS", 0x00, 0x0400, ' '}}), "NAS"},
      {"zero padding removed", answer({{"NAS", 0x00, 0x0400, '\0'}}), "NAS"},
      {"all-blank name is skipped", answer({{"", 0x00}, {"PRN", 0x00}}), "PRN"},
      {"57 bytes with a count of 3", answer({}, 3, false), ""},
      {"shorter than 57 bytes", std::string(56, '\0'), ""},
      {"count runs past the data: walk stops at the last whole entry",
       answer({{"WORKGROUP", 0x00, 0x8000}, {"PC", 0x00}}, 5, false), "PC"},
      {"last entry cut off", answer({{"WORKGROUP", 0x00, 0x8000}, {"PC", 0x00}}, 2, false).substr(0, 57 + 18 + 10),
       ""},
      {"count zero", answer({{"PC", 0x00}}, 0), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::parseNodeStatus(c.answer), c.want) << c.name;
}

TEST(NetBIOS, NameTextIsCleanUTF8) {
  struct Case {
    const char* name;
    std::string field, want;
  };
  const Case cases[] = {
      {"plain", "DESKTOP-1      ", "DESKTOP-1"},
      {"code page 850 letters", "B\x81RO-PC", "B\xC3\xBCRO-PC"},  // 0x81 is u-umlaut
      {"box drawing and NBSP", "X\xC4\xFF", "X\xE2\x94\x80\xC2\xA0"},
      {"control bytes and NULs dropped", "EV\x1B[2JIL\0PC\x7F"s, "EV[2JILPC"},
      {"newline injection", "A\r\nB", "AB"},
      {"blank before control padding", "NAS \x01\x01", "NAS"},
      {"only controls", "\x01\x02\x03", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::netbiosNameText(c.field), c.want) << c.name;
  // A whole answer whose unique name is only control bytes gives the next usable name.
  EXPECT_EQ(engine::parseNodeStatus(answer({{"\x01\x02", 0x00}, {"REAL", 0x00}})), "REAL");
}

TEST(Names, PickDnsName) {
  struct Case {
    const char* name;
    std::vector<std::string> names;
    std::string want;
  };
  const Case cases[] = {
      {"trailing dot removed", {"printer.home.arpa."}, "printer.home.arpa"},
      {"no trailing dot", {"nas.lan"}, "nas.lan"},
      {"only one dot removed", {"odd.."}, "odd."},
      {"reverse name itself is not usable", {"5.1.168.192.in-addr.arpa."}, ""},
      {"reverse name in any case is not usable",
       {"20.2.0.192.IN-ADDR.ARPA.", "5.1.168.192.In-Addr.Arpa", "x.lan"},
       "x.lan"},
      {"first usable in order", {".", "5.1.168.192.in-addr.arpa.", "b.lan.", "c.lan."}, "b.lan"},
      {"empty", {}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::pickDnsName(c.names), c.want) << c.name;
}

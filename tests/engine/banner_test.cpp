#include "engine/banner.h"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

using namespace std::string_literals;
using engine::cleanBanner;
using engine::stripTelnetIAC;

TEST(Banner, StripTelnetIAC) {
  struct Case {
    const char* name;
    std::string in, want;
  };
  const Case cases[] = {
      {"plain bytes stay", "login: ", "login: "},
      {"DO, WILL, WONT, DONT with option", "\xFF\xFD\x18" "a\xFF\xFB\x01" "b\xFF\xFC\x03\xFF\xFE\x1F" "c", "abc"},
      {"subnegotiation up to IAC SE", "x\xFF\xFA\x18\x01\xFF\xF0y", "xy"},
      {"unterminated subnegotiation drops the rest", "x\xFF\xFA\x18\x01login:", "x"},
      {"subnegotiation holding a lone IAC", "\xFF\xFA\x18\xFF\x01\xFF\xF0z", "z"},
      {"IAC IAC and other two-byte commands", "a\xFF\xFF" "b\xFF\xF1" "c", "abc"},
      {"lone IAC at the end", "ab\xFF", "ab"},
      {"option code missing at the end", "ab\xFF\xFD", "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(stripTelnetIAC(c.in), c.want) << c.name;
}

TEST(Banner, Clean) {
  struct Case {
    const char* name;
    int64_t port;
    std::string raw, want;
  };
  const std::string long300(300, 'x');
  const Case cases[] = {
      {"ssh greeting", 22, "SSH-2.0-OpenSSH_9.6\r\n", "OpenSSH_9.6"},
      {"other ssh version keeps its prefix", 22, "SSH-1.99-Cisco-1.25\r\n", "SSH-1.99-Cisco-1.25"},
      {"prefix only removed on 22", 23, "SSH-2.0-x", "SSH-2.0-x"},
      {"vnc greeting", 5900, "RFB 003.008\n", "RFB 003.008"},
      {"telnet negotiation then prompt", 23,
       "\xFF\xFD\x18\xFF\xFB\x01\xFF\xFA\x18\x01\xFF\xF0\r\nrouter login: ", "router login:"},
      {"telnet unterminated subnegotiation", 23, "\xFF\xFD\x18\xFF\xFA\x18\x01 login: ", ""},
      {"IAC bytes are not stripped on other ports", 22, "a\xFF\xFD\x18" "b", "a b"},
      {"tab CR LF between words", 22, "one\t\r\ntwo", "one two"},
      {"leading control characters", 5900, "\x01\x02RFB", "RFB"},
      {"blank then control", 22, "a \x01" "b", "a b"},
      {"blanks of the input stay", 22, "a   b", "a   b"},
      {"DEL and invalid UTF-8 are separators", 22, "a\x7F" "b\xC3(c\xFF" "d", "a b (c d"},
      {"valid UTF-8 stays", 23, "Willkommen \xC3\xA4\xE2\x82\xAC", "Willkommen \xC3\xA4\xE2\x82\xAC"},
      {"overlong and surrogate forms are invalid", 22, "a\xC0\xAF" "b\xED\xA0\x80" "c", "a b c"},
      {"unicode white space trimmed", 22, "\xC2\xA0hi\xE3\x80\x80", "hi"},
      {"long text cut to 80 bytes", 22, long300, std::string(80, 'x')},
      {"empty", 22, "", ""},
      {"only controls", 5900, "\0\0\0\0"s, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanBanner(c.port, c.raw), c.want) << c.name;
}

TEST(Banner, CutKeepsWholeCharacters) {
  // 79 ASCII bytes then a two-byte character: the character would straddle byte 80.
  const std::string raw = std::string(79, 'a') + "\xC3\xA4" + "tail";
  EXPECT_EQ(cleanBanner(22, raw), std::string(79, 'a'));
  // A four-byte character ending exactly at byte 80 stays.
  const std::string raw4 = std::string(76, 'a') + "\xF0\x9F\x98\x80" + "tail";
  EXPECT_EQ(cleanBanner(22, raw4), std::string(76, 'a') + "\xF0\x9F\x98\x80");
  const std::string raw3 = std::string(78, 'a') + "\xE2\x82\xAC";
  EXPECT_EQ(cleanBanner(22, raw3), std::string(78, 'a'));
}

TEST(Banner, ReadEndsEarly) {
  struct Case {
    int64_t port;
    std::string got;
    bool done;
  };
  const Case cases[] = {
      {22, "SSH-2.0-x", false},       {22, "SSH-2.0-x\r\n", true},
      {5900, "RFB 003.00", false},    {5900, "RFB 003.008\n", true},
      {23, std::string(511, 'x'), false}, {23, std::string(512, 'x'), true},
      {22, std::string(600, 'x'), true},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::bannerComplete(c.port, c.got), c.done) << c.port;
}

TEST(Banner, Format) {
  EXPECT_EQ(engine::formatBanners({}), "");
  EXPECT_EQ(engine::formatBanners({{5900, "RFB 003.008"}, {22, "OpenSSH_9.6"}}),
            "SSH: OpenSSH_9.6 | VNC: RFB 003.008");
  EXPECT_EQ(engine::formatBanners({{23, "login:"}, {80, "ignored"}}), "Telnet: login:");
  EXPECT_EQ(engine::formatBanners({{22, "a"}, {23, "b"}, {5900, "c"}}), "SSH: a | Telnet: b | VNC: c");
}

TEST(Banner, PortPredicates) {
  struct Case {
    std::vector<int64_t> ports;
    bool web, remote;
  };
  const Case cases[] = {
      {{22, 8080}, false, true}, {{443}, true, false}, {{80}, true, false},
      {{5900, 80}, true, true},  {{}, false, false},   {{23}, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(engine::hasWebPort(c.ports), c.web);
    EXPECT_EQ(engine::hasRemotePort(c.ports), c.remote);
  }
}

TEST(Banner, BindErrorByStepAndErrno) {
  using engine::ConnectStep;
  struct Case {
    ConnectStep step;
    int err;
    bool want;
  };
  const Case cases[] = {
      {ConnectStep::Bind, EADDRNOTAVAIL, true},   {ConnectStep::Bind, EINVAL, true},
      {ConnectStep::Connect, EADDRNOTAVAIL, true}, {ConnectStep::Wait, EADDRNOTAVAIL, true},
      {ConnectStep::Connect, ECONNREFUSED, false}, {ConnectStep::Wait, ETIMEDOUT, false},
      {ConnectStep::Connect, ENETUNREACH, false},  {ConnectStep::Socket, EMFILE, false},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::isBindErr(c.step, c.err), c.want) << int(c.step) << " " << c.err;
}

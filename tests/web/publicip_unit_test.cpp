// Answer rules of the public-IP query.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/publicip.h"

namespace engine::publicip_internal {
namespace {

TEST(PublicIPRules, DecodeGeo) {
  struct Case {
    const char* body;
    bool ok;
    geoReply want;
  } cases[] = {
      {R"({"ip":"203.0.113.7","city":"Berlin","country":"DE","org":"AS64500 Example Net","x":1})", true,
       {"203.0.113.7", "Berlin", "DE", "AS64500 Example Net"}},
      {R"({"IP":"203.0.113.8","City":"Bonn","COUNTRY":"DE"})", true, {"203.0.113.8", "Bonn", "DE", ""}},
      {R"({"city":"Berlin"})", true, {"", "Berlin", "", ""}},
      {R"({"ip":null,"city":"Berlin"})", true, {"", "Berlin", "", ""}},
      {R"({"ip":203})", false, {}},
      {R"({"ip":"203.0.113.7","org":["x"]})", false, {}},
      {R"([1,2])", false, {}},
      {R"({"ip":"203.0.113.7"} trailing)", false, {}},
      {"<html>no json</html>", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    geoReply g;
    EXPECT_EQ(decodeGeo(c.body, &g), c.ok) << c.body;
    if (!c.ok) continue;
    EXPECT_EQ(g.IP, c.want.IP) << c.body;
    EXPECT_EQ(g.City, c.want.City) << c.body;
    EXPECT_EQ(g.Country, c.want.Country) << c.body;
    EXPECT_EQ(g.Org, c.want.Org) << c.body;
  }
}

TEST(PublicIPRules, ProviderWithoutASNumber) {
  struct Case {
    const char* org;
    const char* want;
  } cases[] = {
      {"AS64500 Example Net", "Example Net"},
      {"AS3320 Deutsche Telekom AG", "Deutsche Telekom AG"},
      {"ASUS Network", "ASUS Network"},  // a name that merely starts with "AS" stays whole
      {"AS64500", "AS64500"},
      {"AS 64500 Net", "AS 64500 Net"},
      {"as64500 Net", "as64500 Net"},
      {"Example Net", "Example Net"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ispFromOrg(c.org), c.want) << c.org;
}

TEST(PublicIPRules, AddressesAndAnswers) {
  for (const char* ok : {"203.0.113.7", "2001:db8::1", "::ffff:192.0.2.1"}) EXPECT_TRUE(isIPAddress(ok)) << ok;
  for (const char* bad : {"", "<html>", "203.0.113", "203.0.113.7.1", "fe80::1%eth0", "203.0.113.7\n"})
    EXPECT_FALSE(isIPAddress(bad)) << bad;
  EXPECT_EQ(trimAnswer(" \t203.0.113.7\r\n"), "203.0.113.7");
}

// The whole trimmed answer must be the address: a NUL must not end the check early, and no
// byte may follow or precede the address, whichever path (plain text or the JSON "ip") it took.
TEST(PublicIPRules, WholeAnswerIsTheAddress) {
  using namespace std::string_literals;
  struct Case {
    std::string answer;
    const char* want;  // the address taken, or nullptr when the answer is refused
  } cases[] = {
      {"203.0.113.7"s, "203.0.113.7"},
      {" \t203.0.113.7\r\n"s, "203.0.113.7"},
      {"\n2001:db8::1\n"s, "2001:db8::1"},
      {"\r\n\t 3::  \v\f"s, "3::"},
      {"3::\0\0\xff junk"s, nullptr},
      {"3::\0"s, nullptr},
      {"3::\0\0 more text"s, nullptr},
      {"\0""3::"s, nullptr},
      {"203.0.113.7\0"s, nullptr},
      {"203.0.113.7\0\0\0\n"s, nullptr},
      {"203.0.113.7\0.1"s, nullptr},
      {"203.0.113.7\xff"s, nullptr},
      {"\xff""203.0.113.7"s, nullptr},
      {"203.0.113.7 203.0.113.8"s, nullptr},
      {"203.0.113.7\n<html>"s, nullptr},
      {"2001:db8::1\xc2\xa0junk"s, nullptr},
      {"\0"s, nullptr},
      {""s, nullptr},
  };
  for (const auto& c : cases) {
    std::string plain = trimAnswer(c.answer);
    EXPECT_EQ(isIPAddress(plain), c.want != nullptr) << testing::PrintToString(c.answer);
    if (c.want) {
      EXPECT_EQ(plain, c.want) << testing::PrintToString(c.answer);
    }
    // The same text as the JSON service's "ip", with every byte that JSON must escape escaped.
    std::string quoted;
    for (unsigned char ch : c.answer) {
      if (ch < 0x20) {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\u%04x", ch);
        quoted += esc;
      } else {
        quoted += static_cast<char>(ch);
      }
    }
    geoReply g;
    if (!decodeGeo("{\"ip\":\"" + quoted + "\"}", &g)) continue;  // not valid JSON text: refused
    EXPECT_EQ(g.IP, c.answer) << testing::PrintToString(c.answer);
    bool exact = c.want && c.answer == c.want;
    EXPECT_EQ(isIPAddress(g.IP), exact) << "json " << testing::PrintToString(c.answer);
  }
}

TEST(PublicIPRules, ServicesAndLabels) {
  const auto& s = defaultServices();
  ASSERT_EQ(s.size(), 5u);
  EXPECT_TRUE(s[0].json);
  EXPECT_EQ(s[0].url.substr(s[0].url.size() - 5), "/json");
  for (size_t i = 1; i < 5; ++i) {
    EXPECT_FALSE(s[i].json);
    EXPECT_EQ(s[i].url.rfind("https://", 0), 0u);
    std::string rest = s[i].url.substr(8);
    EXPECT_EQ(rest.find('/') == std::string::npos ? "" : rest.substr(rest.find('/')), i == 2 ? "/ip" : "");
  }
  EXPECT_EQ(sourceLabel({"https://geo.example/json", true}), "geo.example");
  EXPECT_EQ(sourceLabel({"https://echo.example", false}), "echo.example");
  EXPECT_EQ(sourceLabel({"https://echo.example/ip", false}), "echo.example/ip");
}

TEST(PublicIPRules, ErrorText) {
  EXPECT_STREQ(kPublicIPError, "\u00d6ffentliche IP nicht ermittelbar (keine Internetverbindung?)");
}

}  // namespace
}  // namespace engine::publicip_internal

namespace engine {
namespace {

TEST(GatewayVendor, ForwardsToTheVendorTable) {
  EXPECT_EQ(lookupVendor("00:11:32:aa:bb:cc"), "Synology Incorporated");
  EXPECT_EQ(lookupVendor("02-00-00-00-00-01"), "Private MAC (zuf\u00e4llig)");
  EXPECT_EQ(lookupVendor("not a mac"), "");
}

}  // namespace
}  // namespace engine

#include "oui/short.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "oui/oui.h"

namespace {

struct Row {
  std::string name;
  std::string want;
};

TEST(ShortName, Examples) {
  const std::vector<Row> rows = {
      // Alias rows: the first matching prefix of the lower-cased name decides.
      {"Samsung Electronics Co.,Ltd", "Samsung"},
      {"Hewlett Packard Enterprise", "HPE"},
      {"HEWLETT PACKARD ENTERPRISE, L.P.", "HPE"},
      {"Hewlett Packard", "HP"},
      {"hewlett packard enterprises", "HPE"},
      {"Hewlett-Packard Company", "Hewlett-Packard"},  // no alias: the hyphen breaks the prefix
      {"Sony Interactive Entertainment Inc.", "Sony PlayStation"},
      {"SONY INTERACTIVE ENTERTAINMENT", "Sony PlayStation"},
      {"Sony Corporation", "Sony"},
      {"Amazon Technologies Inc.", "Amazon"},
      {"Amazon.com, LLC", "Amazon"},
      {"Amazon.com Services LLC", "Amazon"},
      {"AVM Audiovisuelles Marketing und Computersysteme GmbH", "AVM"},
      {"LG Innotek", "LG Innotek"},
      {"Hon Hai Precision Ind. Co.,Ltd.", "Foxconn"},
      {"Routerboard.com", "MikroTik"},
      {"Raspberry Pi Trading Ltd", "Raspberry Pi"},
      {"vivo Mobile Communication Co., Ltd.", "vivo"},
      {"ZTE Corporation", "ZTE"},
      {"Apple, Inc.", "Apple"},
      // The rules.
      {"Shinko Technos co.,ltd.", "Shinko Technos"},
      {"Beijing Connected Information Technology Co.,Ltd.", "Beijing Connected"},
      {"Network Computing Devices Inc.", "Network Computing Devic…"},
      {"DTS INSIGHT Corporation", "Dts insight"},
      {"(private)", "(private)"},
      {"Shenzhen ABC Technology Co., Ltd.", "ABC"},
      {"SHENZHEN ABC Technology Co., Ltd.", "ABC"},
      {"Shenzhen", "Shenzhen"},
      {"Global Technology Inc", "Global"},
      {"Contoso Widgets.com", "Contoso Widgets"},
      {"Contoso Widgets.COM", "Contoso Widgets"},
      {"Contoso.comics", "Contoso.comics"},
      {"TOTO LTD.", "TOTO"},
      {"AXIS Communications AB", "AXIS"},
      {"ACMEDEV", "Acmedev"},
      {"ÄBCDEF", "Äbcdef"},
      {"ÄBCD", "ÄBCD"},  // 5 bytes stay in capitals
      {"深圳市丰润达科技有限公司（Shenzhen FRD Technology）", "深圳市丰润达科技有限公司"},
      {"CAMA（Luoyang）Electronics Co.，Ltd", "CAMA"},
      {"Hengkang（Hangzhou）Co.,Ltd", "Hengkang"},
      {"Foo (Unclosed part", "Foo"},
      {",Leading Comma Inc, Ltd", "Leading Comma"},  // a comma at position 0 cuts nothing
      {"Alpha Beta Gamma Delta", "Alpha Beta Gamma"},
      {"Sichuan\u00A0AI-Link\u00A0Technology\u00A0Co.,\u00A0Ltd.", "Sichuan AI-Link"},
      {"- Dashed -", "Dashed"},
      {"Grünbeck Wasseraufbereitung GmbH", "Grünbeck Wasseraufberei…"},
      {"ООО \"РОНЕКС\"", "Ооо \"ронекс\""},
      {"Inc.", "Inc"},
      {"Bad\xFF Name GmbH", "Bad\xFF Name"},  // invalid bytes pass through untouched
      {"Überlange Gerätehersteller Österreich Werke", "Überlange Geräteherstel…"},
      {"Äääääääääää Öööööööööööö Üü", "Äääääääääää Ööööööööööö…"},
  };
  for (const auto& r : rows) EXPECT_EQ(oui::Short(r.name), r.want) << r.name;
}

TEST(ShortName, CutsOnCodePointsAndTrimsBeforeTheEllipsis) {
  // 23 code points end on a blank, which is trimmed before the ellipsis.
  EXPECT_EQ(oui::shorten("Abcdefghijklmnopqrstuv Wxyz"), "Abcdefghijklmnopqrstuv…");
  const std::string s = oui::shorten("ÄÖÜäöüÄÖÜäöüÄÖÜäöüÄÖÜäöüÄÖÜ");
  EXPECT_TRUE(base::validUtf8(s));
  EXPECT_EQ(base::runeCount(s), 24u);
}

TEST(ShortName, PassThroughAndTrim) {
  EXPECT_EQ(oui::Short(""), "");
  EXPECT_EQ(oui::Short(" \t\u3000"), "");
  EXPECT_EQ(oui::Short(oui::kPrivateMAC), oui::kPrivateMAC);
  EXPECT_EQ(oui::Short("  Private MAC (zufällig) "), oui::kPrivateMAC);
  const std::size_t before = oui::shortenCount();
  oui::Short("");
  oui::Short(oui::kPrivateMAC);
  EXPECT_EQ(oui::shortenCount(), before);  // neither is computed or cached
}

TEST(ShortName, CachedPerTrimmedName) {
  const std::size_t before = oui::shortenCount();
  EXPECT_EQ(oui::Short("Cachetest Widgets GmbH"), "Cachetest Widgets");
  EXPECT_EQ(oui::Short("  Cachetest Widgets GmbH\t"), "Cachetest Widgets");
  EXPECT_EQ(oui::Short("Cachetest Widgets GmbH"), "Cachetest Widgets");
  EXPECT_EQ(oui::shortenCount(), before + 1);
}

}  // namespace

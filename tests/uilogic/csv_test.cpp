#include "ui/csv.h"

#include <gtest/gtest.h>

using engine::Device;

TEST(Csv, FieldQuoting) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"ACME; Inc", "\"ACME; Inc\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {" lead", "\" lead\""},
      {"\xC2\xA0nbsp", "\"\xC2\xA0nbsp\""},  // U+00A0 counts as white space
      {"two\nlines", "\"two\nlines\""},
      {"cr\rhere", "\"cr\rhere\""},
      {"\\.", "\"\\.\""},
      {"\\.x", "\\.x"},
      {"22,80,443", "22,80,443"},
      {"trail ", "trail "},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::csvField(c.in), c.out) << c.in;
}

TEST(Csv, FormulaGuardOnDeviceTexts) {
  for (const char* s : {"=HYPERLINK(1)", "+1", "-2", "@SUM(A1)", "\tx", "\rx"})
    EXPECT_EQ(ui::guardFormula(s), std::string("'") + s) << s;
  for (const char* s : {"", "router", " =x", "a=b"}) EXPECT_EQ(ui::guardFormula(s), s) << s;
}

TEST(Csv, DocumentLayout) {
  Device a;
  a.Status = "online";
  a.IP = "192.0.2.1";
  a.MAC = "00:11:22:33:44:55";
  a.Vendor = "ACME; Inc";
  a.Ports = {22, 80, 443};
  a.Type = "Gateway / Router";
  a.Banner = "SSH: OpenSSH \"x\"";
  a.Iface = "eth0";
  Device b;
  b.Status = "new";
  b.IP = "192.0.2.7";
  b.Hostname = "=cmd|' /C calc'!A0";
  b.Title = "-1";
  b.Iface = "eth0";
  std::string doc = ui::csvDocument({a, b});
  EXPECT_EQ(doc,
            "\xEF\xBB\xBF"
            "Status;IP;MAC;Hersteller;Hostname;Ports;Gerätetyp;Titel;Server;Banner;URL;Interface\n"
            "online;192.0.2.1;00:11:22:33:44:55;\"ACME; Inc\";;22,80,443;Gateway / Router;;;"
            "\"SSH: OpenSSH \"\"x\"\"\";;eth0\n"
            "new;192.0.2.7;;;'=cmd|' /C calc'!A0;;;'-1;;;;eth0\n");
  EXPECT_EQ(ui::csvDocument({}), "\xEF\xBB\xBF"
                                 "Status;IP;MAC;Hersteller;Hostname;Ports;Gerätetyp;Titel;Server;"
                                 "Banner;URL;Interface\n");
}

TEST(Csv, ProposedFileName) {
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(ui::csvFileName(1741340460), "zar-scan-2025-03-07_0941.csv");
}

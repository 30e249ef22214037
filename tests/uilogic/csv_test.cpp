#include "ui/csv.h"

#include <gtest/gtest.h>

#include "tests/support/spreadsheet_import.h"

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
      {"22,80,443", "\"22,80,443\""},  // a spreadsheet may split at "," and at tabs as well
      {"a\tb", "\"a\tb\""},
      {"trail ", "trail "},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::csvField(c.in), c.out) << c.in;
}

// A text is judged as a spreadsheet reads it: leading control characters and white space
// are passed over, and what follows decides.
TEST(Csv, FormulaGuardOnDeviceTexts) {
  using namespace std::string_literals;
  for (const std::string& s : {"=HYPERLINK(1)"s, "+1"s, "-2"s, "@SUM(A1)"s, "\tx"s, "\rx"s, " =x"s,
                              "\0=HYPERLINK(1)"s, "\0\0+1"s, "\x01\x1B\x1F-2"s, "\x7F@x"s,
                              "\xC2\x9B=x"s, "\xC2\xA0\xE3\x80\x80=x"s, " \0 \tx"s})
    EXPECT_EQ(ui::guardFormula(s), "'" + s) << s;
  // A cell may also start after a comma or a line break (CR LF is one): judged the same way,
  // past quotes too, up to the next line feed.
  struct Case {
    std::string in, out;
  } cases[] = {{"\n=x", "'\n'=x"},          {"a\r\n=x", "a\r\n'=x"}, {"a\r=x", "a\r'=x"},
               {"a,\n=x", "a,\n'=x"},       {"a,\"\"=x", "a,'\"\"=x"}, {"a,\x7F\"+x", "a,'\x7F\"+x"},
               {"a,\r\n", "a,'\r\n"},       {"a,\"\n,b", "a,\"\n,b"}};
  for (const auto& c : cases) EXPECT_EQ(ui::guardFormula(c.in), c.out) << c.in;
  for (const std::string& s : {""s, "router"s, "a=b"s, "\0router"s, "\x01 a=b"s, "\0"s})
    EXPECT_EQ(ui::guardFormula(s), s) << s;
}

// Every column whose text a device, the network or the system (the adapter name) supplies is
// guarded, and the quoting is decided on the guarded text. Read back as written (split at ";"),
// as LibreOffice's import dialog reads it by default (split at ",", ";" and tabs) and split at
// "," alone, no cell reads as a formula; in the first two the row keeps its twelve cells and the
// text reads back as it was (behind its apostrophes where guarded).
TEST(Csv, HostileTextsInEveryOutsideColumn) {
  using namespace std::string_literals;
  struct Column {
    std::string Device::*field;
    size_t index;  // position in the row
  } columns[] = {{&Device::Vendor, 3}, {&Device::Hostname, 4}, {&Device::Type, 6}, {&Device::Title, 7},
                 {&Device::Server, 8}, {&Device::Banner, 9},   {&Device::URL, 10}, {&Device::Iface, 11}};
  struct Case {
    std::string in;
    std::string cell;
  } cases[] = {
      {"=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"},
      {"+1", "'+1"},
      {"-2", "'-2"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "\"'\tx\""},           // the leading tab was a reason to quote; it stays one
      {"\rx", "\"'\rx\""},
      {"=1;2", "\"'=1;2\""},
      {"=\"x\"", "\"'=\"\"x\"\"\""},
      {"-a\nb", "\"'-a\nb\""},
      {"@a\tb", "\"'@a\tb\""},
      {" =x", "' =x"},                // a reader may trim the blank: guarded
      {"a=b", "a=b"},
      // A spreadsheet that splits at "," and tabs as well reads one cell, not a formula after
      // the separator.
      {"a\tb", "\"a\tb\""},
      {"x\t@SUM(A1)", "\"x\t@SUM(A1)\""},
      {"=1,2", "\"'=1,2\""},
      {"a,b=1", "\"a,b=1\""},
      {"a,'=1", "\"a,'=1\""},
      // One that splits at "," alone starts a cell after every comma: the text there is guarded
      // like a field's start, past blanks, control characters and quotes.
      {"Router,=1+1,x", "\"Router,'=1+1,x\""},
      {"a, -1", "\"a,' -1\""},
      {"a,\0+1"s, "\"a,'\0+1\""s},
      {"a,\"=1", "\"a,'\"\"=1\""},
      {"a, \"\x01@x", "\"a,' \"\"\x01@x\""},
      {"a,\xC2\xA0+1", "\"a,'\xC2\xA0+1\""},
      {"a,\tb", "\"a,'\tb\""},
      {"a,,-1", "\"a,,'-1\""},
      {"=a,+b,@c", "\"'=a,'+b,'@c\""},
      {"1,-", "\"1,'-\""},
      // Leading control characters do not hide a formula (LibreOffice drops a NUL on import).
      {"\0=HYPERLINK(\"http://x\";\"Klick\")"s, "\"'\0=HYPERLINK(\"\"http://x\"\";\"\"Klick\"\")\""s},
      {"\x01\x1B=1+1", "'\x01\x1B=1+1"},
      {"\x7F-2", "'\x7F-2"},
      {"\n@x", "\"'\n'@x\""},
      {"\x01router", "\x01router"},
      {"=1+1", "'=1+1"},              // also a valid adapter name
  };
  for (const auto& col : columns) {
    for (const auto& c : cases) {
      Device d;
      d.Status = "new";
      d.IP = "192.0.2.7";
      d.Iface = "eth0";
      d.*col.field = c.in;
      std::vector<std::string> cells = {"new", "192.0.2.7", "", "", "", "", "", "", "", "", "", "eth0"};
      cells[col.index] = c.cell;
      std::string row;
      for (size_t i = 0; i < cells.size(); ++i) row += (i ? ";" : "") + cells[i];
      const std::string doc = ui::csvDocument({d});
      const std::string head = "\xEF\xBB\xBF"
                               "Status;IP;MAC;Hersteller;Hostname;Ports;Gerätetyp;Titel;Server;Banner;URL;"
                               "Interface\n";
      EXPECT_EQ(doc, head + row + "\n") << "column " << col.index << ", text " << c.in;
      for (const auto& im : testsupport::kImports) {
        std::vector<std::vector<std::string>> read;
        EXPECT_TRUE(testsupport::readCells(std::string_view(doc).substr(3), im.separators, read,
                                           im.lenient))
            << c.in;
        for (const auto& r : read)
          for (const std::string& cell : r)
            EXPECT_FALSE(testsupport::readsAsFormula(cell, im.pastQuotes))
                << "column " << col.index << ", text " << c.in << ", split at " << im.separators
                << ": cell " << cell;
        if (im.lenient) continue;  // runs across the fields' quoting
        if (read.size() != 2 || read[1].size() != cells.size()) {
          ADD_FAILURE() << "column " << col.index << ", text " << c.in << ": " << read.size()
                        << " rows, " << (read.size() > 1 ? read[1].size() : 0) << " cells";
          continue;
        }
        const std::string& got = read[1][col.index];
        EXPECT_TRUE(testsupport::guardedFormOf(got, c.in))
            << "column " << col.index << " reads " << got;
      }
    }
  }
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
            "online;192.0.2.1;00:11:22:33:44:55;\"ACME; Inc\";;\"22,80,443\";Gateway / Router;;;"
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

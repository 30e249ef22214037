#include "tools/ouigen/ouigen.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "oui/oui.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

TEST(OuigenCsv, ParsesQuotedFields) {
  struct Row {
    const char* what;
    std::string in;
    Rows want;
  };
  const std::vector<Row> rows = {
      {"plain", "a,b,c\n", {{"a", "b", "c"}}},
      {"no final newline", "a,b", {{"a", "b"}}},
      {"crlf", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
      {"comma in quotes", "MA-L,5C415A,\"Amazon.com, LLC\",\"1200 12th Ave. South, Suite\"\n",
       {{"MA-L", "5C415A", "Amazon.com, LLC", "1200 12th Ave. South, Suite"}}},
      {"doubled quote", "x,\"ООО \"\"РОНЕКС\"\"\",y\n", {{"x", "ООО \"РОНЕКС\"", "y"}}},
      {"line break in quotes", "\"a\nb\",c\nd\n", {{"a\nb", "c"}, {"d"}}},
      {"empty fields", ",,\n", {{"", "", ""}}},
      {"empty quoted field", "\"\",x\n", {{"", "x"}}},
      {"trailing comma", "MA-M,741AE09,Private,\n", {{"MA-M", "741AE09", "Private", ""}}},
  };
  for (const auto& r : rows) {
    auto got = ouigen::parseCsv(r.in);
    ASSERT_TRUE(got.ok()) << r.what << ": " << got.err.text;
    EXPECT_EQ(got.value, r.want) << r.what;
  }
  EXPECT_FALSE(ouigen::parseCsv("a,\"open\n").ok());
  EXPECT_FALSE(ouigen::parseCsv("a,\"closed\"x,b\n").ok());
}

TEST(OuigenNames, TrimmedAndCollapsed) {
  EXPECT_EQ(ouigen::normaliseName("  Shenzhen YOUHUA Technology Co., Ltd\t"),
            "Shenzhen YOUHUA Technology Co., Ltd");
  EXPECT_EQ(ouigen::normaliseName("SHENZHEN\u2002TONG BO WEI\u2002 TECHNOLOGY"),
            "SHENZHEN TONG BO WEI TECHNOLOGY");
  EXPECT_EQ(ouigen::normaliseName("Sichuan\u00A0AI-Link"), "Sichuan AI-Link");
  EXPECT_EQ(ouigen::normaliseName(" \t "), "");
  EXPECT_EQ(ouigen::normaliseName("bad\xFF" "byte"), "bad\uFFFDbyte");
}

const char* kHeader = "Registry,Assignment,Organization Name,Organization Address\n";

TEST(OuigenBuilder, FirstRowWinsAndIabGoesTo36Bits) {
  ouigen::Builder b;
  ASSERT_FALSE(b.addCsv(std::string(kHeader) +
                            "MA-L,080030,NETWORK RESEARCH CORPORATION,OXNARD\n"
                            "MA-L,080030,ROYAL MELBOURNE INST OF TECH,MELBOURNE\n"
                            "MA-L,080030,CERN,GENEVE\n"
                            "MA-L,0050C2,IEEE REGISTRATION AUTHORITY,\n",
                        "oui.csv"));
  ASSERT_FALSE(b.addCsv(std::string(kHeader) + "MA-M,0055DA1,\"Twenty, Eight\",x\n", "mam.csv"));
  ASSERT_FALSE(b.addCsv(std::string(kHeader) + "MA-S,70B3D5A21,  Thirty  Six ,x\n", "oui36.csv"));
  ASSERT_FALSE(b.addCsv(std::string(kHeader) +
                            "IAB,0050C27D5,DEUTA-WERKE GmbH,x\n"
                            "IAB,70B3D5A21,Later Duplicate,x\n",
                        "iab.csv"));
  EXPECT_EQ(b.dropped(), 3u);
  const ouigen::Tables t = b.build();
  auto raw = ouigen::serialize(t);
  ASSERT_TRUE(raw.ok()) << raw.err.text;
  auto gz = ouigen::gzip(raw.value);
  ASSERT_TRUE(gz.ok());
  const auto table = oui::VendorTable::load(gz.value);
  ASSERT_FALSE(table.absent());
  auto lookup = [&](const char* mac) {
    std::vector<std::uint8_t> hw;
    oui::parseMAC(mac, hw);
    return table.lookup(hw);
  };
  EXPECT_EQ(lookup("08:00:30:01:02:03"), "NETWORK RESEARCH CORPORATION");
  EXPECT_EQ(lookup("00:50:c2:7d:50:00"), "DEUTA-WERKE GmbH");
  EXPECT_EQ(lookup("00:50:c2:7d:60:00"), "IEEE REGISTRATION AUTHORITY");
  EXPECT_EQ(lookup("00:55:da:1f:00:00"), "Twenty, Eight");
  EXPECT_EQ(lookup("70:b3:d5:a2:1f:00"), "Thirty Six");
  // Names numbered in byte order, each stored once.
  EXPECT_EQ(t.names, (std::vector<std::string>{"DEUTA-WERKE GmbH", "IEEE REGISTRATION AUTHORITY",
                                               "NETWORK RESEARCH CORPORATION", "Thirty Six",
                                               "Twenty, Eight"}));
}

TEST(OuigenBuilder, OutputDoesNotDependOnNameOrder) {
  auto build = [](const std::string& body) {
    ouigen::Builder b;
    EXPECT_FALSE(b.addCsv(std::string(kHeader) + body, "x.csv"));
    auto raw = ouigen::serialize(b.build());
    return ouigen::gzip(raw.value).value;
  };
  const auto a = build("MA-L,000001,Beta,\nMA-L,000002,Alpha,\nMA-L,000003,Beta,\n");
  const auto b = build("MA-L,000003,Beta,\nMA-L,000002,Alpha,\nMA-L,000001,Beta,\n");
  EXPECT_EQ(a, b);
  ASSERT_GT(a.size(), 10u);
  EXPECT_EQ(a[0], 0x1F);
  EXPECT_EQ(a[1], 0x8B);
  EXPECT_EQ((std::vector<std::uint8_t>(a.begin() + 4, a.begin() + 8)),
            (std::vector<std::uint8_t>{0, 0, 0, 0}));  // fixed time stamp
}

TEST(OuigenBuilder, RejectsMalformedRows) {
  const std::vector<std::string> bad = {
      "MA-L,00000,Short Key,\n",
      "MA-L,0000001,Long Key,\n",
      "MA-M,000000G,Not Hex,\n",
      "XX-Y,000000,Unknown Registry,\n",
      "MA-L,000001\n",
  };
  for (const auto& row : bad) {
    ouigen::Builder b;
    EXPECT_TRUE(bool(b.addCsv(std::string(kHeader) + row, "x.csv"))) << row;
  }
  ouigen::Builder b;
  EXPECT_TRUE(bool(b.addCsv("MA-L,000001,No Header,\n", "x.csv")));
}

// A folder of the four registry files as IEEE publishes them: the generator reads them in its
// fixed order (so MA-S comes before IAB for the same 36-bit key) and refuses a folder that lacks
// one of them.
TEST(OuigenFolder, ReadsTheFourRegistryFilesInOrder) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(::testing::TempDir()) / "ouigen-folder";
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto write = [&](const char* name, const std::string& body) {
    std::ofstream(dir / name, std::ios::binary) << kHeader << body;
  };
  write("iab.csv", "IAB,70B3D5A21,Iab Later,x\nIAB,0050C27D5,DEUTA-WERKE GmbH,x\n");
  write("oui36.csv", "MA-S,70B3D5A21,Thirty Six,x\n");
  write("mam.csv", "MA-M,0055DA1,Twenty Eight,x\n");
  write("oui.csv", "MA-L,0055DA,Twenty Four,x\n");
  write("oui.txt", "not a registry file\n");

  auto files = ouigen::registryFiles(dir);
  ASSERT_TRUE(files.ok()) << files.err.text;
  EXPECT_EQ(files.value, (std::vector<fs::path>{dir / "oui.csv", dir / "mam.csv",
                                                dir / "oui36.csv", dir / "iab.csv"}));

  const fs::path out = dir / "table.gz";
  const std::string cmd = std::string(ZARVIK_OUIGEN) + " '" + out.string() + "' '" +
                          dir.string() + "' >/dev/null 2>&1";
  int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << cmd;
  std::ifstream in(out, std::ios::binary);
  const std::vector<std::uint8_t> gz{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
  const auto table = oui::VendorTable::load(gz);
  ASSERT_FALSE(table.absent());
  EXPECT_EQ(table.oui24().n, 1);
  EXPECT_EQ(table.oui28().n, 1);
  EXPECT_EQ(table.oui36().n, 2);
  std::vector<std::uint8_t> hw;
  ASSERT_TRUE(oui::parseMAC("70:b3:d5:a2:1f:00", hw));
  EXPECT_EQ(table.lookup(hw), "Thirty Six");

  fs::remove(dir / "mam.csv");
  fs::remove(out);
  files = ouigen::registryFiles(dir);
  ASSERT_FALSE(files.ok());
  EXPECT_NE(files.err.text.find("mam.csv"), std::string::npos) << files.err.text;
  rc = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) != 0);
  EXPECT_FALSE(fs::exists(out));
  fs::remove_all(dir);
}

TEST(OuigenSerialize, RefusesTablesThatBreakTheFormat) {
  auto valid = [] {
    ouigen::Tables t;
    t.names = {"a", "b"};
    t.s24.records = {{0x000001, 0}, {0x000002, 1}};
    t.s28.records = {{0x00000010, 1}};
    t.s36.records = {{0x0000000010, 0}};
    return t;
  };
  ASSERT_TRUE(ouigen::serialize(valid()).ok());
  struct Row {
    const char* what;
    ouigen::Tables t;
  };
  std::vector<Row> rows;
  {
    auto t = valid();
    t.names.resize(65537, "n");
    rows.push_back({"more than 65536 names", t});
  }
  {
    auto t = valid();
    std::swap(t.s24.records[0], t.s24.records[1]);
    rows.push_back({"unsorted keys", t});
  }
  {
    auto t = valid();
    t.s36.records.push_back(t.s36.records[0]);
    rows.push_back({"duplicate key", t});
  }
  {
    auto t = valid();
    t.s28.records[0].first = 0x00000011;
    rows.push_back({"28-bit key with a low nibble", t});
  }
  {
    auto t = valid();
    t.s24.records[1].first = 0x1000000;
    rows.push_back({"key too wide", t});
  }
  {
    auto t = valid();
    t.s24.records[1].second = 2;
    rows.push_back({"name index without a name", t});
  }
  for (auto& r : rows) EXPECT_FALSE(ouigen::serialize(r.t).ok()) << r.what;
  // Exactly 65536 names is allowed.
  auto t = valid();
  t.names.resize(65536, "n");
  EXPECT_TRUE(ouigen::serialize(t).ok());
}

}  // namespace

#include "oui/oui.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/oui/table_util.h"

namespace {

using testutil::gzipBytes;
using testutil::rawTable;
using testutil::sampleRaw;

std::string lookup(const oui::VendorTable& t, std::string_view mac) {
  std::vector<std::uint8_t> hw;
  EXPECT_TRUE(oui::parseMAC(mac, hw)) << mac;
  return t.lookup(hw);
}

TEST(VendorTable, MostSpecificPrefixWins) {
  const oui::VendorTable t = oui::VendorTable::load(gzipBytes(sampleRaw()));
  ASSERT_FALSE(t.absent());
  struct Row {
    const char* mac;
    std::string want;
  };
  const std::vector<Row> rows = {
      {"00:55:da:00:00:00", "Vendor 24 Inc."},
      {"00:55:DA:20:00:01", "Vendor 24 Inc."},
      {"00:55:da:10:00:00", "Vendor 28 GmbH"},  // 28 bits before 24
      {"00:55:da:1f:00:01", "Vendor 28 GmbH"},  // any fourth nibble
      {"00:55:da:1a:bc:de", "Vendor 28 GmbH"},
      {"00:55:da:1f:f9:99", "Vendor 36 Ltd"},   // 36 bits before 28 and 24
      {"00:55:da:1f:e0:00", "Vendor 28 GmbH"},
      {"70:b3:d5:a2:10:00", "Grünbeck 36 AG"},
      {"70:b3:d5:a2:1f:ff", "Grünbeck 36 AG"},  // any ninth nibble
      {"70:b3:d5:a2:20:00", "IEEE Registration Authority"},
      {"70:b3:d5:a3:10:00", "IEEE Registration Authority"},
      {"02:00:00:00:00:01", std::string(oui::kPrivateMAC)},
      {"03:00:00:00:00:01", std::string(oui::kPrivateMAC)},  // group bit plays no part
      {"fe:ff:ff:ff:ff:ff", std::string(oui::kPrivateMAC)},
      {"0a:00:27:00:00:01", "Local Registered"},  // registered beats the random-address text
      {"00:00:00:00:00:01", ""},                  // universal, unregistered
      {"01:00:5e:00:00:01", ""},
      {"00:55:da:10:00:00:aa:bb", "Vendor 28 GmbH"},  // 8 bytes: the first six count
      {"00:55:da:10:00", ""},                         // fewer than six bytes
  };
  for (const auto& r : rows) EXPECT_EQ(lookup(t, r.mac), r.want) << r.mac;
  EXPECT_EQ(oui::kPrivateMAC.size(), 23u);
}

TEST(VendorTable, SectionKeysAndFind) {
  const oui::VendorTable t = oui::VendorTable::load(gzipBytes(sampleRaw()));
  ASSERT_EQ(t.oui24().n, 3);
  EXPECT_EQ(t.oui24().key(1), 0x0A0027u);
  EXPECT_EQ(t.oui36().key(1), 0x70B3D5A210u);
  EXPECT_EQ(t.oui28().nameIndex(0), 1);
  // Every key is found, and keys between, before and after records are not.
  for (const oui::table* s : {&t.oui24(), &t.oui28(), &t.oui36()}) {
    for (int i = 0; i < s->n; ++i) {
      auto [idx, ok] = s->find(s->key(i));
      EXPECT_TRUE(ok);
      EXPECT_EQ(idx, s->nameIndex(i));
      EXPECT_FALSE(s->find(s->key(i) + 1).second);
      EXPECT_FALSE(s->find(s->key(i) - 1).second);
    }
  }
  EXPECT_FALSE(t.oui24().find(0).second);
  EXPECT_FALSE(t.oui24().find(0xFFFFFF).second);
  EXPECT_EQ(t.nameCount(), 6u);
  EXPECT_EQ(t.name(4), "Grünbeck 36 AG");
  EXPECT_EQ(t.name(6), "");
}

// Binary search over many records: every key of a dense section is found.
TEST(VendorTable, FindInLargeSection) {
  std::vector<testutil::Rec> recs;
  for (std::uint64_t k = 0; k < 5000; ++k) recs.push_back({3, k * 3 + 7, std::uint16_t(k % 2)});
  const oui::VendorTable t = oui::VendorTable::parse(rawTable({"even", "odd"}, recs));
  ASSERT_FALSE(t.absent());
  for (std::uint64_t k = 0; k < 5000; ++k) {
    auto [idx, ok] = t.oui24().find(k * 3 + 7);
    ASSERT_TRUE(ok) << k;
    EXPECT_EQ(idx, k % 2);
    EXPECT_FALSE(t.oui24().find(k * 3 + 8).second);
  }
}

std::vector<std::uint8_t> withLe32(std::vector<std::uint8_t> raw, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) raw[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  return raw;
}

TEST(VendorTable, DamagedTablesAreAbsent) {
  const auto raw = sampleRaw();
  const auto gz = gzipBytes(raw);
  auto flip = [](std::vector<std::uint8_t> b, std::size_t at) {
    b[at] ^= 0x5A;
    return b;
  };
  auto cut = [](std::vector<std::uint8_t> b, std::size_t n) {
    b.resize(n);
    return b;
  };
  auto append = [](std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  std::vector<std::uint8_t> shortRaw(raw.begin(), raw.begin() + 19);
  std::vector<std::uint8_t> header20(raw.begin(), raw.begin() + 20);
  auto wrongMagic = raw;
  wrongMagic[3] = '1';
  const std::size_t offsets = 20, names = testutil::sampleNames().size();
  struct Row {
    const char* what;
    std::vector<std::uint8_t> gz;
  };
  const std::vector<Row> rows = {
      {"no bytes", {}},
      {"bad gzip magic", flip(gz, 0)},
      {"unknown compression method", flip(gz, 2)},
      {"crc mismatch", flip(gz, gz.size() - 8)},
      {"length mismatch", flip(gz, gz.size() - 1)},
      {"corrupt deflate data", flip(gz, gz.size() / 2)},
      {"stream cut in the middle", cut(gz, gz.size() / 2)},
      {"trailer missing", cut(gz, gz.size() - 8)},
      {"header only", cut(gz, 10)},
      {"garbage after the stream", append(gz, {'x', 'y', 'z'})},
      {"not gzip at all", raw},
      {"fewer than 20 bytes", gzipBytes(shortRaw)},
      {"wrong magic", gzipBytes(wrongMagic)},
      {"offset table past the end", gzipBytes(header20)},
      {"name count past the end", gzipBytes(withLe32(raw, 16, 0xFFFFFFFF))},
      {"blob past the end", gzipBytes(withLe32(raw, offsets + 4 * names, 100000))},
      {"24-bit section past the end", gzipBytes(withLe32(raw, 4, 0xFFFFFFFF))},
      {"28-bit section past the end", gzipBytes(withLe32(raw, 8, 100))},
      {"36-bit section past the end", gzipBytes(withLe32(raw, 12, 3))},
      {"name offsets decrease", gzipBytes(withLe32(raw, offsets + 4, 40))},
  };
  for (const auto& r : rows) {
    const oui::VendorTable t = oui::VendorTable::load(r.gz);
    EXPECT_TRUE(t.absent()) << r.what;
    for (const char* mac : {"00:55:da:1f:f9:99", "70:b3:d5:00:00:00", "02:00:00:00:00:01"}) {
      EXPECT_EQ(lookup(t, mac), "") << r.what << " " << mac;
    }
  }
}

TEST(VendorTable, AcceptedVariants) {
  const auto raw = sampleRaw();
  // Several gzip members in a row decompress as one stream.
  const std::size_t half = raw.size() / 2;
  auto first = gzipBytes({raw.begin(), raw.begin() + half});
  auto second = gzipBytes({raw.begin() + half, raw.end()});
  first.insert(first.end(), second.begin(), second.end());
  EXPECT_EQ(lookup(oui::VendorTable::load(first), "00:55:da:1f:f9:99"), "Vendor 36 Ltd");
  // Bytes after the last section are ignored.
  auto longer = raw;
  longer.insert(longer.end(), {1, 2, 3, 4, 5});
  EXPECT_EQ(lookup(oui::VendorTable::load(gzipBytes(longer)), "70:b3:d5:a2:10:00"),
            "Grünbeck 36 AG");
  // An empty table loads: nothing is registered, random addresses are still recognised.
  const auto empty = oui::VendorTable::load(gzipBytes(rawTable({}, {})));
  EXPECT_FALSE(empty.absent());
  EXPECT_EQ(lookup(empty, "00:55:da:00:00:00"), "");
  EXPECT_EQ(lookup(empty, "02:00:00:00:00:01"), oui::kPrivateMAC);
  // A record pointing at a name that does not exist answers "" instead of reading past the
  // name table.
  const auto badIndex = oui::VendorTable::parse(rawTable({"only"}, {{3, 0x001122, 7}}));
  ASSERT_FALSE(badIndex.absent());
  EXPECT_EQ(lookup(badIndex, "00:11:22:33:44:55"), "");
}

TEST(VendorTable, MoveKeepsTheTable) {
  oui::VendorTable a = oui::VendorTable::load(gzipBytes(sampleRaw()));
  oui::VendorTable b = std::move(a);
  EXPECT_TRUE(a.absent());  // NOLINT(bugprone-use-after-move): a moved-from table is absent
  EXPECT_EQ(lookup(b, "00:55:da:10:00:00"), "Vendor 28 GmbH");
}

TEST(ParseMAC, Forms) {
  struct Row {
    const char* text;
    bool ok;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<Row> rows = {
      {"aa:bb:cc:dd:ee:ff", true, {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}},
      {"AA-BB-CC-00-11-22", true, {0xaa, 0xbb, 0xcc, 0x00, 0x11, 0x22}},
      {"00:11", true, {0x00, 0x11}},
      {"", false, {}},
      {"aa:bb:cc:dd:ee:f", false, {}},
      {"aa:bb:cc:dd:ee:ff:", false, {}},
      {"aabbccddeeff", false, {}},
      {"aa:bb:cc:dd:ee:gg", false, {}},
      {" aa:bb:cc:dd:ee:ff", false, {}},
  };
  for (const auto& r : rows) {
    std::vector<std::uint8_t> got;
    EXPECT_EQ(oui::parseMAC(r.text, got), r.ok) << r.text;
    if (r.ok) {
      EXPECT_EQ(got, r.bytes) << r.text;
    }
  }
}

}  // namespace

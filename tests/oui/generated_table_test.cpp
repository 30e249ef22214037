// Checks on the vendor table built into the program and on the committed table
// (oui/data/oui2.gz with its description oui2.txt), which is the same unless the build
// generated one from a folder of registry files.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/text.h"
#include "oui/oui.h"

#ifndef ZARVIK_OUI_DATA_DIR
#error "ZARVIK_OUI_DATA_DIR must name the folder of the committed vendor table"
#endif

namespace {

const oui::VendorTable& generated() {
  static const oui::VendorTable t = oui::VendorTable::load(oui::embeddedTable());
  return t;
}

std::vector<std::uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::vector<std::uint8_t>& committedBytes() {
  static const std::vector<std::uint8_t> b = readBytes(ZARVIK_OUI_DATA_DIR "/oui2.gz");
  return b;
}

const oui::VendorTable& committed() {
  static const oui::VendorTable t = oui::VendorTable::load(committedBytes());
  return t;
}

// The tables to check: the built-in one, and the committed one when the build embeds another.
std::vector<std::pair<const char*, const oui::VendorTable*>> tables() {
  std::vector<std::pair<const char*, const oui::VendorTable*>> out = {{"built-in", &generated()}};
  const auto e = oui::embeddedTable();
  if (!std::equal(e.begin(), e.end(), committedBytes().begin(), committedBytes().end())) {
    out.emplace_back("committed", &committed());
  }
  return out;
}

std::vector<std::uint8_t> macBytes(std::uint64_t mac) {
  std::vector<std::uint8_t> hw(6);
  for (int i = 0; i < 6; ++i) hw[i] = static_cast<std::uint8_t>(mac >> (8 * (5 - i)));
  return hw;
}

void checkFormatRules(const oui::VendorTable& t) {
  ASSERT_FALSE(t.absent());
  ASSERT_GT(t.nameCount(), 0u);
  EXPECT_LE(t.nameCount(), 65536u);
  std::unordered_set<std::string> seen;
  for (std::uint32_t i = 0; i < t.nameCount(); ++i) {
    const std::string n = t.name(static_cast<std::uint16_t>(i));
    EXPECT_FALSE(n.empty()) << i;
    EXPECT_TRUE(base::validUtf8(n)) << n;
    EXPECT_EQ(base::trimSpace(n), n) << n;
    EXPECT_EQ(n.find("  "), std::string::npos) << n;
    EXPECT_TRUE(seen.insert(n).second) << "stored twice: " << n;
  }
  for (const oui::table* s : {&t.oui24(), &t.oui28(), &t.oui36()}) {
    ASSERT_GT(s->n, 0);
    for (int i = 0; i < s->n; ++i) {
      if (i > 0) {
        ASSERT_LT(s->key(i - 1), s->key(i)) << "width " << s->width << " record " << i;
      }
      EXPECT_LT(s->nameIndex(i), t.nameCount());
      if (s->width > 3) {
        EXPECT_EQ(s->key(i) & 0xF, 0u);
      }
    }
  }
}

TEST(GeneratedTable, FollowsTheFormatRules) {
  for (auto [what, t] : tables()) {
    SCOPED_TRACE(what);
    checkFormatRules(*t);
  }
}

// Every key looks up its own name, at the lowest and the highest address of its block, unless a
// more specific record covers that address. The covering records are found by a plain map here,
// independent of the binary search.
void checkEveryKeyLooksUpItsOwnName(const oui::VendorTable& t) {
  ASSERT_FALSE(t.absent());
  std::unordered_map<std::uint64_t, std::uint16_t> by28, by36;
  for (int i = 0; i < t.oui28().n; ++i) by28[t.oui28().key(i)] = t.oui28().nameIndex(i);
  for (int i = 0; i < t.oui36().n; ++i) by36[t.oui36().key(i)] = t.oui36().nameIndex(i);
  auto expected = [&](std::uint64_t mac, std::uint16_t own, int width) -> std::string {
    if (width < 5) {
      if (auto it = by36.find((mac >> 8) & ~0xFull); it != by36.end()) return t.name(it->second);
    }
    if (width < 4) {
      if (auto it = by28.find((mac >> 16) & ~0xFull); it != by28.end()) return t.name(it->second);
    }
    return t.name(own);
  };
  std::size_t checked = 0, covered = 0;
  for (const oui::table* s : {&t.oui24(), &t.oui28(), &t.oui36()}) {
    const int shift = 48 - 8 * s->width;                        // bits after the key bytes
    const std::uint64_t span = s->width == 3 ? 0xFFFFFF : s->width == 4 ? 0xFFFFF : 0xFFF;
    for (int i = 0; i < s->n; ++i) {
      const std::uint64_t low = s->key(i) << shift;
      for (std::uint64_t mac : {low, low | span}) {
        const std::string want = expected(mac, s->nameIndex(i), s->width);
        covered += want != t.name(s->nameIndex(i));
        ASSERT_EQ(t.lookup(macBytes(mac)), want) << std::hex << mac;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 0u);
  ::testing::Test::RecordProperty("covered", static_cast<int>(covered));
}

TEST(GeneratedTable, EveryKeyLooksUpItsOwnName) {
  for (auto [what, t] : tables()) {
    SCOPED_TRACE(what);
    checkEveryKeyLooksUpItsOwnName(*t);
  }
}

// The committed table holds at least the registry snapshot it was made from (ieee-data with
// the IEEE files of 2024-07-22), and its description beside it tells its real counts.
TEST(CommittedTable, HoldsAtLeastTheSnapshotAndMatchesItsDescription) {
  const auto& t = committed();
  ASSERT_FALSE(t.absent()) << ZARVIK_OUI_DATA_DIR "/oui2.gz";
  const std::uint32_t counts[] = {static_cast<std::uint32_t>(t.oui24().n),
                                  static_cast<std::uint32_t>(t.oui28().n),
                                  static_cast<std::uint32_t>(t.oui36().n), t.nameCount()};
  const std::uint32_t snapshot[] = {39627, 6451, 11639, 33582};
  const char* labels[] = {"MA-L (24-bit) records", "MA-M (28-bit) records",
                          "MA-S and IAB (36-bit) records", "Distinct names"};

  std::ifstream in(ZARVIK_OUI_DATA_DIR "/oui2.txt");
  ASSERT_TRUE(in) << "no description " ZARVIK_OUI_DATA_DIR "/oui2.txt";
  std::map<std::string, std::uint32_t> described;
  // "Label: number" lines; the others describe the source.
  for (std::string l; std::getline(in, l);) {
    const auto colon = l.find(": ");
    if (colon == std::string::npos || colon == 0) continue;
    const std::string value = l.substr(colon + 2);
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) continue;
    described[l.substr(0, colon)] = std::stoul(value);
  }
  for (int i = 0; i < 4; ++i) {
    EXPECT_GE(counts[i], snapshot[i]) << labels[i];
    ASSERT_TRUE(described.count(labels[i])) << labels[i];
    EXPECT_EQ(described[labels[i]], counts[i]) << labels[i];
  }
}

// Unless the build generated its own, the committed table is the one built in.
TEST(CommittedTable, IsBuiltInUnlessTheBuildGeneratesOne) {
  if (ZARVIK_OUI_REGENERATED) GTEST_SKIP() << "the build generates the table from registry files";
  const auto e = oui::embeddedTable();
  EXPECT_TRUE(std::equal(e.begin(), e.end(), committedBytes().begin(), committedBytes().end()));
}

TEST(GeneratedTable, ProcessWideLookupUsesIt) {
  const auto& t = generated();
  ASSERT_GT(t.oui24().n, 0);
  const std::uint64_t mac = t.oui24().key(0) << 24;
  EXPECT_EQ(oui::Lookup(macBytes(mac)), t.lookup(macBytes(mac)));
  EXPECT_FALSE(oui::Lookup(macBytes(mac)).empty());
  EXPECT_EQ(oui::LookupMAC("02:00:00:00:00:01"), oui::kPrivateMAC);
}

// When the system refuses the background thread, Preload must not end the process; the first
// lookup then loads the table itself.
TEST(GeneratedTable, PreloadWithoutThreadsLoadsOnFirstLookup) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to set up the restricted child";
  const auto& t = generated();
  ASSERT_GT(t.oui24().n, 0);
  const std::uint64_t mac = t.oui24().key(0) << 24;
  const std::string want = t.lookup(macBytes(mac));
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    rlimit none{0, 0};
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0 ||
        ::setrlimit(RLIMIT_NPROC, &none) != 0)
      ::_exit(10);
    oui::Preload();
    ::_exit(oui::Lookup(macBytes(mac)) == want ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

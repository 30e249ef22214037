// The vendor-table loader: the input is read both as a gzip stream and as already
// decompressed "OUI2" data. A table that loads answers lookups from inside its own data;
// the names it yields go through the short-name rules.
#include <array>
#include <span>

#include "base/text.h"
#include "oui/oui.h"
#include "oui/short.h"
#include "tests/fuzz/fuzz.h"

namespace {

constexpr int kMaxChecked = 64;  // records looked at per section

bool ascending(const oui::table& t) {
  for (int i = 1; i < t.n; ++i)
    if (t.key(i - 1) >= t.key(i)) return false;
  return true;
}

// The hardware address whose prefix is record i's key.
std::array<std::uint8_t, 6> macOf(const oui::table& t, int i) {
  std::uint64_t k = t.key(i) << (8 * (6 - t.width));
  std::array<std::uint8_t, 6> hw{};
  for (int b = 5; b >= 0; --b, k >>= 8) hw[b] = static_cast<std::uint8_t>(k);
  return hw;
}

void checkName(const std::string& name) {
  if (!base::validUtf8(name)) return;
  const std::string_view trimmed = base::trimSpace(name);
  if (trimmed.empty()) return;
  const std::string s = oui::shorten(trimmed);
  FUZZ_CHECK(base::validUtf8(s), "a short name of a well-formed name is well-formed");
  FUZZ_CHECK(s == trimmed || base::runeCount(s) <= 24, "a short name has at most 24 characters");
}

void check(const oui::VendorTable& t) {
  const std::array<std::uint8_t, 6> any{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  if (t.absent()) {
    FUZZ_CHECK(t.nameCount() == 0 && t.lookup(any).empty(), "an absent table answers nothing");
    return;
  }
  t.lookup(any);
  for (const oui::table* s : {&t.oui24(), &t.oui28(), &t.oui36()}) {
    const bool sorted = ascending(*s);
    for (int i = 0; i < s->n && i < kMaxChecked; ++i) {
      const std::uint16_t idx = s->nameIndex(i);
      const std::string name = t.name(idx);
      FUZZ_CHECK(idx < t.nameCount() || name.empty(), "an index without a name gives \"\"");
      auto [found, ok] = s->find(s->key(i));
      if (sorted) FUZZ_CHECK(ok && found == idx, "a sorted section finds its own keys");
      const std::string hit = t.lookup(macOf(*s, i));
      if (sorted && s == &t.oui36() && (s->key(i) & 0xF) == 0)
        FUZZ_CHECK(hit == name, "the most specific prefix wins");
      checkName(name);
    }
  }
}

}  // namespace

FUZZ_TARGET(oui) {
  const std::span<const std::uint8_t> in(data, size);
  check(oui::VendorTable::load(in));
  oui::VendorTable raw = oui::VendorTable::parse(std::vector<std::uint8_t>(in.begin(), in.end()));
  check(raw);
  // A moved table keeps answering from the same data.
  const std::array<std::uint8_t, 6> probe{size ? data[0] : std::uint8_t(0), 0, 0, 0, 0, 0};
  const std::string before = raw.lookup(probe);
  oui::VendorTable moved = std::move(raw);
  FUZZ_CHECK(moved.lookup(probe) == before && raw.absent(), "a move hands the table over");

  // Hardware addresses as text.
  std::vector<std::uint8_t> bytes;
  const std::string_view text = fuzz::text(data, size);
  if (oui::parseMAC(text, bytes))
    FUZZ_CHECK(bytes.size() * 3 == text.size() + 1, "two digits per byte and one separator between");
  return 0;
}

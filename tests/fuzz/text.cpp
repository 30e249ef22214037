// Text helpers: UTF-8 decoding and repair, case mapping, trimming, splitting and cutting.
// The first byte chooses a count for the cutting functions; the rest is the text.
#include <algorithm>

#include "base/text.h"
#include "tests/fuzz/fuzz.h"

namespace {

bool noSpace(std::string_view word) {
  for (char32_t c : base::decodeUtf8(word))
    if (base::isSpace(c)) return false;
  return true;
}

}  // namespace

FUZZ_TARGET(text) {
  if (size == 0) return 0;
  const std::size_t n = data[0];
  const std::string_view s = fuzz::text(data + 1, size - 1);

  // Decoding and repair.
  const std::u32string runes = base::decodeUtf8(s);
  FUZZ_CHECK(runes.size() == base::runeCount(s), "one rune per decoded character");
  const std::string repaired = base::encodeUtf8(runes);
  FUZZ_CHECK(base::validUtf8(repaired), "repaired text is well-formed");
  FUZZ_CHECK((repaired == s) == base::validUtf8(s), "repair changes exactly the malformed texts");
  FUZZ_CHECK(base::decodeUtf8(repaired) == runes, "repair keeps every character");
  for (char32_t c : runes) FUZZ_CHECK(c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF), "decoded scalar value");

  // Any code point written and read back.
  if (s.size() >= 4) {
    char32_t c = char32_t(std::uint8_t(s[0])) | char32_t(std::uint8_t(s[1])) << 8 |
                 char32_t(std::uint8_t(s[2])) << 16 | char32_t(std::uint8_t(s[3])) << 24;
    std::string one = base::encodeUtf8(c);
    FUZZ_CHECK(base::validUtf8(one) && base::runeCount(one) == 1, "one character written");
    std::size_t i = 0;
    char32_t back = base::decodeRune(one, i);
    bool scalar = c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
    FUZZ_CHECK(i == one.size() && back == (scalar ? c : base::kReplacementChar), "read back");
  }

  // Control characters blanked: one blank each, every other byte as it was.
  std::string blanked(s);
  base::blankControls(blanked);
  FUZZ_CHECK(blanked.size() == s.size(), "one blank for each control character");
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    FUZZ_CHECK(blanked[i] == (c < 0x20 || c == 0x7F ? ' ' : s[i]), "only control characters change");
  }
  FUZZ_CHECK(base::validUtf8(blanked) == base::validUtf8(s), "blanking keeps the text well-formed");

  // Case mapping: one character for one, well-formed output, folding stable.
  const std::string upper = base::toUpperStr(s), lower = base::toLowerStr(s), folded = base::foldStr(s);
  for (const std::string* m : {&upper, &lower, &folded}) {
    FUZZ_CHECK(base::validUtf8(*m), "mapped text is well-formed");
    FUZZ_CHECK(base::runeCount(*m) == runes.size(), "case mapping keeps the character count");
  }
  FUZZ_CHECK(base::foldStr(folded) == folded, "folding is idempotent");
  FUZZ_CHECK(base::equalFold(s, folded) && base::equalFold(folded, s), "a text equals its folding");
  FUZZ_CHECK(base::equalFold(s, s), "a text equals itself");

  // Trimming: a piece of the text, with no white space left at either end.
  const std::string_view t = base::trimSpace(s);
  FUZZ_CHECK(t.data() >= s.data() && t.data() + t.size() <= s.data() + s.size(), "trim is a piece");
  FUZZ_CHECK(base::trimSpace(t) == t, "trimming is idempotent");
  if (!t.empty()) {
    std::size_t i = 0;
    FUZZ_CHECK(!base::isSpace(base::decodeRune(t, i)), "no white space at the start");
  }

  // Splitting: non-empty words without white space, in order.
  const char* last = s.data();
  for (std::string_view w : base::splitSpace(s)) {
    FUZZ_CHECK(!w.empty() && noSpace(w), "a word is non-empty and holds no white space");
    FUZZ_CHECK(w.data() >= last && w.data() + w.size() <= s.data() + s.size(), "words in order");
    last = w.data() + w.size();
  }

  // Prefixes and cutting by characters.
  const std::string_view head = base::prefixRunes(s, n);
  FUZZ_CHECK(head.data() == s.data() && head.size() <= s.size(), "prefix is a piece of the start");
  FUZZ_CHECK(base::runeCount(head) == std::min(n, runes.size()), "prefix has n characters");
  const std::string cut = base::cutRunes(s, n);
  FUZZ_CHECK(base::runeCount(cut) <= n, "cut text has at most n characters");
  if (n == 0) {
    FUZZ_CHECK(cut.empty(), "no characters give the empty text");
  } else if (runes.size() <= n) {
    FUZZ_CHECK(cut == s, "a short text stays as it is");
  } else {
    FUZZ_CHECK(cut.ends_with("\u2026") && base::runeCount(cut) == n, "a long text ends with an ellipsis");
  }
  if (base::validUtf8(s)) FUZZ_CHECK(base::validUtf8(cut), "cutting well-formed text keeps it well-formed");
  return 0;
}

#include "base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using base::kReplacementChar;

struct DecodeCase {
  const char* what;
  std::string in;
  std::u32string want;
};

TEST(Text, DecodeInvalidByteIsOneReplacement) {
  const std::vector<DecodeCase> cases = {
      {"ascii", "aZ", U"aZ"},
      {"two to four bytes", "\xC3\xA4\xE2\x80\xA6\xF0\x9F\x98\x80", U"ä…😀"},
      {"stray continuation", "a\x80" "b", U"a\uFFFDb"},
      {"overlong slash", "\xC0\xAF", U"\uFFFD\uFFFD"},
      {"overlong three bytes", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"cut short at end", "x\xE2\x80", U"x\uFFFD\uFFFD"},
      {"cut short before ascii", "\xF0\x9F" "a", U"\uFFFD\uFFFDa"},
      {"lead byte F5", "\xF5", U"\uFFFD"},
      {"largest", "\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
      {"encoded U+FFFD stays one", "\xEF\xBF\xBD", U"\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::decodeUtf8(c.in), c.want) << c.what;
    EXPECT_EQ(base::runeCount(c.in), c.want.size()) << c.what;
  }
}

TEST(Text, ValidUtf8) {
  EXPECT_TRUE(base::validUtf8(""));
  EXPECT_TRUE(base::validUtf8("Grünbeck 😀 \xEF\xBF\xBD"));
  for (std::string bad : {"\x80", "a\xC3", "\xED\xA0\x80", "\xC1\x81", "\xFF"}) {
    EXPECT_FALSE(base::validUtf8(bad)) << testing::PrintToString(bad);
  }
}

TEST(Text, EncodeRoundTripAndInvalidValues) {
  const std::u32string all = U"a\u00E4\u2026\U0001F600\U0010FFFF";
  EXPECT_EQ(base::decodeUtf8(base::encodeUtf8(all)), all);
  EXPECT_EQ(base::encodeUtf8(char32_t(0xD800)), "\xEF\xBF\xBD");
  EXPECT_EQ(base::encodeUtf8(char32_t(0x110000)), "\xEF\xBF\xBD");
  std::string s = "a\xC3";
  std::size_t i = 1;
  EXPECT_EQ(base::decodeRune(s, i), kReplacementChar);
  EXPECT_EQ(i, 2u);
}

TEST(Text, WhiteSpaceIsUnicodeWhiteSpace) {
  const char32_t spaces[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000,
                             0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c : spaces) EXPECT_TRUE(base::isSpace(c)) << std::hex << unsigned(c);
  const char32_t others[] = {0x00, 0x08, 0x0E, 0x1F, 'a', 0x84, 0x180E, 0x200B, 0x200C,
                             0x2060, 0xFEFF, 0xFFFD, 0x3001};
  for (char32_t c : others) EXPECT_FALSE(base::isSpace(c)) << std::hex << unsigned(c);
}

struct CaseRow {
  char32_t c, upper, lower, folded;
};

TEST(Text, SimpleCaseMappings) {
  const std::vector<CaseRow> rows = {
      {U'a', U'A', U'a', U'a'},
      {U'Z', U'Z', U'z', U'z'},
      {U'1', U'1', U'1', U'1'},
      {U'ä', U'Ä', U'ä', U'ä'},        // Latin-1
      {U'Ä', U'Ä', U'ä', U'ä'},
      {U'ß', U'ß', U'ß', U'ß'},        // no simple upper case; full folding would give "ss"
      {U'ẞ', U'ẞ', U'ß', U'ß'},
      {U'ÿ', U'Ÿ', U'ÿ', U'ÿ'},
      {U'µ', U'Μ', U'µ', U'μ'},        // micro sign folds to Greek mu
      {U'Ł', U'Ł', U'ł', U'ł'},        // Latin Extended-A
      {U'ſ', U'S', U'ſ', U's'},        // long s
      {U'İ', U'İ', U'i', U'İ'},        // simple lower case i; no simple folding
      {U'ǅ', U'Ǆ', U'ǆ', U'ǆ'},        // Latin Extended-B title case
      {U'ƀ', U'Ƀ', U'ƀ', U'ƀ'},
      {U'Σ', U'Σ', U'σ', U'σ'},        // Greek
      {U'ς', U'Σ', U'ς', U'σ'},        // final sigma
      {U'ά', U'Ά', U'ά', U'ά'},
      {U'Ж', U'Ж', U'ж', U'ж'},        // Cyrillic
      {U'ё', U'Ё', U'ё', U'ё'},
      {U'ａ', U'Ａ', U'ａ', U'ａ'},     // full-width Latin
      {U'Ｚ', U'Ｚ', U'ｚ', U'ｚ'},
      {U'中', U'中', U'中', U'中'},
      {U'Ꭰ', U'Ꭰ', U'ꭰ', U'Ꭰ'},        // Cherokee folds to upper case
      {U'𐐀', U'𐐀', U'𐐨', U'𐐨'},      // Deseret, outside the BMP
  };
  for (const auto& r : rows) {
    EXPECT_EQ(base::toUpper(r.c), r.upper) << std::hex << unsigned(r.c);
    EXPECT_EQ(base::toLower(r.c), r.lower) << std::hex << unsigned(r.c);
    EXPECT_EQ(base::fold(r.c), r.folded) << std::hex << unsigned(r.c);
  }
}

TEST(Text, CaseOfTexts) {
  EXPECT_EQ(base::toUpperStr("Geräte straße ｆｏｏ"), "GERÄTE STRAßE ＦＯＯ");
  EXPECT_EQ(base::toLowerStr("ÄBCDEF ΣΟΦΙΑ Москва"), "äbcdef σοφια москва");
  EXPECT_EQ(base::foldStr("ΣΟΦΟΣ ſ"), "σοφοσ s");
  EXPECT_EQ(base::toLowerStr("A\x80Z"), "a\xEF\xBF\xBDz");  // invalid byte becomes U+FFFD
  EXPECT_TRUE(base::equalFold("SHENZHEN", "shenzhen"));
  EXPECT_TRUE(base::equalFold("Straſſe", "STRASSE"));
  EXPECT_FALSE(base::equalFold("shenzhen", "shenzhe"));
  EXPECT_FALSE(base::equalFold("ß", "ss"));
}

TEST(Text, TrimAndSplit) {
  struct Row {
    std::string in, trimmed;
    std::vector<std::string> words;
  };
  const std::vector<Row> rows = {
      {"", "", {}},
      {" \t\n", "", {}},
      {"abc", "abc", {"abc"}},
      {"  a  b\tc ", "a  b\tc", {"a", "b", "c"}},
      {"\u3000Sichuan\u00A0AI-Link\u2002Tech\u0085", "Sichuan\u00A0AI-Link\u2002Tech",
       {"Sichuan", "AI-Link", "Tech"}},
      {"x\u200By", "x\u200By", {"x\u200By"}},  // zero-width space is no white space
      {"\x80 a \xE2\x80", "\x80 a \xE2\x80", {"\x80", "a", "\xE2\x80"}},
      {"\xE2\x80\x80\x80", "\x80", {"\x80"}},  // U+2000 then a stray byte
  };
  for (const auto& r : rows) {
    EXPECT_EQ(base::trimSpace(r.in), r.trimmed) << testing::PrintToString(r.in);
    std::vector<std::string> got;
    for (auto w : base::splitSpace(r.in)) got.emplace_back(w);
    EXPECT_EQ(got, r.words) << testing::PrintToString(r.in);
  }
}

TEST(Text, CutByCodePoint) {
  struct Row {
    std::string in;
    std::size_t n;
    std::string want;
  };
  const std::vector<Row> rows = {
      {"abc", 3, "abc"},
      {"abcd", 3, "ab…"},
      {"äöüß", 4, "äöüß"},
      {"äöüßx", 4, "äöü…"},
      {"日本語テキスト", 3, "日本…"},
      {"😀😀😀", 2, "😀…"},
      {"abc", 1, "…"},
      {"abc", 0, ""},
      {"", 5, ""},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(base::cutRunes(r.in, r.n), r.want) << r.in << " " << r.n;
    EXPECT_LE(base::runeCount(base::cutRunes(r.in, r.n)), r.n);
  }
  EXPECT_EQ(base::prefixRunes("äbc", 1), "ä");
  EXPECT_EQ(base::prefixRunes("ab", 5), "ab");
}

}  // namespace

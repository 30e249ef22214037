#include "base/text.h"

#include <algorithm>
#include <cstdint>

namespace base {

namespace {

struct CasePair {
  char32_t from;
  char32_t to;
};

#include "base/unicode_case.inc"

constexpr bool sortedPairs(const CasePair* p, std::size_t n) {
  for (std::size_t i = 1; i < n; ++i) {
    if (p[i - 1].from >= p[i].from) return false;
  }
  return true;
}
static_assert(sortedPairs(kUpperPairs, std::size(kUpperPairs)));
static_assert(sortedPairs(kLowerPairs, std::size(kLowerPairs)));
static_assert(sortedPairs(kFoldPairs, std::size(kFoldPairs)));

template <std::size_t N>
char32_t mapChar(const CasePair (&table)[N], char32_t c) {
  const CasePair* end = table + N;
  const CasePair* it =
      std::lower_bound(table, end, c, [](const CasePair& p, char32_t v) { return p.from < v; });
  return (it != end && it->from == c) ? it->to : c;
}

bool isCont(unsigned char b) { return (b & 0xC0) == 0x80; }

template <class Map>
std::string mapStr(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {  // ASCII fast path
      out.push_back(static_cast<char>(map(b)));
      ++i;
      continue;
    }
    appendUtf8(out, map(decodeRune(s, i)));
  }
  return out;
}

}  // namespace

char32_t decodeRune(std::string_view s, std::size_t& i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  const unsigned char b0 = p[i];
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  // Allowed range of the second byte and the total length, by lead byte.
  unsigned char lo = 0x80, hi = 0xBF;
  std::size_t len;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;       // overlong
    else if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;       // overlong
    else if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    ++i;
    return kReplacementChar;
  }
  if (n - i < len || p[i + 1] < lo || p[i + 1] > hi) {
    ++i;
    return kReplacementChar;
  }
  for (std::size_t k = 2; k < len; ++k) {
    if (!isCont(p[i + k])) {
      ++i;
      return kReplacementChar;
    }
  }
  char32_t c = b0 & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (p[i + k] & 0x3F);
  i += len;
  return c;
}

std::u32string decodeUtf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) out.push_back(decodeRune(s, i));
  return out;
}

void appendUtf8(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacementChar;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encodeUtf8(char32_t c) {
  std::string out;
  appendUtf8(out, c);
  return out;
}

std::string encodeUtf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) appendUtf8(out, c);
  return out;
}

bool validUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t start = i;
    if (decodeRune(s, i) == kReplacementChar) {
      // A well-formed U+FFFD takes three bytes; an invalid byte takes one.
      if (i - start == 1) return false;
    }
  }
  return true;
}

std::size_t runeCount(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++count) decodeRune(s, i);
  return count;
}

bool isSpace(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  switch (c) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

void blankControls(std::string& s) {
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
}

char32_t toUpper(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 0x20 : c;
  return mapChar(kUpperPairs, c);
}

char32_t toLower(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
  return mapChar(kLowerPairs, c);
}

char32_t fold(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
  return mapChar(kFoldPairs, c);
}

std::string toUpperStr(std::string_view s) { return mapStr(s, toUpper); }
std::string toLowerStr(std::string_view s) { return mapStr(s, toLower); }
std::string foldStr(std::string_view s) { return mapStr(s, fold); }

bool equalFold(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (fold(decodeRune(a, i)) != fold(decodeRune(b, j))) return false;
  }
  return i == a.size() && j == b.size();
}

std::string_view trimSpace(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t next = start;
    if (!isSpace(decodeRune(s, next))) break;
    start = next;
  }
  std::size_t end = s.size();
  while (end > start) {
    // Step back to the start of the last character: at most three continuation bytes.
    std::size_t b = end - 1;
    while (b > start && end - b < 4 && isCont(static_cast<unsigned char>(s[b]))) --b;
    std::size_t after = b;
    char32_t c = decodeRune(s, after);
    if (after != end) {  // the bytes before end do not form one character: b..end is invalid
      break;
    }
    if (!isSpace(c)) break;
    end = b;
  }
  return s.substr(start, end - start);
}

std::vector<std::string_view> splitSpace(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t i = 0, wordStart = std::string_view::npos;
  while (i < s.size()) {
    std::size_t at = i;
    if (isSpace(decodeRune(s, i))) {
      if (wordStart != std::string_view::npos) {
        words.push_back(s.substr(wordStart, at - wordStart));
        wordStart = std::string_view::npos;
      }
    } else if (wordStart == std::string_view::npos) {
      wordStart = at;
    }
  }
  if (wordStart != std::string_view::npos) words.push_back(s.substr(wordStart));
  return words;
}

std::string_view prefixRunes(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < s.size(); ++k) decodeRune(s, i);
  return s.substr(0, i);
}

std::string cutRunes(std::string_view s, std::size_t n) {
  if (n == 0) return {};
  std::string_view head = prefixRunes(s, n);
  if (head.size() == s.size()) return std::string(s);
  std::string out(prefixRunes(s, n - 1));
  out += "\u2026";
  return out;
}

}  // namespace base

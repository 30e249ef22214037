#pragma once
// UTF-8 and Unicode text rules shared by the whole program.
//
// Decoding: every function below reads text as UTF-8 and treats each byte that does not start
// a well-formed sequence (stray continuation bytes, overlong forms, surrogates, values above
// U+10FFFF, sequences cut short) as one character U+FFFD of one byte. Functions that build new
// text therefore write U+FFFD in place of such bytes; functions that return a view of their
// argument or a piece of it (trimSpace, splitSpace, prefixRunes, cutRunes) keep the original
// bytes.
//
// Case: the simple one-to-one mappings of the Unicode Character Database (no context rules, no
// language rules, no one-to-many expansions such as ß -> SS).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace base {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the character starting at byte offset i of s and moves i past it. i must be below
// s.size(). An invalid byte gives kReplacementChar and advances i by one.
char32_t decodeRune(std::string_view s, std::size_t& i);

// All characters of s.
std::u32string decodeUtf8(std::string_view s);

// Appends the UTF-8 form of c to out; surrogates and values above U+10FFFF append U+FFFD.
void appendUtf8(std::string& out, char32_t c);
std::string encodeUtf8(char32_t c);
std::string encodeUtf8(std::u32string_view s);

// True when s is well-formed UTF-8 (no byte would decode as a replacement).
bool validUtf8(std::string_view s);

// Number of characters (code points) in s.
std::size_t runeCount(std::string_view s);

// Unicode White_Space: U+0009-000D, 0020, 0085, 00A0, 1680, 2000-200A, 2028, 2029, 202F,
// 205F, 3000.
bool isSpace(char32_t c);

// Replaces each C0 control character (U+0000-U+001F) and U+007F in s with one blank. Works on
// any bytes: in UTF-8 these characters are single bytes that never occur inside a longer
// sequence.
void blankControls(std::string& s);

// Simple case mappings of one character; a character without a mapping maps to itself.
char32_t toUpper(char32_t c);
char32_t toLower(char32_t c);
char32_t fold(char32_t c);  // simple case folding, for comparing without regard to case

// The mappings applied character by character.
std::string toUpperStr(std::string_view s);
std::string toLowerStr(std::string_view s);
std::string foldStr(std::string_view s);
// True when a and b are equal under simple case folding.
bool equalFold(std::string_view a, std::string_view b);

// s without Unicode white space at both ends.
std::string_view trimSpace(std::string_view s);

// The words of s: the pieces between runs of Unicode white space, none empty.
std::vector<std::string_view> splitSpace(std::string_view s);

// The first n characters of s (all of s when it has fewer), never cut inside a character.
std::string_view prefixRunes(std::string_view s, std::size_t n);

// s unchanged when it has at most n characters; otherwise its first n-1 characters followed by
// "…" (U+2026), n characters in all. n == 0 gives "".
std::string cutRunes(std::string_view s, std::size_t n);

}  // namespace base

#pragma once
// The window's colours and sizes: the palette, the colour parser `hex` and the answers of the
// dark application theme (`zarTheme`) and its compact variant (`tightTheme`) for the colour and
// size names they handle. A name these functions do not know has no value here (std::nullopt):
// the caller answers it with the toolkit default theme's dark value. The light/dark variant the
// toolkit asks for is ignored: the window is dark whatever the desktop prefers.
#include <cstdint>
#include <optional>
#include <string_view>

namespace ui {

// Four 8-bit channels, not premultiplied; alpha 255 is opaque.
struct Color {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  friend constexpr bool operator==(const Color&, const Color&) = default;
};

namespace detail {
constexpr int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace detail

// Parses "#rrggbb" (alpha 255) or, for a text of exactly 9 bytes, "#rrggbbaa". Reading stops at
// the first character that does not fit; channels read so far keep their values, the others stay
// at black/opaque. Used only with the constant colour texts of the program, so nothing is reported.
constexpr Color hex(std::string_view s) {
  Color c{0, 0, 0, 255};
  uint8_t* ch[4] = {&c.r, &c.g, &c.b, &c.a};
  const int channels = s.size() == 9 ? 4 : 3;
  if (s.empty() || s[0] != '#') return c;
  size_t at = 1;
  for (int k = 0; k < channels; ++k) {
    // Up to two digits per channel; a channel cut short keeps the digit it got and ends the read.
    int value = 0, digits = 0;
    while (digits < 2 && at < s.size() && detail::hexDigit(s[at]) >= 0) {
      value = value * 16 + detail::hexDigit(s[at]);
      ++digits;
      ++at;
    }
    if (digits == 0) return c;
    *ch[k] = static_cast<uint8_t>(value);
    if (digits < 2) return c;
  }
  return c;
}

// Palette: every named colour of the user interface. Constant-initialised, so other tables built
// during initialisation (the port-chip colours) can copy from it in any order.
inline constexpr Color colBg = hex("#07090d");
inline constexpr Color colSurface = hex("#0d1117");
inline constexpr Color colInput = hex("#111821");
inline constexpr Color colLine = hex("#1c2633");
inline constexpr Color colBorder = hex("#283445");
inline constexpr Color colFg = hex("#d6e2f0");
inline constexpr Color colMuted = hex("#7d8ca3");
inline constexpr Color colFaint = hex("#4a5768");
inline constexpr Color colAccent = hex("#00e5ff");
inline constexpr Color colLink = hex("#38bdf8");
inline constexpr Color colOk = hex("#3ddc97");
inline constexpr Color colWarn = hex("#ffb020");
inline constexpr Color colErr = hex("#ff4d6d");
inline constexpr Color colOnline = hex("#22c55e");
inline constexpr Color colNew = hex("#a7f3a0");
inline constexpr Color colOffline = hex("#ef4444");

// `zarTheme.Color`: exact, case-sensitive name match; nullopt = the default theme's dark value.
std::optional<Color> zarColor(std::string_view name);
// `zarTheme.Size` in device-independent units; nullopt = the default theme's size.
std::optional<float> zarSize(std::string_view name);
// `tightTheme.Size`: "padding", "innerPadding" and "lineSpacing" are 1, everything else as
// `zarSize` (and on to the default theme). Colours, fonts and icons of the tight theme are those
// of `zarTheme`.
std::optional<float> tightSize(std::string_view name);

}  // namespace ui

#include "ui/palette.h"

#include <gtest/gtest.h>

#include <string>

namespace ui {
namespace {

std::string show(const Color& c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}

TEST(Hex, ParsesSixAndEightDigitTexts) {
  struct Case {
    const char* text;
    Color want;
  } cases[] = {
      {"#07090d", {7, 9, 13, 255}},
      {"#00e5ff55", {0, 229, 255, 85}},
      {"#FFB020", {255, 176, 32, 255}},
      {"#00000000", {0, 0, 0, 0}},
      // Parse failures stop the read; what was read so far stays.
      {"#12zz56", {0x12, 0, 0, 255}},
      {"#1234", {0x12, 0x34, 0, 255}},
      {"#abcdef1", {0xab, 0xcd, 0xef, 255}},  // 8 bytes: read as three channels
      {"", {0, 0, 0, 255}},
      {"07090d", {0, 0, 0, 255}},
  };
  for (const auto& c : cases) EXPECT_EQ(show(hex(c.text)), show(c.want)) << c.text;
}

TEST(Palette, ValuesOfTheNamedColours) {
  EXPECT_EQ(show(colBg), "7,9,13,255");
  EXPECT_EQ(show(colAccent), "0,229,255,255");
  EXPECT_EQ(show(colErr), "255,77,109,255");
  EXPECT_EQ(show(colOffline), "239,68,68,255");
  EXPECT_EQ(show(colNew), "167,243,160,255");
}

TEST(ZarTheme, ColourNames) {
  struct Case {
    const char* name;
    Color want;
  } cases[] = {
      {"background", colBg},
      {"button", hex("#131b26")},
      {"disabledButton", hex("#0f151d")},
      {"disabled", colFaint},
      {"foreground", colFg},
      {"foregroundOnPrimary", {0x00, 0x14, 0x18, 255}},
      {"foregroundOnError", colFg},
      {"hover", {255, 255, 255, 16}},
      {"pressed", {255, 255, 255, 28}},
      {"focus", {0, 229, 255, 85}},
      {"inputBackground", colInput},
      {"inputBorder", colBorder},
      {"placeholder", colMuted},
      {"primary", colAccent},
      {"hyperlink", colLink},
      {"scrollBar", {0x28, 0x34, 0x45, 204}},
      {"scrollBarBackground", {0, 0, 0, 0}},
      {"selection", {0, 229, 255, 46}},
      {"separator", colLine},
      {"shadow", {0, 0, 0, 102}},
      {"menuBackground", colSurface},
      {"overlayBackground", colSurface},
      {"headerBackground", colSurface},
      {"success", colOk},
      {"warning", colWarn},
      {"error", colErr},
      {"zar-muted", colMuted},
      {"zar-faint", colFaint},
      {"zar-accent", colAccent},
  };
  for (const auto& c : cases) {
    auto got = zarColor(c.name);
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(show(*got), show(c.want)) << c.name;
  }
  // Names the theme does not handle go on to the toolkit default (dark); matching is exact.
  for (const char* name : {"Background", "background ", "", "zar-Muted", "focusRing", "hyperLink"})
    EXPECT_FALSE(zarColor(name).has_value()) << name;
}

TEST(ZarTheme, SizesAndTightOverride) {
  struct Case {
    const char* name;
    float zar;
    float tight;
  } cases[] = {
      {"text", 12.5f, 12.5f},          {"helperText", 10.5f, 10.5f},   {"subHeadingText", 14, 14},
      {"headingText", 18, 18},         {"padding", 3, 1},              {"innerPadding", 5, 1},
      {"lineSpacing", 2, 1},           {"inputBorder", 1, 1},          {"inputRadius", 4, 4},
      {"selectionRadius", 3, 3},       {"iconInline", 16, 16},         {"scrollBar", 5, 5},
      {"scrollBarSmall", 3, 3},        {"separator", 1, 1},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(zarSize(c.name).has_value()) << c.name;
    EXPECT_EQ(*zarSize(c.name), c.zar) << c.name;
    ASSERT_TRUE(tightSize(c.name).has_value()) << c.name;
    EXPECT_EQ(*tightSize(c.name), c.tight) << c.name;
  }
  for (const char* name : {"icon", "Padding", "text ", ""}) {
    EXPECT_FALSE(zarSize(name).has_value()) << name;
    EXPECT_FALSE(tightSize(name).has_value()) << name;
  }
}

}  // namespace
}  // namespace ui

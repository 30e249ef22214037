#include "ui/theme.h"

#include <gtest/gtest.h>

#include "toolkit/canvas.h"
#include "toolkit/app.h"
#include "toolkit/layout.h"

namespace ui {
namespace {

TEST(Theme, ColoursByNameWhateverTheVariant) {
  struct Case {
    const char* name;
    tk::Rgba want;
  } cases[] = {
      {"background", rgba(colBg)},          {"foreground", rgba(colFg)},
      {"foregroundOnError", rgba(colFg)},   {"menuBackground", rgba(colSurface)},
      {"primary", rgba(colAccent)},         {"hover", {255, 255, 255, 16}},
      {"pressed", {255, 255, 255, 28}},     {"focus", {0, 229, 255, 85}},
      {"scrollBar", {0x28, 0x34, 0x45, 204}}, {"scrollBarBackground", {0, 0, 0, 0}},
      {"selection", {0, 229, 255, 46}},     {"shadow", {0, 0, 0, 102}},
      {"zar-muted", rgba(colMuted)},        {"zar-faint", rgba(colFaint)},
      {"zar-accent", rgba(colAccent)},      {"error", rgba(colErr)},
  };
  auto theme = zarTheme();
  for (const auto& c : cases)
    for (auto variant : {tk::ThemeVariant::Dark, tk::ThemeVariant::Light})
      EXPECT_EQ(theme->Color(c.name, variant), c.want) << c.name;
}

TEST(Theme, UnknownNamesGoToTheDefaultThemesDarkValues) {
  auto theme = zarTheme();
  auto def = tk::defaultTheme();
  for (const char* name : {"foregroundOnSuccess", "Foreground", "nonsense"})
    EXPECT_EQ(theme->Color(name, tk::ThemeVariant::Light), def->Color(name, tk::ThemeVariant::Dark)) << name;
  EXPECT_EQ(theme->Size("captionText"), def->Size("captionText"));
  EXPECT_EQ(theme->Font(tk::TextStyle{true, false, true}), def->Font(tk::TextStyle{true, false, true}));
  EXPECT_EQ(theme->Icon("contentCopy"), def->Icon("contentCopy"));
}

TEST(Theme, SizesAndTheCompactOverride) {
  struct Case {
    const char* name;
    float zar, tight;
  } cases[] = {
      {"text", 12.5f, 12.5f},   {"helperText", 10.5f, 10.5f}, {"subHeadingText", 14, 14}, {"headingText", 18, 18},
      {"padding", 3, 1},        {"innerPadding", 5, 1},       {"lineSpacing", 2, 1},      {"inputBorder", 1, 1},
      {"inputRadius", 4, 4},    {"selectionRadius", 3, 3},    {"iconInline", 16, 16},     {"scrollBar", 5, 5},
      {"scrollBarSmall", 3, 3}, {"separator", 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zarTheme()->Size(c.name), c.zar) << c.name;
    EXPECT_EQ(tightTheme()->Size(c.name), c.tight) << c.name;
  }
  EXPECT_EQ(tightTheme()->Size("captionText"), tk::defaultTheme()->Size("captionText"));
  EXPECT_EQ(tightTheme()->Color("foreground", tk::ThemeVariant::Light), rgba(colFg));

  // Inside `tight`, objects see the compact sizes; outside, the application theme's.
  tk::setAppTheme(zarTheme());
  auto inner = tk::newRectangle({});
  auto outer = tk::newRectangle({});
  auto box = tight(tk::newVBox(inner));
  {
    tk::ThemeScope scope(*inner);
    EXPECT_EQ(tk::themeSize("padding"), 1);
    EXPECT_EQ(tk::themeSize("text"), 12.5f);
    EXPECT_EQ(tk::themeSize("separator"), 1);
  }
  {
    tk::ThemeScope scope(*outer);
    EXPECT_EQ(tk::themeSize("padding"), 3);
  }
  tk::setAppTheme(tk::defaultTheme());
}

TEST(Theme, IconResources) {
  // The same icon always gives the same resource object, with the document's name and bytes.
  tk::Resource web = categoryTile("web");
  EXPECT_EQ(web, categoryTile("web"));
  EXPECT_EQ(web->name, "cat-web.svg");
  EXPECT_EQ(web->content.size(), 422u);
  EXPECT_NE(categoryTile("pc"), categoryTile("self"));
  EXPECT_EQ(resourceOf(icoGlobe)->name, "globe.svg");
  EXPECT_EQ(tk::imageNaturalSize(web), (tk::Extent{72, 72}));
  EXPECT_EQ(tk::imageNaturalSize(resourceOf(icoPlay)), (tk::Extent{48, 48}));
}

TEST(Theme, ApplicationIconsAreOurPictures) {
  struct Case {
    tk::Resource res;
    const char* name;
    int px;
  } cases[] = {{appIcon(), "Icon.png", 1024}, {appIconMeta(), "Icon-512.png", 512}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.res->name, c.name);
    auto png = tk::decodePng(c.res->content);
    ASSERT_TRUE(png.ok()) << c.name;
    EXPECT_EQ(png.value.width, c.px);
    EXPECT_EQ(png.value.height, c.px);
    // PNG header: 8 bits per channel, colour type 6 (RGBA).
    ASSERT_GT(c.res->content.size(), 26u);
    EXPECT_EQ(c.res->content[24], 8);
    EXPECT_EQ(c.res->content[25], 6);
    // Transparent corners (rounded tile), opaque middle.
    EXPECT_EQ(png.value.rgba[3], 0);
    const size_t mid = (size_t(c.px / 2) * c.px + c.px / 2) * 4;
    EXPECT_EQ(png.value.rgba[mid + 3], 255);
  }
  registerMetadata();
  auto meta = tk::metadata();
  EXPECT_EQ(meta.Name, "Zarvik");
  EXPECT_EQ(meta.Version, "1.4.12");
  EXPECT_EQ(meta.Build, 12);
  EXPECT_TRUE(meta.Release);
  EXPECT_EQ(meta.Icon, appIconMeta());
  EXPECT_EQ(meta.ID, kAppID);
}

}  // namespace
}  // namespace ui

#pragma once
// The window's look as the toolkit sees it: the dark application theme `zarTheme`, the compact
// theme `tightTheme` for sub-trees (`tight`), the program's SVG icons as toolkit resources and
// the application icon pictures.
#include <string_view>

#include "toolkit/canvas.h"
#include "toolkit/layout.h"
#include "toolkit/theme.h"
#include "ui/icons.h"
#include "ui/palette.h"

namespace ui {

// A palette colour as the toolkit's colour value (same channels, not premultiplied).
constexpr tk::Rgba rgba(Color c) { return tk::Rgba{c.r, c.g, c.b, c.a}; }

// The dark application theme. The variant the toolkit asks for is ignored; a colour or size
// name the palette tables do not handle gets the default theme's dark value; fonts and icons
// are the default theme's.
class ZarTheme : public tk::Theme {
 public:
  tk::Rgba Color(std::string_view name, tk::ThemeVariant variant) const override;
  tk::Resource Font(tk::TextStyle style) const override;
  tk::Resource Icon(std::string_view name) const override;
  float Size(std::string_view name) const override;
};

// The compact theme: "padding", "innerPadding" and "lineSpacing" are 1, everything else as
// in ZarTheme.
class TightTheme : public ZarTheme {
 public:
  float Size(std::string_view name) const override;
};

// The one instance of each theme (built on first use, then shared).
tk::ThemePtr zarTheme();
tk::ThemePtr tightTheme();

// A theme-override container that draws obj and everything inside it with tightTheme.
tk::ContainerPtr tight(tk::ObjectPtr obj);

// The toolkit resource of one of the program's SVG icons: the same resource object every time
// for the same icon (so an image can tell by identity whether its picture changed). UI thread.
tk::Resource resourceOf(const SvgRef& svg);
// `categoryIcon` of a key as a toolkit resource (cached like the tile itself).
tk::Resource categoryTile(std::string_view key);

// The application icon "Icon.png" (1024 × 1024) and the metadata icon "Icon-512.png"
// (512 × 512): PNG pictures made at build time from our own drawing and built in.
tk::Resource appIcon();
tk::Resource appIconMeta();

// Registers the application metadata with the toolkit: name "Zarvik", version "1.4.12",
// build 12, the 512 × 512 icon, release build.
void registerMetadata();
// The reverse-domain application identifier (metadata and application object).
inline constexpr std::string_view kAppID = "org.zarvik.desktop";

}  // namespace ui

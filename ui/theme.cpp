#include "ui/theme.h"

#include <unordered_map>

#include "toolkit/app.h"

namespace ui {

tk::Rgba ZarTheme::Color(std::string_view name, tk::ThemeVariant) const {
  if (auto c = zarColor(name)) return rgba(*c);
  return tk::defaultTheme()->Color(name, tk::ThemeVariant::Dark);
}

tk::Resource ZarTheme::Font(tk::TextStyle style) const { return tk::defaultTheme()->Font(style); }

tk::Resource ZarTheme::Icon(std::string_view name) const { return tk::defaultTheme()->Icon(name); }

float ZarTheme::Size(std::string_view name) const {
  if (auto s = zarSize(name)) return *s;
  return tk::defaultTheme()->Size(name);
}

float TightTheme::Size(std::string_view name) const {
  if (auto s = tightSize(name)) return *s;
  return tk::defaultTheme()->Size(name);
}

tk::ThemePtr zarTheme() {
  static const tk::ThemePtr theme = std::make_shared<ZarTheme>();
  return theme;
}

tk::ThemePtr tightTheme() {
  static const tk::ThemePtr theme = std::make_shared<TightTheme>();
  return theme;
}

tk::ContainerPtr tight(tk::ObjectPtr obj) { return tk::newThemeOverride(std::move(obj), tightTheme()); }

tk::Resource resourceOf(const SvgRef& svg) {
  if (!svg) return nullptr;
  // The SVG resources live for the whole process (static icons and the tile cache), so their
  // addresses are stable keys.
  static std::unordered_map<const SvgResource*, tk::Resource> cache;
  auto it = cache.find(svg.get());
  if (it != cache.end()) return it->second;
  tk::Resource res = tk::newStaticResource(svg->name, svg->content);
  cache.emplace(svg.get(), res);
  return res;
}

tk::Resource categoryTile(std::string_view key) { return resourceOf(categoryIcon(key)); }

void registerMetadata() {
  tk::AppMetadata meta;
  meta.ID = std::string(kAppID);
  meta.Name = "Zarvik";
  meta.Version = "1.4.12";
  meta.Build = 12;
  meta.Icon = appIconMeta();
  meta.Release = true;
  tk::setMetadata(meta);
}

}  // namespace ui

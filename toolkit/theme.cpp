#include "toolkit/theme.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "toolkit/text.h"

namespace tk {

namespace {

constexpr Rgba rgba(uint32_t v) {
  return Rgba{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

struct ColorPair {
  Rgba dark;
  Rgba light;
};

const std::unordered_map<std::string_view, ColorPair>& colorTable() {
  static const std::unordered_map<std::string_view, ColorPair> t = {
      {"background", {rgba(0x171718ff), rgba(0xffffffff)}},
      {"button", {rgba(0x282829ff), rgba(0xf5f5f5ff)}},
      {"disabledButton", {rgba(0x282829ff), rgba(0xe5e5e5ff)}},
      {"disabled", {rgba(0x39393aff), rgba(0xe3e3e3ff)}},
      {"error", {rgba(0xf44336ff), rgba(0xf44336ff)}},
      {"focus", {rgba(0x2196f37f), rgba(0x2196f37f)}},
      {"foreground", {rgba(0xf3f3f3ff), rgba(0x1d1d1dff)}},
      {"foregroundOnError", {rgba(0x171718ff), rgba(0xffffffff)}},
      {"foregroundOnPrimary", {rgba(0x171718ff), rgba(0xffffffff)}},
      {"foregroundOnSuccess", {rgba(0x171718ff), rgba(0xffffffff)}},
      {"foregroundOnWarning", {rgba(0x171718ff), rgba(0xffffffff)}},
      {"headerBackground", {rgba(0x1b1b1bff), rgba(0xf9f9f9ff)}},
      {"hover", {rgba(0xffffff0f), rgba(0x0000000f)}},
      {"hyperlink", {rgba(0x2196f3ff), rgba(0x2196f3ff)}},
      {"inputBackground", {rgba(0x20202300), rgba(0xf3f3f3ff)}},
      {"inputBorder", {rgba(0x39393aff), rgba(0xe3e3e3ff)}},
      {"menuBackground", {rgba(0x28292eff), rgba(0xf5f5f5ff)}},
      {"overlayBackground", {rgba(0x18181aff), rgba(0xffffffff)}},
      {"placeholder", {rgba(0xb2b2b2ff), rgba(0x888888ff)}},
      {"pressed", {rgba(0xffffff66), rgba(0x00000019)}},
      {"primary", {rgba(0x2196f3ff), rgba(0x2196f3ff)}},
      {"scrollBar", {rgba(0xffffff99), rgba(0x00000099)}},
      {"scrollBarBackground", {rgba(0x00000000), rgba(0x00000000)}},
      {"selection", {rgba(0x2196f33f), rgba(0x2196f33f)}},
      {"separator", {rgba(0x000000ff), rgba(0xe3e3e3ff)}},
      {"shadow", {rgba(0x00000066), rgba(0x00000033)}},
      {"success", {rgba(0x43f436ff), rgba(0x43f436ff)}},
      {"warning", {rgba(0xff9800ff), rgba(0xff9800ff)}},
  };
  return t;
}

const std::unordered_map<std::string_view, float>& sizeTable() {
  static const std::unordered_map<std::string_view, float> t = {
      {"text", 14},          {"helperText", 11},     {"captionText", 11},
      {"subHeadingText", 18}, {"headingText", 24},   {"padding", 4},
      {"innerPadding", 8},   {"lineSpacing", 4},     {"inputBorder", 1},
      {"inputRadius", 5},    {"selectionRadius", 3}, {"iconInline", 20},
      {"inlineIcon", 20},    {"scrollBar", 12},      {"scrollBarSmall", 3},
      {"scrollBarRadius", 3}, {"separator", 1},      {"lineSpacingText", 4},
  };
  return t;
}

// The standard icons, drawn as 24 x 24 line icons in the default foreground colour.
std::string lineIcon(const std::string& body) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" width=\"48\" height=\"48\">"
         "<g fill=\"none\" stroke=\"#f3f3f3\" stroke-width=\"2\" stroke-linecap=\"round\" "
         "stroke-linejoin=\"round\">" +
         body + "</g></svg>";
}

const std::unordered_map<std::string_view, Resource>& iconTable() {
  static const std::unordered_map<std::string_view, Resource> t = {
      {"download", newStaticResource("download.svg", lineIcon("<path d=\"M12 4v11M7 10l5 5 5-5M5 20h14\"/>"))},
      {"viewRefresh",
       newStaticResource("viewRefresh.svg",
                         lineIcon("<path d=\"M19.5 13a7.5 7.5 0 1 1-2.2-6.3\"/><path d=\"M19 3.5v4.5h-4.5\"/>"))},
      {"contentCopy",
       newStaticResource("contentCopy.svg",
                         lineIcon("<rect x=\"9\" y=\"9\" width=\"11\" height=\"11\" rx=\"2\"/>"
                                  "<path d=\"M15 9V5a1 1 0 0 0-1-1H5a1 1 0 0 0-1 1v9a1 1 0 0 0 1 1h4\"/>"))},
      {"volumeUp",
       newStaticResource("volumeUp.svg",
                         lineIcon("<path d=\"M4 9h4l5-4v14l-5-4H4z\"/>"
                                  "<path d=\"M16.5 9a4 4 0 0 1 0 6M19 6.5a8 8 0 0 1 0 11\"/>"))},
      {"volumeMute",
       newStaticResource("volumeMute.svg",
                         lineIcon("<path d=\"M4 9h4l5-4v14l-5-4H4z\"/><path d=\"M16 9.5l5 5M21 9.5l-5 5\"/>"))},
  };
  return t;
}

class DefaultTheme : public Theme {
 public:
  Rgba Color(std::string_view name, ThemeVariant variant) const override {
    auto it = colorTable().find(name);
    if (it == colorTable().end()) return Rgba{};
    return variant == ThemeVariant::Light ? it->second.light : it->second.dark;
  }
  Resource Font(TextStyle style) const override { return fontResource(style); }
  Resource Icon(std::string_view name) const override {
    auto it = iconTable().find(name);
    return it == iconTable().end() ? nullptr : it->second;
  }
  float Size(std::string_view name) const override {
    auto it = sizeTable().find(name);
    return it == sizeTable().end() ? 0.0f : it->second;
  }
};

ThemePtr& appThemeSlot() {
  static ThemePtr theme = defaultTheme();
  return theme;
}

thread_local std::vector<ThemePtr> t_scopes;

}  // namespace

ThemePtr defaultTheme() {
  static const ThemePtr theme = std::make_shared<DefaultTheme>();
  return theme;
}

ThemeVariant currentVariant() { return ThemeVariant::Dark; }

void setAppTheme(ThemePtr theme) {
  appThemeSlot() = theme ? std::move(theme) : defaultTheme();
  invalidate(nullptr);
}

ThemePtr appTheme() { return appThemeSlot(); }

ThemePtr currentTheme() { return t_scopes.empty() ? appTheme() : t_scopes.back(); }

ThemePtr themeFor(const CanvasObject& obj) {
  return obj.ThemeOverride() ? obj.ThemeOverride() : appTheme();
}

ThemeScope::ThemeScope(const CanvasObject& obj) {
  if (obj.ThemeOverride()) {
    t_scopes.push_back(obj.ThemeOverride());
    pushed_ = true;
  }
}

ThemeScope::ThemeScope(ThemePtr theme) {
  if (theme) {
    t_scopes.push_back(std::move(theme));
    pushed_ = true;
  }
}

ThemeScope::~ThemeScope() {
  if (pushed_) t_scopes.pop_back();
}

Rgba themeColor(std::string_view name) { return currentTheme()->Color(name, currentVariant()); }
float themeSize(std::string_view name) { return currentTheme()->Size(name); }
Resource themeIcon(std::string_view name) { return currentTheme()->Icon(name); }

}  // namespace tk

#include "ui/palette.h"

#include <array>
#include <utility>

namespace ui {
namespace {

// Colour answers of the application theme. The table is small; a linear scan of string views
// needs no initialisation at run time and no lock.
constexpr std::array<std::pair<std::string_view, Color>, 29> kThemeColors{{
    {"background", colBg},
    {"button", hex("#131b26")},
    {"disabledButton", hex("#0f151d")},
    {"disabled", colFaint},
    {"foreground", colFg},
    {"foregroundOnPrimary", hex("#001418")},
    {"foregroundOnError", colFg},
    {"hover", hex("#ffffff10")},
    {"pressed", hex("#ffffff1c")},
    {"focus", hex("#00e5ff55")},
    {"inputBackground", colInput},
    {"inputBorder", colBorder},
    {"placeholder", colMuted},
    {"primary", colAccent},
    {"hyperlink", colLink},
    {"scrollBar", hex("#283445cc")},
    {"scrollBarBackground", hex("#00000000")},
    {"selection", hex("#00e5ff2e")},
    {"separator", colLine},
    {"shadow", hex("#00000066")},
    {"menuBackground", colSurface},
    {"overlayBackground", colSurface},
    {"headerBackground", colSurface},
    {"success", colOk},
    {"warning", colWarn},
    {"error", colErr},
    {"zar-muted", colMuted},
    {"zar-faint", colFaint},
    {"zar-accent", colAccent},
}};

constexpr std::array<std::pair<std::string_view, float>, 14> kThemeSizes{{
    {"text", 12.5f},
    {"helperText", 10.5f},
    {"subHeadingText", 14.0f},
    {"headingText", 18.0f},
    {"padding", 3.0f},
    {"innerPadding", 5.0f},
    {"lineSpacing", 2.0f},
    {"inputBorder", 1.0f},
    {"inputRadius", 4.0f},
    {"selectionRadius", 3.0f},
    {"iconInline", 16.0f},
    {"scrollBar", 5.0f},
    {"scrollBarSmall", 3.0f},
    {"separator", 1.0f},
}};

}  // namespace

std::optional<Color> zarColor(std::string_view name) {
  for (const auto& [key, value] : kThemeColors)
    if (key == name) return value;
  return std::nullopt;
}

std::optional<float> zarSize(std::string_view name) {
  for (const auto& [key, value] : kThemeSizes)
    if (key == name) return value;
  return std::nullopt;
}

std::optional<float> tightSize(std::string_view name) {
  if (name == "padding" || name == "innerPadding" || name == "lineSpacing") return 1.0f;
  return zarSize(name);
}

}  // namespace ui

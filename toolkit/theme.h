#pragma once
// Themes: colours, sizes, fonts and icons by name. The application sets one theme; a
// theme-override container (newThemeOverride in layout.h) gives one subtree another.
// Layouts, renderers and labels read the theme through currentTheme(), which is the theme of
// the object being laid out, measured, refreshed or drawn.
#include <memory>
#include <string_view>

#include "toolkit/canvas.h"
#include "toolkit/object.h"

namespace tk {

enum class ThemeVariant { Dark, Light };

class Theme {
 public:
  virtual ~Theme() = default;
  virtual Rgba Color(std::string_view name, ThemeVariant variant) const = 0;
  virtual Resource Font(TextStyle style) const = 0;
  virtual Resource Icon(std::string_view name) const = 0;
  virtual float Size(std::string_view name) const = 0;
};

// The toolkit's default theme (dark and light colours; sizes; the embedded DejaVu fonts; the
// standard icons "download", "viewRefresh", "contentCopy", "volumeUp", "volumeMute" as SVG).
// Unknown colour names give transparent, unknown sizes 0, unknown icons null.
ThemePtr defaultTheme();

// The variant the toolkit asks themes for (the toolkit has no system preference: dark).
ThemeVariant currentVariant();

// The application-wide theme (default: defaultTheme()). Set on the UI thread.
void setAppTheme(ThemePtr theme);
ThemePtr appTheme();

// The theme in force: the innermost active ThemeScope, else the application theme.
ThemePtr currentTheme();
// The theme an object uses: its override, else the application theme.
ThemePtr themeFor(const CanvasObject& obj);

// Makes an object's theme current for the lifetime of the scope (nests).
class ThemeScope {
 public:
  explicit ThemeScope(const CanvasObject& obj);
  explicit ThemeScope(ThemePtr theme);
  ~ThemeScope();
  ThemeScope(const ThemeScope&) = delete;
  ThemeScope& operator=(const ThemeScope&) = delete;

 private:
  bool pushed_ = false;
};

// Shorthands on currentTheme() with currentVariant().
Rgba themeColor(std::string_view name);
float themeSize(std::string_view name);
Resource themeIcon(std::string_view name);

}  // namespace tk

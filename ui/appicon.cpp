// The application icon pictures, rendered at build time from our own drawing (tools/appicon)
// and built into the program as they are. ZARVIK_APPICON_1024 and ZARVIK_APPICON_512 are the
// paths of the generated PNG files.
#include <string>

#include "ui/theme.h"

#if !defined(ZARVIK_APPICON_1024) || !defined(ZARVIK_APPICON_512)
#error "ZARVIK_APPICON_1024 and ZARVIK_APPICON_512 must name the generated icon pictures"
#endif

__asm__(".pushsection .rodata\n"
        ".balign 16\n"
        "zarvik_appicon1024_begin:\n"
        ".incbin \"" ZARVIK_APPICON_1024 "\"\n"
        "zarvik_appicon1024_end:\n"
        ".balign 16\n"
        "zarvik_appicon512_begin:\n"
        ".incbin \"" ZARVIK_APPICON_512 "\"\n"
        "zarvik_appicon512_end:\n"
        ".popsection\n");

extern "C" const char zarvik_appicon1024_begin[] __asm__("zarvik_appicon1024_begin");
extern "C" const char zarvik_appicon1024_end[] __asm__("zarvik_appicon1024_end");
extern "C" const char zarvik_appicon512_begin[] __asm__("zarvik_appicon512_begin");
extern "C" const char zarvik_appicon512_end[] __asm__("zarvik_appicon512_end");

namespace ui {

tk::Resource appIcon() {
  static const tk::Resource res = tk::newStaticResource(
      "Icon.png", std::string(zarvik_appicon1024_begin, zarvik_appicon1024_end));
  return res;
}

tk::Resource appIconMeta() {
  static const tk::Resource res = tk::newStaticResource(
      "Icon-512.png", std::string(zarvik_appicon512_begin, zarvik_appicon512_end));
  return res;
}

}  // namespace ui

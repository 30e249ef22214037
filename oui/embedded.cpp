// The vendor table generated at build time (tools/ouigen), built into the program as it is.
// ZARVIK_OUI_GZ is the path of the generated gzip file.
#include <cstdint>
#include <span>

#include "oui/oui.h"

#ifndef ZARVIK_OUI_GZ
#error "ZARVIK_OUI_GZ must name the generated vendor table"
#endif

__asm__(".pushsection .rodata\n"
        ".balign 16\n"
        "zarvik_oui_gz_begin:\n"
        ".incbin \"" ZARVIK_OUI_GZ "\"\n"
        "zarvik_oui_gz_end:\n"
        ".popsection\n");

extern "C" const std::uint8_t zarvik_oui_gz_begin[] __asm__("zarvik_oui_gz_begin");
extern "C" const std::uint8_t zarvik_oui_gz_end[] __asm__("zarvik_oui_gz_end");

namespace oui {

std::span<const std::uint8_t> embeddedTable() {
  return {zarvik_oui_gz_begin, zarvik_oui_gz_end};
}

}  // namespace oui

#pragma once
// Toolkit-internal access to the embedded faces (FreeType), shared by measurement and drawing.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <mutex>

#include "toolkit/geometry.h"

namespace tk::internal {

// 0 sans, 1 sans bold, 2 mono, 3 mono bold.
int faceIndex(TextStyle style);

struct GlyphInfo {
  unsigned index = 0;    // 0: the face has no glyph (drawn as the face's .notdef box)
  float advance = 0;     // in em (font units / units per em)
};

// Glyph index and advance for a code point (cached). Locks fontMutex itself.
GlyphInfo glyphInfo(int face, char32_t cp);
// Ascent and descent (positive) in em.
float faceAscent(int face);
float faceDescent(int face);

// The FreeType face; callers that set sizes or load glyphs hold fontMutex().
FT_Face ftFace(int face);
std::mutex& fontMutex();

}  // namespace tk::internal

#pragma once
// Text measurement and the embedded fonts (DejaVu Sans, Sans Bold, Sans Mono, Sans Mono Bold).
// Measurement needs no GL and no display: it reads the font's advances in font units, so the
// result does not depend on the content scale, and drawing places glyphs at exactly these
// advances.
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/canvas.h"
#include "toolkit/geometry.h"

namespace tk {

// Width of the UTF-8 text and the line height, in DIU, for a text size in DIU.
Extent measureText(std::string_view text, float size, TextStyle style);
// Line height (ascent + descent) and ascent (baseline below the top) for a size and style.
float lineHeight(float size, TextStyle style);
float textAscent(float size, TextStyle style);
// The x offset of every code-point boundary: n + 1 values for n code points, first 0, last
// the measured width. Carets and hit tests in editable text use it.
std::vector<float> textOffsets(std::string_view text, float size, TextStyle style);

// The embedded font file for a style (bold, monospace; italic, symbol and underline are
// drawn with the regular faces).
Resource fontResource(TextStyle style);

// UTF-8 helpers: invalid bytes decode as U+FFFD.
std::u32string decodeUtf8(std::string_view text);
std::string encodeUtf8(std::u32string_view text);

}  // namespace tk

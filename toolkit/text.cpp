#include "toolkit/text.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "base/text.h"
#include "toolkit/fonts.h"

extern "C" {
extern const unsigned char tk_font_sans[], tk_font_sans_end[];
extern const unsigned char tk_font_sansBold[], tk_font_sansBold_end[];
extern const unsigned char tk_font_mono[], tk_font_mono_end[];
extern const unsigned char tk_font_monoBold[], tk_font_monoBold_end[];
}

namespace tk {

namespace internal {

namespace {

struct FaceData {
  const unsigned char* begin;
  const unsigned char* end;
  const char* name;
};

const std::array<FaceData, 4> kFaces = {{
    {tk_font_sans, tk_font_sans_end, "DejaVuSans.ttf"},
    {tk_font_sansBold, tk_font_sansBold_end, "DejaVuSans-Bold.ttf"},
    {tk_font_mono, tk_font_mono_end, "DejaVuSansMono.ttf"},
    {tk_font_monoBold, tk_font_monoBold_end, "DejaVuSansMono-Bold.ttf"},
}};

struct Fonts {
  FT_Library lib = nullptr;
  std::array<FT_Face, 4> faces{};
  std::array<std::unordered_map<char32_t, GlyphInfo>, 4> cache;
  Fonts() {
    if (FT_Init_FreeType(&lib) != 0) {
      std::fprintf(stderr, "toolkit: FreeType cannot start\n");
      std::abort();
    }
    for (size_t i = 0; i < kFaces.size(); ++i) {
      if (FT_New_Memory_Face(lib, kFaces[i].begin, FT_Long(kFaces[i].end - kFaces[i].begin), 0,
                             &faces[i]) != 0) {
        std::fprintf(stderr, "toolkit: embedded font %s is unreadable\n", kFaces[i].name);
        std::abort();
      }
    }
  }
};

std::mutex g_fontMutex;

Fonts& fonts() {
  static Fonts f;
  return f;
}

}  // namespace

std::mutex& fontMutex() { return g_fontMutex; }

int faceIndex(TextStyle style) { return (style.monospace ? 2 : 0) + (style.bold ? 1 : 0); }

FT_Face ftFace(int face) { return fonts().faces[size_t(face)]; }

GlyphInfo glyphInfo(int face, char32_t cp) {
  std::lock_guard<std::mutex> lock(g_fontMutex);
  Fonts& f = fonts();
  auto& cache = f.cache[size_t(face)];
  auto it = cache.find(cp);
  if (it != cache.end()) return it->second;
  FT_Face ft = f.faces[size_t(face)];
  GlyphInfo g;
  g.index = FT_Get_Char_Index(ft, FT_ULong(cp));
  FT_Fixed adv = 0;
  FT_Get_Advance(ft, g.index, FT_LOAD_NO_SCALE, &adv);
  g.advance = float(adv) / float(ft->units_per_EM);
  cache.emplace(cp, g);
  return g;
}

float faceAscent(int face) {
  FT_Face ft = ftFace(face);
  return float(ft->ascender) / float(ft->units_per_EM);
}

float faceDescent(int face) {
  FT_Face ft = ftFace(face);
  return float(-ft->descender) / float(ft->units_per_EM);
}

}  // namespace internal

std::u32string decodeUtf8(std::string_view text) { return base::decodeUtf8(text); }

std::string encodeUtf8(std::u32string_view text) { return base::encodeUtf8(text); }

float lineHeight(float size, TextStyle style) {
  int f = internal::faceIndex(style);
  return (internal::faceAscent(f) + internal::faceDescent(f)) * size;
}

float textAscent(float size, TextStyle style) {
  return internal::faceAscent(internal::faceIndex(style)) * size;
}

std::vector<float> textOffsets(std::string_view text, float size, TextStyle style) {
  int f = internal::faceIndex(style);
  std::u32string cps = decodeUtf8(text);
  std::vector<float> out;
  out.reserve(cps.size() + 1);
  float em = 0;
  out.push_back(0);
  for (char32_t cp : cps) {
    em += internal::glyphInfo(f, cp).advance;
    out.push_back(em * size);
  }
  return out;
}

Extent measureText(std::string_view text, float size, TextStyle style) {
  int f = internal::faceIndex(style);
  float em = 0;
  for (char32_t cp : decodeUtf8(text)) em += internal::glyphInfo(f, cp).advance;
  return {em * size, lineHeight(size, style)};
}

Resource fontResource(TextStyle style) {
  static const std::array<Resource, 4> res = [] {
    std::array<Resource, 4> r;
    for (size_t i = 0; i < 4; ++i)
      r[i] = newStaticResource(internal::kFaces[i].name,
                               std::string(reinterpret_cast<const char*>(internal::kFaces[i].begin),
                                           size_t(internal::kFaces[i].end - internal::kFaces[i].begin)));
    return r;
  }();
  return res[size_t(internal::faceIndex(style))];
}

}  // namespace tk

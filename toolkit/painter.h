#pragma once
// Toolkit-internal OpenGL 2.1 painter: batched quads with one GLSL 1.20 program that draws
// signed-distance rounded rectangles (with borders) and circles, alpha glyphs from per-size
// atlases, and premultiplied RGBA images. Needs a current GL context.
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "toolkit/canvas.h"
#include "toolkit/object.h"
#include "toolkit/walk.h"

namespace tk::internal {

class Painter {
 public:
  Painter() = default;
  ~Painter();
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  // Compiles the program; false with a message when the context cannot run it.
  bool init(std::string* error);
  // Starts a frame of fbW x fbH pixels at `scale` pixels per DIU, cleared to `clear`.
  void begin(int fbW, int fbH, float scale, Rgba clear);
  // Draws an object tree whose parent origin is at `origin` (DIU).
  void drawTree(const ObjectPtr& root, Point origin);
  void end();

 private:
  struct Vertex {
    float x, y;        // pixels
    float u, v;        // texture coordinates
    float lx, ly;      // pixels relative to the shape centre
    float hw, hh, radius, stroke;  // shape half size, corner radius, border width (pixels)
    float mode;        // 0 rounded box, 1 glyph, 2 image, 3 ellipse
    uint8_t fill[4];
    uint8_t strokeCol[4];
  };
  struct GlyphSlot {
    unsigned tex = 0;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    int w = 0, h = 0, left = 0, top = 0;
  };
  struct AtlasPage {
    unsigned tex = 0;
    int x = 0, y = 0, rowH = 0;
  };
  struct ImageTex {
    Resource keep;  // holds the resource so its address is not reused
    unsigned tex = 0;
    int w = 0, h = 0;
    bool ok = false;
    uint64_t lastFrame = 0;  // the frame that last drew it
  };

  void drawObject(const ObjectPtr& obj, Point abs);
  void shape(float x, float y, float w, float h, float radius, float stroke, Rgba fill, Rgba strokeCol, bool ellipse);
  void textured(unsigned tex, float mode, float x0, float y0, float x1, float y1, float u0, float v0, float u1,
                float v1, Rgba color);
  void text(const Text& t, Point abs);
  void image(const Image& img, Point abs);
  void setClip(const ClipRect& clip);
  void flush();
  const GlyphSlot& glyph(int face, int px64, unsigned index);
  const ImageTex& imageTexture(const Resource& res, int w, int h);

  unsigned program_ = 0, vbo_ = 0, whiteTex_ = 0;
  int locViewport_ = -1, locTex_ = -1;
  int attr_[8] = {};
  int fbW_ = 0, fbH_ = 0;
  float scale_ = 1;
  unsigned boundTex_ = 0;
  uint64_t frame_ = 0;
  std::vector<Vertex> verts_;
  std::vector<AtlasPage> pages_;
  std::map<std::tuple<int, int, unsigned>, GlyphSlot> glyphs_;
  std::map<std::tuple<const void*, int, int>, ImageTex> images_;
};

}  // namespace tk::internal

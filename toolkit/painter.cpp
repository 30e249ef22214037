#include "toolkit/painter.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "toolkit/fonts.h"
#include "toolkit/images.h"
#include "toolkit/text.h"

namespace tk::internal {

namespace {

const char* kVertexShader = R"(#version 120
attribute vec2 aPos;
attribute vec2 aUV;
attribute vec2 aLocal;
attribute vec4 aShape;
attribute float aMode;
attribute vec4 aFill;
attribute vec4 aStroke;
uniform vec2 uViewport;
varying vec2 vUV;
varying vec2 vLocal;
varying vec4 vShape;
varying float vMode;
varying vec4 vFill;
varying vec4 vStroke;
void main() {
  vUV = aUV;
  vLocal = aLocal;
  vShape = aShape;
  vMode = aMode;
  vFill = aFill;
  vStroke = aStroke;
  gl_Position = vec4(aPos.x / uViewport.x * 2.0 - 1.0, 1.0 - aPos.y / uViewport.y * 2.0, 0.0, 1.0);
}
)";

// Shapes: signed distance to a rounded box or an ellipse (mode 3);
// coverage from the distance gives anti-aliased edges; the border is the band within `stroke`
// of the edge, composited over the fill. Output is premultiplied.
const char* kFragmentShader = R"(#version 120
uniform sampler2D uTex;
varying vec2 vUV;
varying vec2 vLocal;
varying vec4 vShape;
varying float vMode;
varying vec4 vFill;
varying vec4 vStroke;
float roundBox(vec2 p, vec2 b, float r) {
  vec2 q = abs(p) - b + vec2(r);
  return min(max(q.x, q.y), 0.0) + length(max(q, 0.0)) - r;
}
// Distance to an ellipse with semi-axes r (a close approximation, exact for circles).
float ellipse(vec2 p, vec2 r) {
  float k1 = length(p / (r * r));
  if (k1 < 1e-6) return -min(r.x, r.y);
  float k0 = length(p / r);
  return k0 * (k0 - 1.0) / k1;
}
void main() {
  vec4 fill = vec4(vFill.rgb * vFill.a, vFill.a);
  if (vMode < 0.5 || vMode > 2.5) {
    float d = vMode < 0.5 ? roundBox(vLocal, vShape.xy, vShape.z) : ellipse(vLocal, vShape.xy);
    float cover = clamp(0.5 - d, 0.0, 1.0);
    vec4 col = fill;
    if (vShape.w > 0.0) {
      vec4 stroke = vec4(vStroke.rgb * vStroke.a, vStroke.a);
      vec4 border = stroke + fill * (1.0 - stroke.a);
      float inner = clamp(0.5 - (d + vShape.w), 0.0, 1.0);
      col = mix(border, fill, inner);
    }
    gl_FragColor = col * cover;
  } else if (vMode < 1.5) {
    gl_FragColor = fill * texture2D(uTex, vUV).a;
  } else {
    gl_FragColor = texture2D(uTex, vUV) * vFill.a;
  }
}
)";

const char* kAttrNames[] = {"aPos", "aUV", "aLocal", "aShape", "aMode", "aFill", "aStroke"};
constexpr int kAtlasSize = 1024;

GLuint compile(GLenum type, const char* src, std::string* error) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    if (error) *error = std::string("shader does not compile: ") + log;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

}  // namespace

Painter::~Painter() {
  // The context is current while the window is destroyed (see WindowImpl).
  for (auto& p : pages_) glDeleteTextures(1, &p.tex);
  for (auto& [k, img] : images_)
    if (img.tex) glDeleteTextures(1, &img.tex);
  if (whiteTex_) glDeleteTextures(1, &whiteTex_);
  if (vbo_) glDeleteBuffers(1, &vbo_);
  if (program_) glDeleteProgram(program_);
}

bool Painter::init(std::string* error) {
  GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader, error);
  if (!vs) return false;
  GLuint fs = compile(GL_FRAGMENT_SHADER, kFragmentShader, error);
  if (!fs) {
    glDeleteShader(vs);
    return false;
  }
  program_ = glCreateProgram();
  glAttachShader(program_, vs);
  glAttachShader(program_, fs);
  for (int i = 0; i < 7; ++i) glBindAttribLocation(program_, GLuint(i), kAttrNames[i]);
  glLinkProgram(program_);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(program_, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetProgramInfoLog(program_, sizeof log, nullptr, log);
    if (error) *error = std::string("shader program does not link: ") + log;
    return false;
  }
  for (int i = 0; i < 7; ++i) attr_[i] = i;
  locViewport_ = glGetUniformLocation(program_, "uViewport");
  locTex_ = glGetUniformLocation(program_, "uTex");
  glGenBuffers(1, &vbo_);
  // A 1x1 texture bound while only shapes are drawn.
  glGenTextures(1, &whiteTex_);
  glBindTexture(GL_TEXTURE_2D, whiteTex_);
  const uint8_t white[4] = {255, 255, 255, 255};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  return true;
}

void Painter::begin(int fbW, int fbH, float scale, Rgba clear) {
  ++frame_;
  fbW_ = std::max(1, fbW);
  fbH_ = std::max(1, fbH);
  scale_ = scale;
  glViewport(0, 0, fbW_, fbH_);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(clear.r / 255.0f, clear.g / 255.0f, clear.b / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glUseProgram(program_);
  glUniform2f(locViewport_, float(fbW_), float(fbH_));
  glUniform1i(locTex_, 0);
  glActiveTexture(GL_TEXTURE0);
  boundTex_ = whiteTex_;
  glBindTexture(GL_TEXTURE_2D, boundTex_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  verts_.clear();
}

void Painter::end() {
  flush();
  // Pictures not drawn for a while (sizes left behind by a resize, swapped resources) go.
  constexpr uint64_t kKeepFrames = 120;
  for (auto it = images_.begin(); it != images_.end();) {
    if (frame_ - it->second.lastFrame > kKeepFrames) {
      if (it->second.tex) glDeleteTextures(1, &it->second.tex);
      it = images_.erase(it);
    } else {
      ++it;
    }
  }
  glDisable(GL_SCISSOR_TEST);
  glUseProgram(0);
}

void Painter::drawTree(const ObjectPtr& root, Point origin) {
  ClipRect full{-1e9f, -1e9f, 1e9f, 1e9f};
  auto visit = [this](const ObjectPtr& o, Point abs, const ClipRect&) { drawObject(o, abs); };
  auto clip = [this](const ClipRect& c) { setClip(c); };
  walkTree(root, origin, full, visit, clip);
}

void Painter::setClip(const ClipRect& c) {
  flush();
  if (c.x0 <= -1e8f) {
    glDisable(GL_SCISSOR_TEST);
    return;
  }
  int x0 = int(std::floor(c.x0 * scale_)), y0 = int(std::floor(c.y0 * scale_));
  int x1 = int(std::ceil(c.x1 * scale_)), y1 = int(std::ceil(c.y1 * scale_));
  glEnable(GL_SCISSOR_TEST);
  glScissor(x0, fbH_ - y1, std::max(0, x1 - x0), std::max(0, y1 - y0));
}

void Painter::flush() {
  if (verts_.empty()) return;
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(verts_.size() * sizeof(Vertex)), verts_.data(), GL_STREAM_DRAW);
  const GLsizei stride = sizeof(Vertex);
  auto attrib = [&](int i, int n, GLenum type, bool norm, size_t off) {
    glEnableVertexAttribArray(GLuint(attr_[i]));
    glVertexAttribPointer(GLuint(attr_[i]), n, type, norm ? GL_TRUE : GL_FALSE, stride,
                          reinterpret_cast<const void*>(off));
  };
  attrib(0, 2, GL_FLOAT, false, offsetof(Vertex, x));
  attrib(1, 2, GL_FLOAT, false, offsetof(Vertex, u));
  attrib(2, 2, GL_FLOAT, false, offsetof(Vertex, lx));
  attrib(3, 4, GL_FLOAT, false, offsetof(Vertex, hw));
  attrib(4, 1, GL_FLOAT, false, offsetof(Vertex, mode));
  attrib(5, 4, GL_UNSIGNED_BYTE, true, offsetof(Vertex, fill));
  attrib(6, 4, GL_UNSIGNED_BYTE, true, offsetof(Vertex, strokeCol));
  glDrawArrays(GL_TRIANGLES, 0, GLsizei(verts_.size()));
  for (int i = 0; i < 7; ++i) glDisableVertexAttribArray(GLuint(attr_[i]));
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  verts_.clear();
}

void Painter::shape(float x, float y, float w, float h, float radius, float stroke, Rgba fill, Rgba strokeCol,
                    bool ellipse) {
  // Pixels; the quad reaches one pixel past the edge for the anti-aliased rim.
  x *= scale_;
  y *= scale_;
  w *= scale_;
  h *= scale_;
  if (w <= 0 || h <= 0) return;
  float hw = w / 2, hh = h / 2;
  radius = std::clamp(radius * scale_, 0.0f, std::min(hw, hh));
  stroke = std::max(0.0f, stroke * scale_);
  if (fill.a == 0 && (stroke <= 0 || strokeCol.a == 0)) return;
  float cx = x + hw, cy = y + hh;
  auto v = [&](float px, float py) {
    Vertex vt{};
    vt.x = px;
    vt.y = py;
    vt.lx = px - cx;
    vt.ly = py - cy;
    vt.hw = hw;
    vt.hh = hh;
    vt.radius = radius;
    vt.stroke = stroke;
    vt.mode = ellipse ? 3 : 0;
    vt.fill[0] = fill.r, vt.fill[1] = fill.g, vt.fill[2] = fill.b, vt.fill[3] = fill.a;
    vt.strokeCol[0] = strokeCol.r, vt.strokeCol[1] = strokeCol.g, vt.strokeCol[2] = strokeCol.b,
    vt.strokeCol[3] = strokeCol.a;
    verts_.push_back(vt);
  };
  float x0 = x - 1, y0 = y - 1, x1 = x + w + 1, y1 = y + h + 1;
  v(x0, y0), v(x1, y0), v(x1, y1), v(x0, y0), v(x1, y1), v(x0, y1);
}

void Painter::textured(unsigned tex, float mode, float x0, float y0, float x1, float y1, float u0, float v0,
                       float u1, float v1, Rgba color) {
  if (tex != boundTex_) {
    flush();
    boundTex_ = tex;
    glBindTexture(GL_TEXTURE_2D, tex);
  }
  auto v = [&](float px, float py, float u, float vv) {
    Vertex vt{};
    vt.x = px;
    vt.y = py;
    vt.u = u;
    vt.v = vv;
    vt.mode = mode;
    vt.fill[0] = color.r, vt.fill[1] = color.g, vt.fill[2] = color.b, vt.fill[3] = color.a;
    verts_.push_back(vt);
  };
  v(x0, y0, u0, v0), v(x1, y0, u1, v0), v(x1, y1, u1, v1);
  v(x0, y0, u0, v0), v(x1, y1, u1, v1), v(x0, y1, u0, v1);
}

void Painter::drawObject(const ObjectPtr& obj, Point abs) {
  CanvasObject* o = obj.get();
  Extent s = o->Size();
  if (auto* r = dynamic_cast<Rectangle*>(o)) {
    shape(abs.x, abs.y, s.width, s.height, r->cornerRadius, r->strokeWidth, r->fillColor, r->strokeColor, false);
  } else if (auto* c = dynamic_cast<Circle*>(o)) {
    shape(abs.x, abs.y, s.width, s.height, std::min(s.width, s.height) / 2, c->strokeWidth, c->fillColor,
          c->strokeColor, true);
  } else if (auto* t = dynamic_cast<Text*>(o)) {
    text(*t, abs);
  } else if (auto* im = dynamic_cast<Image*>(o)) {
    image(*im, abs);
  }
}

const Painter::GlyphSlot& Painter::glyph(int face, int px64, unsigned index) {
  auto key = std::make_tuple(face, px64, index);
  auto it = glyphs_.find(key);
  if (it != glyphs_.end()) return it->second;
  GlyphSlot slot;
  {
    std::lock_guard<std::mutex> lock(fontMutex());
    FT_Face ft = ftFace(face);
    FT_Set_Char_Size(ft, 0, px64, 72, 72);
    if (FT_Load_Glyph(ft, index, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) == 0) {
      FT_Bitmap& bm = ft->glyph->bitmap;
      slot.w = int(bm.width);
      slot.h = int(bm.rows);
      slot.left = ft->glyph->bitmap_left;
      slot.top = ft->glyph->bitmap_top;
      if (slot.w > 0 && slot.h > 0 && slot.w < kAtlasSize - 2 && slot.h < kAtlasSize - 2) {
        // Shelf packing into the last page; a new page when it is full.
        if (pages_.empty() || pages_.back().x + slot.w + 1 > kAtlasSize) {
          if (!pages_.empty()) {
            pages_.back().x = 0;
            pages_.back().y += pages_.back().rowH + 1;
            pages_.back().rowH = 0;
          }
        }
        if (pages_.empty() || pages_.back().y + slot.h + 1 > kAtlasSize) {
          flush();
          AtlasPage p;
          glGenTextures(1, &p.tex);
          glBindTexture(GL_TEXTURE_2D, p.tex);
          std::vector<uint8_t> zero(size_t(kAtlasSize) * kAtlasSize, 0);
          glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, kAtlasSize, kAtlasSize, 0, GL_ALPHA, GL_UNSIGNED_BYTE, zero.data());
          glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
          glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
          glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
          glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
          glBindTexture(GL_TEXTURE_2D, boundTex_);
          pages_.push_back(p);
        }
        AtlasPage& page = pages_.back();
        std::vector<uint8_t> rows(size_t(slot.w) * size_t(slot.h));
        for (int y = 0; y < slot.h; ++y)
          std::copy_n(bm.buffer + ptrdiff_t(y) * bm.pitch, slot.w, rows.data() + size_t(y) * size_t(slot.w));
        flush();
        glBindTexture(GL_TEXTURE_2D, page.tex);
        glTexSubImage2D(GL_TEXTURE_2D, 0, page.x, page.y, slot.w, slot.h, GL_ALPHA, GL_UNSIGNED_BYTE, rows.data());
        glBindTexture(GL_TEXTURE_2D, boundTex_);
        slot.tex = page.tex;
        slot.u0 = float(page.x) / kAtlasSize;
        slot.v0 = float(page.y) / kAtlasSize;
        slot.u1 = float(page.x + slot.w) / kAtlasSize;
        slot.v1 = float(page.y + slot.h) / kAtlasSize;
        page.x += slot.w + 1;
        page.rowH = std::max(page.rowH, slot.h);
      }
    }
  }
  return glyphs_.emplace(key, slot).first->second;
}

void Painter::text(const Text& t, Point abs) {
  if (t.text.empty() || t.color.a == 0 || t.textSize <= 0) return;
  int face = faceIndex(t.style);
  float lh = lineHeight(t.textSize, t.style);
  float top = abs.y;
  Extent box = t.Size();
  if (box.height > lh) top += (box.height - lh) / 2;  // vertically centred in its box
  int px64 = int(std::lround(t.textSize * scale_ * 64));
  float baseline = std::round((top + textAscent(t.textSize, t.style)) * scale_);
  std::u32string cps = decodeUtf8(t.text);
  std::vector<float> offs = textOffsets(t.text, t.textSize, t.style);
  for (size_t i = 0; i < cps.size(); ++i) {
    GlyphInfo gi = glyphInfo(face, cps[i]);
    const GlyphSlot& g = glyph(face, px64, gi.index);
    if (!g.tex) continue;
    float px = std::round((abs.x + offs[i]) * scale_) + float(g.left);
    float py = baseline - float(g.top);
    textured(g.tex, 1, px, py, px + float(g.w), py + float(g.h), g.u0, g.v0, g.u1, g.v1, t.color);
  }
}

const Painter::ImageTex& Painter::imageTexture(const Resource& res, int w, int h) {
  auto key = std::make_tuple(static_cast<const void*>(res.get()), w, h);
  auto it = images_.find(key);
  if (it != images_.end()) {
    it->second.lastFrame = frame_;
    return it->second;
  }
  ImageTex img;
  img.lastFrame = frame_;
  img.keep = res;
  Bitmap bmp = rasterize(*res, w, h);
  if (!bmp.rgba.empty()) {
    flush();
    glGenTextures(1, &img.tex);
    glBindTexture(GL_TEXTURE_2D, img.tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, bmp.width, bmp.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, bmp.rgba.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, boundTex_);
    img.w = bmp.width;
    img.h = bmp.height;
    img.ok = true;
  }
  return images_.emplace(key, std::move(img)).first->second;
}

void Painter::image(const Image& im, Point abs) {
  if (!im.resource) return;
  Extent box = im.Size();
  float x = abs.x, y = abs.y, w = box.width, h = box.height;
  if (im.fillMode != ImageFill::Stretch) {
    Extent nat = imageNaturalSize(im.resource);
    if (nat.width <= 0 || nat.height <= 0) nat = {1, 1};
    if (im.fillMode == ImageFill::Original) {
      w = nat.width;
      h = nat.height;
    } else {
      float k = std::min(box.width / nat.width, box.height / nat.height);
      w = nat.width * k;
      h = nat.height * k;
      x += (box.width - w) / 2;
      y += (box.height - h) / 2;
    }
  }
  // Whole pixels, so that the picture is rasterised at exactly the size it is shown.
  float px0 = std::round(x * scale_), py0 = std::round(y * scale_);
  int pw = int(std::lround(w * scale_)), ph = int(std::lround(h * scale_));
  if (pw <= 0 || ph <= 0 || pw > 8192 || ph > 8192) return;
  const ImageTex& tex = imageTexture(im.resource, pw, ph);
  if (!tex.ok) return;
  textured(tex.tex, 2, px0, py0, px0 + float(pw), py0 + float(ph), 0, 0, 1, 1, Rgba{255, 255, 255, 255});
}

}  // namespace tk::internal

#include "toolkit/images.h"

#include <librsvg/rsvg.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

namespace tk {

namespace internal {

bool isSvg(const StaticResource& res) {
  auto endsWith = [](const std::string& s, const char* suf) {
    size_t n = std::strlen(suf);
    return s.size() >= n && s.compare(s.size() - n, n, suf) == 0;
  };
  if (endsWith(res.name, ".svg") || endsWith(res.name, ".SVG")) return true;
  size_t i = 0;
  while (i < res.content.size() && std::isspace(static_cast<unsigned char>(res.content[i]))) ++i;
  return res.content.compare(i, 4, "<svg") == 0 || res.content.compare(i, 5, "<?xml") == 0;
}

namespace {

RsvgHandle* openSvg(const StaticResource& res) {
  GError* err = nullptr;
  RsvgHandle* h = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(res.content.data()),
                                            gsize(res.content.size()), &err);
  if (err) g_error_free(err);
  return h;
}

Bitmap rasterizeSvg(const StaticResource& res, int w, int h) {
  Bitmap out;
  RsvgHandle* handle = openSvg(res);
  if (!handle) return out;
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surf);
  RsvgRectangle viewport{0, 0, double(w), double(h)};
  GError* err = nullptr;
  bool ok = rsvg_handle_render_document(handle, cr, &viewport, &err);
  if (err) g_error_free(err);
  cairo_destroy(cr);
  cairo_surface_flush(surf);
  if (ok) {
    out.width = w;
    out.height = h;
    out.rgba.resize(size_t(w) * size_t(h) * 4);
    const unsigned char* data = cairo_image_surface_get_data(surf);
    int stride = cairo_image_surface_get_stride(surf);
    for (int y = 0; y < h; ++y) {
      const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
      for (int x = 0; x < w; ++x) {
        uint32_t px = row[x];  // premultiplied ARGB in native byte order
        uint8_t* o = &out.rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
        o[0] = uint8_t(px >> 16);
        o[1] = uint8_t(px >> 8);
        o[2] = uint8_t(px);
        o[3] = uint8_t(px >> 24);
      }
    }
  }
  cairo_surface_destroy(surf);
  g_object_unref(handle);
  return out;
}

}  // namespace

Bitmap scaleBitmap(const Bitmap& src, int w, int h) {
  Bitmap out;
  if (src.width <= 0 || src.height <= 0 || w <= 0 || h <= 0) return out;
  out.width = w;
  out.height = h;
  out.rgba.assign(size_t(w) * size_t(h) * 4, 0);
  double sx = double(src.width) / w, sy = double(src.height) / h;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Average the source area that this pixel covers (at least one source pixel), weighting
      // colour by alpha so that transparent pixels do not darken the edges.
      int x0 = int(std::floor(x * sx)), x1 = std::max(x0 + 1, int(std::ceil((x + 1) * sx)));
      int y0 = int(std::floor(y * sy)), y1 = std::max(y0 + 1, int(std::ceil((y + 1) * sy)));
      x1 = std::min(x1, src.width);
      y1 = std::min(y1, src.height);
      double acc[4] = {0, 0, 0, 0};
      int n = 0;
      for (int yy = y0; yy < y1; ++yy)
        for (int xx = x0; xx < x1; ++xx) {
          const uint8_t* p = &src.rgba[(size_t(yy) * size_t(src.width) + size_t(xx)) * 4];
          double a = p[3] / 255.0;
          acc[0] += p[0] * a;
          acc[1] += p[1] * a;
          acc[2] += p[2] * a;
          acc[3] += p[3];
          ++n;
        }
      uint8_t* o = &out.rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
      double alpha = acc[3] / n;
      if (alpha > 0) {
        for (int c = 0; c < 3; ++c) o[c] = uint8_t(std::clamp(acc[c] / n / (alpha / 255.0) + 0.5, 0.0, 255.0));
      }
      o[3] = uint8_t(std::clamp(alpha + 0.5, 0.0, 255.0));
    }
  }
  return out;
}

Bitmap rasterize(const StaticResource& res, int w, int h) {
  if (w <= 0 || h <= 0) return {};
  if (isSvg(res)) return rasterizeSvg(res, w, h);
  auto png = decodePng(res.content);
  if (!png.ok()) return {};
  Bitmap out = scaleBitmap(png.value, w, h);
  for (size_t i = 0; i < out.rgba.size(); i += 4) {
    unsigned a = out.rgba[i + 3];
    for (int c = 0; c < 3; ++c) out.rgba[i + size_t(c)] = uint8_t((out.rgba[i + size_t(c)] * a + 127) / 255);
  }
  return out;
}

}  // namespace internal

namespace {

Extent naturalSizeUncached(const Resource& res) {
  if (internal::isSvg(*res)) {
    RsvgHandle* h = internal::openSvg(*res);
    if (!h) return {};
    double w = 0, hh = 0;
    Extent out;
    if (rsvg_handle_get_intrinsic_size_in_pixels(h, &w, &hh)) {
      out = {float(w), float(hh)};
    } else {
      gboolean hasW, hasH, hasVb;
      RsvgLength lw, lh;
      RsvgRectangle vb;
      rsvg_handle_get_intrinsic_dimensions(h, &hasW, &lw, &hasH, &lh, &hasVb, &vb);
      if (hasVb) out = {float(vb.width), float(vb.height)};
    }
    g_object_unref(h);
    return out;
  }
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(res->content.data()), int(res->content.size()), &w, &h,
                             &comp))
    return {};
  return {float(w), float(h)};
}

}  // namespace

// Cached per resource (the entry keeps the resource alive so its address stays unique).
Extent imageNaturalSize(const Resource& res) {
  if (!res) return {};
  static std::mutex mu;
  static std::map<const StaticResource*, std::pair<Resource, Extent>> cache;
  std::lock_guard<std::mutex> lock(mu);
  auto it = cache.find(res.get());
  if (it != cache.end()) return it->second.second;
  Extent e = naturalSizeUncached(res);
  cache.emplace(res.get(), std::make_pair(res, e));
  return e;
}

base::Result<Bitmap> decodePng(const std::string& bytes) {
  int w = 0, h = 0, comp = 0;
  stbi_uc* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), int(bytes.size()), &w, &h,
                                        &comp, 4);
  if (!data) return base::Result<Bitmap>::fail(std::string("cannot decode image: ") + stbi_failure_reason());
  Bitmap b;
  b.width = w;
  b.height = h;
  b.rgba.assign(data, data + size_t(w) * size_t(h) * 4);
  stbi_image_free(data);
  return {std::move(b), {}};
}

base::Result<Bitmap> readPng(const std::string& path) {
  int w = 0, h = 0, comp = 0;
  stbi_uc* data = stbi_load(path.c_str(), &w, &h, &comp, 4);
  if (!data) return base::Result<Bitmap>::fail("cannot read " + path + ": " + stbi_failure_reason());
  Bitmap b;
  b.width = w;
  b.height = h;
  b.rgba.assign(data, data + size_t(w) * size_t(h) * 4);
  stbi_image_free(data);
  return {std::move(b), {}};
}

base::Error writePng(const std::string& path, const Bitmap& bmp) {
  if (bmp.width <= 0 || bmp.height <= 0 || bmp.rgba.size() != size_t(bmp.width) * size_t(bmp.height) * 4)
    return base::Error("empty or malformed bitmap");
  if (!stbi_write_png(path.c_str(), bmp.width, bmp.height, 4, bmp.rgba.data(), bmp.width * 4))
    return base::Error("cannot write " + path);
  return {};
}

}  // namespace tk

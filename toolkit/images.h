#pragma once
// Toolkit-internal image decoding and rasterising (no GL).
#include "toolkit/app.h"
#include "toolkit/canvas.h"

namespace tk::internal {

bool isSvg(const StaticResource& res);
// Rasterises or decodes a resource to exactly w x h pixels, premultiplied RGBA. SVG documents
// are drawn to fit keeping their aspect ratio; PNGs are scaled (area average or bilinear).
// Empty bitmap on failure.
Bitmap rasterize(const StaticResource& res, int w, int h);
// Straight (not premultiplied) RGBA scaled to w x h by area averaging.
Bitmap scaleBitmap(const Bitmap& src, int w, int h);

}  // namespace tk::internal

// Renders the application icon drawing (an SVG file) to square PNGs of given sizes:
//   appicon <drawing.svg> <out.png> <pixels> [<out.png> <pixels>...]
// Each PNG is 8-bit RGBA. Used at build time: the program embeds some of the results, the
// install step puts others into the desktop's icon theme.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Draws the loaded drawing at px × px into the file out; false after a message on failure.
bool render(RsvgHandle* svg, const char* out, const char* size) {
  char* end = nullptr;
  const long px = std::strtol(size, &end, 10);
  if (end == size || *end != '\0' || px <= 0 || px > 8192) {
    std::fprintf(stderr, "appicon: bad size %s\n", size);
    return false;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(px), int(px));
  cairo_t* cr = cairo_create(surface);
  RsvgRectangle viewport{0, 0, double(px), double(px)};
  GError* err = nullptr;
  const bool drawn = rsvg_handle_render_document(svg, cr, &viewport, &err);
  cairo_destroy(cr);
  if (!drawn) {
    std::fprintf(stderr, "appicon: render: %s\n", err ? err->message : "failed");
    if (err) g_error_free(err);
    cairo_surface_destroy(surface);
    return false;
  }
  cairo_surface_flush(surface);
  const cairo_status_t st = cairo_surface_write_to_png(surface, out);
  cairo_surface_destroy(surface);
  if (st != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "appicon: write %s: %s\n", out, cairo_status_to_string(st));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc % 2 != 0) {
    std::fprintf(stderr, "usage: appicon <drawing.svg> <out.png> <pixels> [<out.png> <pixels>...]\n");
    return 2;
  }
  GError* err = nullptr;
  RsvgHandle* svg = rsvg_handle_new_from_file(argv[1], &err);
  if (!svg) {
    std::fprintf(stderr, "appicon: %s: %s\n", argv[1], err ? err->message : "cannot read");
    if (err) g_error_free(err);
    return 1;
  }
  int rc = 0;
  for (int i = 2; i + 1 < argc && rc == 0; i += 2) {
    if (!render(svg, argv[i], argv[i + 1])) rc = 1;
  }
  g_object_unref(svg);
  return rc;
}

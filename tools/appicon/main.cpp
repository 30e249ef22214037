// Renders the application icon drawing (an SVG file) to a square PNG of a given size:
//   appicon <drawing.svg> <out.png> <pixels>
// The PNG is 8-bit RGBA. Used at build time; the program embeds the results.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: appicon <drawing.svg> <out.png> <pixels>\n");
    return 2;
  }
  const int px = std::atoi(argv[3]);
  if (px <= 0 || px > 8192) {
    std::fprintf(stderr, "appicon: bad size %s\n", argv[3]);
    return 2;
  }
  GError* err = nullptr;
  RsvgHandle* svg = rsvg_handle_new_from_file(argv[1], &err);
  if (!svg) {
    std::fprintf(stderr, "appicon: %s: %s\n", argv[1], err ? err->message : "cannot read");
    return 1;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, px, px);
  cairo_t* cr = cairo_create(surface);
  RsvgRectangle viewport{0, 0, double(px), double(px)};
  if (!rsvg_handle_render_document(svg, cr, &viewport, &err)) {
    std::fprintf(stderr, "appicon: render: %s\n", err ? err->message : "failed");
    return 1;
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_status_t st = cairo_surface_write_to_png(surface, argv[2]);
  cairo_surface_destroy(surface);
  g_object_unref(svg);
  if (st != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "appicon: write %s: %s\n", argv[2], cairo_status_to_string(st));
    return 1;
  }
  return 0;
}

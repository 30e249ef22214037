// Small X client for the end-to-end run: writes the screen of $DISPLAY as a PNG, or asks a
// window to close the way a window manager's close button does (WM_DELETE_WINDOW).
//   xtool shot out.png
//   xtool close <window id>
//   xtool pixel <x> <y>          prints the screen colour there as rrggbb
// The toolkit header comes first: Xlib's macros (None, Status, ...) would break it.
#include "toolkit/app.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 4 && std::string(argv[1]) == "pixel")) {
    std::fprintf(stderr, "usage: xtool shot out.png | xtool close <window id> | xtool pixel <x> <y>\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "xtool: cannot open the display\n");
    return 1;
  }
  const std::string cmd = argv[1];
  if (cmd == "shot") {
    Window root = DefaultRootWindow(d);
    XWindowAttributes a;
    XGetWindowAttributes(d, root, &a);
    XImage* img = XGetImage(d, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!img) return 1;
    tk::Bitmap bmp;
    bmp.width = a.width;
    bmp.height = a.height;
    bmp.rgba.resize(size_t(a.width) * a.height * 4);
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) {
        unsigned long p = XGetPixel(img, x, y);
        uint8_t* o = &bmp.rgba[(size_t(y) * a.width + x) * 4];
        o[0] = (p & img->red_mask) >> __builtin_ctzl(img->red_mask);
        o[1] = (p & img->green_mask) >> __builtin_ctzl(img->green_mask);
        o[2] = (p & img->blue_mask) >> __builtin_ctzl(img->blue_mask);
        o[3] = 255;
      }
    XDestroyImage(img);
    base::Error e = tk::writePng(argv[2], bmp);
    if (e) {
      std::fprintf(stderr, "xtool: %s\n", e.text.c_str());
      return 1;
    }
  } else if (cmd == "pixel") {
    XImage* img = XGetImage(d, DefaultRootWindow(d), std::atoi(argv[2]), std::atoi(argv[3]), 1, 1, AllPlanes, ZPixmap);
    if (!img) return 1;
    unsigned long p = XGetPixel(img, 0, 0);
    std::printf("%02lx%02lx%02lx\n", (p & img->red_mask) >> __builtin_ctzl(img->red_mask),
                (p & img->green_mask) >> __builtin_ctzl(img->green_mask),
                (p & img->blue_mask) >> __builtin_ctzl(img->blue_mask));
    XDestroyImage(img);
  } else if (cmd == "close") {
    Window w = std::strtoul(argv[2], nullptr, 0);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &ev);
    XFlush(d);
  } else {
    return 2;
  }
  XCloseDisplay(d);
  return 0;
}

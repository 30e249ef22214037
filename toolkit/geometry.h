#pragma once
// Basic value types of the toolkit: points and extents in device-independent units (DIU),
// colours and text styles. One DIU is one pixel at content scale 1.
#include <cstdint>

namespace tk {

// A position relative to the parent object's top-left corner.
struct Point {
  float x = 0;
  float y = 0;
  Point operator+(Point o) const { return {x + o.x, y + o.y}; }
  Point operator-(Point o) const { return {x - o.x, y - o.y}; }
  bool operator==(const Point&) const = default;
};

// A width and a height.
struct Extent {
  float width = 0;
  float height = 0;
  bool operator==(const Extent&) const = default;
  Extent max(Extent o) const {
    return {width > o.width ? width : o.width, height > o.height ? height : o.height};
  }
};

// Four unsigned 8-bit channels, not premultiplied; alpha 255 is opaque.
struct Rgba {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  uint8_t a = 0;
  bool operator==(const Rgba&) const = default;
};

// Text style flags. The toolkit draws bold and monospace (and their combination); italic,
// symbol and underline are carried so that themes can answer for them, and draw as regular.
struct TextStyle {
  bool bold = false;
  bool italic = false;
  bool monospace = false;
  bool symbol = false;
  bool underline = false;
  bool operator==(const TextStyle&) const = default;
};

}  // namespace tk

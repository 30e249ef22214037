#pragma once
// The program's SVG icons, generated as text: the 72 × 72 category tiles made on demand by
// `categoryIcon` (cached per key for the life of the process), the six line icons of the
// information cards and the details dialog, and the two icons of the SCAN/STOP button. Each icon
// is a named in-memory resource; the toolkit rasterises it at display size.
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ui {

// A named file held in memory: the resource name ("cat-web.svg", "play.svg") and its bytes.
struct SvgResource {
  std::string name;
  std::string content;
};
using SvgRef = std::shared_ptr<const SvgResource>;

// Writes one element on a single line: "<name a="v" ...>content</name>", or "<name a="v" .../>"
// when it has no content. Attribute values are written as they stand (only constant texts).
std::string svgElement(std::string_view name,
                       std::initializer_list<std::pair<std::string_view, std::string_view>> attrs,
                       std::optional<std::string_view> content = std::nullopt);

// Category key -> body of its 24 × 24 line icon (sixteen keys; none for "self").
extern const std::map<std::string, std::string, std::less<>> catPaths;
// Category key -> category colour text (seventeen keys), written into the documents unparsed.
extern const std::map<std::string, std::string, std::less<>> catColors;

// The tile document for a colour and a body: a rounded square in the colour at 13 % opacity
// with the body stroked in the colour on top.
std::string tileDocument(std::string_view color, std::string_view body);

// The 72 × 72 tile of a category key, named "cat-" + key + ".svg". "self" draws the "pc" body;
// a key neither table knows gets the "unknown" body and colour under its own name. The first call
// per key (taken exactly as given) builds the tile; every later call returns the same resource.
// UI thread only: the cache has no lock.
SvgRef categoryIcon(std::string_view key);

// A 48 × 48 line icon named name + ".svg": the body stroked in the colour.
SvgRef svgIcon(std::string_view name, std::string_view color, std::string_view body);

// Static icons, built during program initialisation and shared by every user.
extern const SvgRef icoLock;   // "lock.svg"
extern const SvgRef icoLink;   // "link.svg"
extern const SvgRef icoGlobe;  // "globe.svg"
extern const SvgRef icoGw;     // "gw.svg"
extern const SvgRef icoPc;     // "pc.svg"
extern const SvgRef icoDns;    // "dns.svg"
extern const SvgRef icoPlay;   // "play.svg": the SCAN/STOP button while idle
extern const SvgRef icoStop;   // "stop.svg": the SCAN/STOP button while a run is active

}  // namespace ui

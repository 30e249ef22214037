#include "ui/icons.h"

#include <unordered_map>

namespace ui {
namespace {

constexpr std::string_view kSvgNs = "http://www.w3.org/2000/svg";

std::string el(std::string_view name,
               std::initializer_list<std::pair<std::string_view, std::string_view>> attrs) {
  return svgElement(name, attrs);
}

std::string rect(std::string_view x, std::string_view y, std::string_view w, std::string_view h,
                 std::string_view rx) {
  return el("rect", {{"x", x}, {"y", y}, {"width", w}, {"height", h}, {"rx", rx}});
}

std::string path(std::string_view d) { return el("path", {{"d", d}}); }

std::string circle(std::string_view cx, std::string_view cy, std::string_view r) {
  return el("circle", {{"cx", cx}, {"cy", cy}, {"r", r}});
}

std::string lineDocument(std::string_view color, std::string_view body) {
  return svgElement("svg", {{"xmlns", kSvgNs}, {"viewBox", "0 0 24 24"}, {"width", "48"}, {"height", "48"}},
                    svgElement("g",
                               {{"fill", "none"},
                                {"stroke", color},
                                {"stroke-width", "2.2"},
                                {"stroke-linecap", "round"},
                                {"stroke-linejoin", "round"}},
                               body));
}

SvgRef resource(std::string name, std::string content) {
  return std::make_shared<const SvgResource>(SvgResource{std::move(name), std::move(content)});
}

// Bodies of the static line icons that do not borrow a category body.
const std::string lockBody = rect("5", "11", "14", "10", "2") + path("M8 11V8a4 4 0 0 1 8 0v3");
const std::string linkBody = path("M14 4h6v6M20 4l-9 9M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5");
const std::string gwBody = rect("3", "13", "18", "7", "2") +
                           path("M7 16.5h.01M11 16.5h.01M8 9a6 6 0 0 1 8 0M5.5 6.5a10 10 0 0 1 13 0");

std::string bodyOf(std::string_view key) {
  auto it = catPaths.find(key);
  return it != catPaths.end() ? it->second : std::string();
}

}  // namespace

std::string svgElement(std::string_view name,
                       std::initializer_list<std::pair<std::string_view, std::string_view>> attrs,
                       std::optional<std::string_view> content) {
  std::string out;
  out += '<';
  out += name;
  for (const auto& [key, value] : attrs) {
    out += ' ';
    out += key;
    out += "=\"";
    out += value;
    out += '"';
  }
  if (!content) {
    out += "/>";
    return out;
  }
  out += '>';
  out += *content;
  out += "</";
  out += name;
  out += '>';
  return out;
}

// The tables and static icons below are defined in this order in one file, so each is built
// before the next one reads it.
const std::map<std::string, std::string, std::less<>> catPaths = {
    {"router", path("M3 14h18v5a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1z") +
                   path("M7 17h.01M11 17h.01M8.5 10.5a5 5 0 0 1 7 0M6 8a8.5 8.5 0 0 1 12 0")},
    {"network", rect("3", "8", "18", "8", "1.5") + path("M7 12h.01M10.5 12h.01M14 12h.01M17 12h.01")},
    {"nas", rect("5", "3", "14", "18", "2") + path("M9 7h6M9 11h6M9 17h.01M12 17h.01")},
    {"server", rect("3", "4", "18", "7", "1.5") + rect("3", "13", "18", "7", "1.5") + path("M7 7.5h.01M7 16.5h.01")},
    {"printer", path("M7 9V3h10v6M7 17H5a2 2 0 0 1-2-2v-4a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2v4a2 2 0 0 1-2 2h-2") +
                    rect("7", "14", "10", "7", "1")},
    {"camera", path("M3 7h12v10H3zM15 10l6-3v10l-6-3") + circle("9", "12", "2")},
    {"iot", path("M12 3a7 7 0 0 0-4 12.7V18h8v-2.3A7 7 0 0 0 12 3zM9.5 21h5")},
    {"energy", path("M13 2 4 14h7l-1 8 9-12h-7z")},
    {"power", rect("6", "4", "12", "17", "2") + path("M10 2v2M14 2v2M12 9l-2 4h4l-2 4")},
    {"media", circle("12", "12", "9") + circle("12", "12", "3")},
    {"tv", rect("3", "5", "18", "12", "2") + path("M8 21h8")},
    {"phone", path("M5 3h4l2 5-2.5 1.5a11 11 0 0 0 6 6L16 13l5 2v4a2 2 0 0 1-2 2A16 16 0 0 1 3 5a2 2 0 0 1 2-2")},
    {"pc", rect("3", "4", "18", "12", "2") + path("M8 20h8M12 16v4")},
    {"device", rect("4", "4", "16", "16", "3") + path("M9 9h6v6H9z")},
    {"web", circle("12", "12", "9") + path("M3 12h18M12 3a14 14 0 0 1 0 18M12 3a14 14 0 0 0 0 18")},
    {"unknown", circle("12", "12", "9") + path("M9.5 9a2.5 2.5 0 1 1 3.5 2.3c-.6.3-1 .9-1 1.6V14M12 17h.01")},
};

const std::map<std::string, std::string, std::less<>> catColors = {
    {"router", "#38bdf8"}, {"network", "#60a5fa"}, {"nas", "#a78bfa"},    {"server", "#818cf8"},
    {"printer", "#fb923c"}, {"camera", "#f87171"}, {"iot", "#34d399"},     {"energy", "#eab308"},
    {"power", "#eab308"},  {"media", "#f472b6"},  {"tv", "#f472b6"},      {"phone", "#22d3ee"},
    {"pc", "#94a3b8"},     {"self", "#00e5ff"},   {"device", "#94a3b8"},  {"web", "#00e5ff"},
    {"unknown", "#64748b"},
};

namespace {
// Category tiles made so far, keyed exactly as asked. Grows by one entry per distinct key and
// never shrinks; touched only on the UI thread.
std::unordered_map<std::string, SvgRef> iconCache;
}  // namespace

std::string tileDocument(std::string_view color, std::string_view body) {
  return svgElement(
      "svg", {{"xmlns", kSvgNs}, {"viewBox", "-6 -6 36 36"}, {"width", "72"}, {"height", "72"}},
      svgElement("path",
                 {{"d", "M0 -6 H24 A6 6 0 0 1 30 0 V24 A6 6 0 0 1 24 30 H0 A6 6 0 0 1 -6 24 V0 A6 6 0 0 1 0 -6 Z"},
                  {"fill", color},
                  {"fill-opacity", "0.13"}}) +
          svgElement("g",
                     {{"fill", "none"},
                      {"stroke", color},
                      {"stroke-width", "1.8"},
                      {"stroke-linecap", "round"},
                      {"stroke-linejoin", "round"}},
                     body));
}

SvgRef categoryIcon(std::string_view key) {
  std::string k(key);
  if (auto it = iconCache.find(k); it != iconCache.end()) return it->second;
  std::string body = bodyOf(key);
  if (body.empty() && key == "self") body = bodyOf("pc");
  if (body.empty()) body = bodyOf("unknown");
  auto color = catColors.find(key);
  const std::string& colour = color != catColors.end() ? color->second : catColors.find("unknown")->second;
  SvgRef icon = resource("cat-" + k + ".svg", tileDocument(colour, body));
  iconCache.emplace(std::move(k), icon);
  return icon;
}

SvgRef svgIcon(std::string_view name, std::string_view color, std::string_view body) {
  return resource(std::string(name) + ".svg", lineDocument(color, body));
}

const SvgRef icoLock = svgIcon("lock", "#3ddc97", lockBody);
const SvgRef icoLink = svgIcon("link", "#38bdf8", linkBody);
const SvgRef icoGlobe = svgIcon("globe", "#00e5ff", bodyOf("web"));
const SvgRef icoGw = svgIcon("gw", "#00e5ff", gwBody);
const SvgRef icoPc = svgIcon("pc", "#00e5ff", bodyOf("pc"));
const SvgRef icoDns = svgIcon("dns", "#00e5ff", bodyOf("server"));

const SvgRef icoPlay = resource(
    "play.svg",
    svgElement("svg", {{"xmlns", kSvgNs}, {"viewBox", "0 0 24 24"}, {"width", "48"}, {"height", "48"}},
               svgElement("path", {{"fill", "#001418"},
                                   {"d", "M8 5.5v13a1 1 0 0 0 1.5.86l10.5-6.5a1 1 0 0 0 0-1.72L9.5 4.64A1 1 0 0 0 8 5.5z"}})));
const SvgRef icoStop = resource(
    "stop.svg",
    svgElement("svg", {{"xmlns", kSvgNs}, {"viewBox", "0 0 24 24"}, {"width", "48"}, {"height", "48"}},
               svgElement("rect", {{"x", "6"}, {"y", "6"}, {"width", "12"}, {"height", "12"}, {"rx", "2"}, {"fill", "#ffffff"}})));

}  // namespace ui

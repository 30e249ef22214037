#include "ui/icons.h"

#include <gtest/gtest.h>

namespace ui {
namespace {

TEST(Icons, BodyLengths) {
  struct Case {
    const char* key;
    size_t bytes;
  } cases[] = {
      {"router", 130}, {"network", 103}, {"nas", 93},    {"server", 134}, {"printer", 146}, {"camera", 73},
      {"iot", 69},     {"energy", 38},   {"power", 92},  {"media", 62},   {"tv", 68},       {"phone", 102},
      {"pc", 76},      {"device", 72},   {"web", 95},    {"unknown", 101},
  };
  EXPECT_EQ(catPaths.size(), std::size(cases));
  for (const auto& c : cases) {
    auto it = catPaths.find(c.key);
    ASSERT_NE(it, catPaths.end()) << c.key;
    EXPECT_EQ(it->second.size(), c.bytes) << c.key;
  }
  EXPECT_EQ(catPaths.count("self"), 0u);
  EXPECT_EQ(catColors.size(), 17u);
}

TEST(Icons, CategoryColours) {
  const std::pair<const char*, const char*> cases[] = {
      {"router", "#38bdf8"}, {"network", "#60a5fa"}, {"nas", "#a78bfa"},   {"server", "#818cf8"},
      {"printer", "#fb923c"}, {"camera", "#f87171"}, {"iot", "#34d399"},    {"energy", "#eab308"},
      {"power", "#eab308"},  {"media", "#f472b6"},  {"tv", "#f472b6"},     {"phone", "#22d3ee"},
      {"pc", "#94a3b8"},     {"self", "#00e5ff"},   {"device", "#94a3b8"}, {"web", "#00e5ff"},
      {"unknown", "#64748b"},
  };
  ASSERT_EQ(catColors.size(), std::size(cases));
  for (const auto& [key, colour] : cases) {
    auto it = catColors.find(key);
    ASSERT_NE(it, catColors.end()) << key;
    EXPECT_EQ(it->second, colour) << key;
  }
}

TEST(Icons, WebTileByteForByte) {
  const std::string want =
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="-6 -6 36 36" width="72" height="72">)"
      R"(<path d="M0 -6 H24 A6 6 0 0 1 30 0 V24 A6 6 0 0 1 24 30 H0 A6 6 0 0 1 -6 24 V0 A6 6 0 0 1 0 -6 Z" )"
      R"(fill="#00e5ff" fill-opacity="0.13"/>)"
      R"(<g fill="none" stroke="#00e5ff" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">)"
      R"(<circle cx="12" cy="12" r="9"/><path d="M3 12h18M12 3a14 14 0 0 1 0 18M12 3a14 14 0 0 0 0 18"/>)"
      R"(</g></svg>)";
  SvgRef web = categoryIcon("web");
  EXPECT_EQ(web->name, "cat-web.svg");
  EXPECT_EQ(web->content, want);
  EXPECT_EQ(web->content.size(), 422u);
  // The template without a body is 327 bytes, whatever the seven-byte colour.
  EXPECT_EQ(tileDocument("#123456", "").size(), 327u);
}

TEST(Icons, CategoryIconFallbacksAndCache) {
  SvgRef self = categoryIcon("self");
  EXPECT_EQ(self->name, "cat-self.svg");
  EXPECT_EQ(self->content, tileDocument("#00e5ff", catPaths.at("pc")));
  EXPECT_EQ(categoryIcon("self"), self);  // the same resource again

  SvgRef pc = categoryIcon("pc");
  EXPECT_EQ(pc->name, "cat-pc.svg");
  EXPECT_EQ(pc->content, tileDocument("#94a3b8", catPaths.at("pc")));

  // Unknown keys: "unknown" body and colour, own name and cache entry; no normalisation.
  SvgRef a = categoryIcon("toaster");
  SvgRef b = categoryIcon("Router");
  EXPECT_EQ(a->name, "cat-toaster.svg");
  EXPECT_EQ(b->name, "cat-Router.svg");
  EXPECT_EQ(a->content, tileDocument("#64748b", catPaths.at("unknown")));
  EXPECT_EQ(a->content, b->content);
  EXPECT_NE(a, b);
  EXPECT_EQ(categoryIcon("toaster"), a);

  SvgRef empty = categoryIcon("");
  EXPECT_EQ(empty->name, "cat-.svg");
  EXPECT_EQ(empty->content, a->content);
}

TEST(Icons, StaticIcons) {
  struct Case {
    const SvgRef& icon;
    const char* name;
    size_t bytes;
    const char* color;
  } cases[] = {
      {icoLock, "lock.svg", 191 + 85, "#3ddc97"}, {icoLink, "link.svg", 191 + 87, "#38bdf8"},
      {icoGlobe, "globe.svg", 286, "#00e5ff"},    {icoGw, "gw.svg", 191 + 127, "#00e5ff"},
      {icoPc, "pc.svg", 191 + 76, "#00e5ff"},     {icoDns, "dns.svg", 191 + 134, "#00e5ff"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.icon) << c.name;
    EXPECT_EQ(c.icon->name, c.name);
    EXPECT_EQ(c.icon->content.size(), c.bytes) << c.name;
    EXPECT_NE(c.icon->content.find(std::string("stroke=\"") + c.color + "\" stroke-width=\"2.2\""), std::string::npos)
        << c.name;
  }
  EXPECT_EQ(icoGlobe->content,
            R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="48" height="48">)"
            R"(<g fill="none" stroke="#00e5ff" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round">)" +
                catPaths.at("web") + "</g></svg>");
  EXPECT_EQ(icoPc->content.find(catPaths.at("pc")), 181u);  // 191 - "</g></svg>"
  EXPECT_NE(icoDns->content.find(catPaths.at("server")), std::string::npos);
}

TEST(Icons, ScanButtonIcons) {
  EXPECT_EQ(icoPlay->name, "play.svg");
  EXPECT_EQ(icoPlay->content,
            R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="48" height="48">)"
            R"(<path fill="#001418" d="M8 5.5v13a1 1 0 0 0 1.5.86l10.5-6.5a1 1 0 0 0 0-1.72L9.5 4.64A1 1 0 0 0 8 5.5z"/></svg>)");
  EXPECT_EQ(icoPlay->content.size(), 194u);
  EXPECT_EQ(icoStop->name, "stop.svg");
  EXPECT_EQ(icoStop->content,
            R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="48" height="48">)"
            R"(<rect x="6" y="6" width="12" height="12" rx="2" fill="#ffffff"/></svg>)");
  EXPECT_EQ(icoStop->content.size(), 153u);
}

TEST(Icons, SvgElementSerialisation) {
  EXPECT_EQ(svgElement("a", {}), "<a/>");
  EXPECT_EQ(svgElement("a", {{"x", "1"}, {"y", ""}}), R"(<a x="1" y=""/>)");
  EXPECT_EQ(svgElement("g", {{"k", "v"}}, ""), R"(<g k="v"></g>)");
}

}  // namespace
}  // namespace ui

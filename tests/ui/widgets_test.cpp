#include "ui/widgets.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "toolkit/text.h"
#include "ui/theme.h"

namespace ui {
namespace {

// Counts redraws made while it lives.
struct Redraws {
  uint64_t start = tk::invalidationCount();
  uint64_t count() const { return tk::invalidationCount() - start; }
};

// The longest code-point prefix that fits with "…", found by trying every length.
std::string bruteFit(const std::string& text, float w, float size, tk::TextStyle st) {
  if (w <= 0 || tk::measureText(text, size, st).width <= w) return text;
  std::u32string r = base::decodeUtf8(text);
  size_t best = 0;
  for (size_t k = 0; k <= r.size(); ++k)
    if (tk::measureText(base::encodeUtf8(r.substr(0, k)) + "\u2026", size, st).width <= w) best = k;
  return base::encodeUtf8(r.substr(0, best)) + "\u2026";
}

TEST(ClipText, FitsByCodePoint) {
  const std::string text = "Gerät mit Ümläut · 192.0.2.77 …über";
  auto c = newClip(text, rgba(colFg), 13, true, false);
  const float full = tk::measureText(text, 13, c->style).width;
  struct Case {
    const char* name;
    float width;
    std::string want;  // empty: as the exhaustive search finds
  } cases[] = {
      {"not laid out yet", 0, text},
      {"negative width", -4, text},
      {"exactly the full width", full, text},
      {"wider", full + 50, text},
      {"too narrow for one character", 1, "\u2026"},
      {"narrower than the ellipsis", 0.5f, "\u2026"},
      {"a few characters", 40, ""},
      {"cut after an umlaut", tk::measureText("Gerä\u2026", 13, c->style).width, "Gerä\u2026"},
      {"half", full / 2, ""},
      {"one pixel short", full - 1, ""},
  };
  for (const auto& k : cases) {
    c->fit(k.width);
    const std::string want = k.want.empty() ? bruteFit(text, k.width, 13, c->style) : k.want;
    EXPECT_EQ(c->Shown(), want) << k.name;
    EXPECT_EQ(c->LastWidth(), k.width) << k.name;
    if (k.width > 0 && c->Shown() != "\u2026") {
      EXPECT_LE(tk::measureText(c->Shown(), 13, c->style).width, k.width) << k.name;
    }
    EXPECT_TRUE(base::validUtf8(c->Shown())) << k.name;
  }
  EXPECT_EQ(c->Text(), text);  // the full text is never lost
}

TEST(ClipText, LayoutAndLineHeight) {
  auto c = newClip("Router", rgba(colAccent), 12.5f, false, true);
  const float lh = tk::measureText("\u00c1g", 12.5f, c->style).height;
  EXPECT_EQ(c->lineHeight(), lh);
  EXPECT_EQ(c->MinSize(), (tk::Extent{8, lh}));
  c->Resize({100, 40});
  EXPECT_EQ(c->t->Position(), (tk::Point{0, (40 - lh) * 0.5f}));
  EXPECT_EQ(c->t->Size(), (tk::Extent{100, lh}));
  EXPECT_EQ(c->t->textSize, 12.5f);
  EXPECT_TRUE(c->t->style.monospace);
  EXPECT_FALSE(c->t->style.bold);
}

TEST(ClipText, SettersRedrawOnlyOnChange) {
  const std::string longText = "Ein ziemlich langer Gerätename, der nicht passt";
  auto c = newClip("kurz", rgba(colFg), 13, false, false);
  c->Resize({80, 20});
  EXPECT_EQ(c->Shown(), "kurz");
  {
    Redraws r;
    c->Set("kurz");
    c->SetColor(rgba(colFg));
    EXPECT_EQ(r.count(), 0u);
  }
  {
    Redraws r;
    c->Set(longText);  // fitted at once to the unchanged width
    EXPECT_EQ(c->Shown(), bruteFit(longText, 80, 13, c->style));
    EXPECT_EQ(r.count(), 1u);
  }
  {
    Redraws r;
    c->SetColor(rgba(colMuted));
    EXPECT_EQ(c->t->color, rgba(colMuted));
    EXPECT_EQ(r.count(), 1u);
  }
  // A wider layout shows more of the same text.
  const std::string narrow = c->Shown();
  c->Resize({400, 20});
  EXPECT_EQ(c->Shown(), longText);
  c->Resize({80, 20});
  EXPECT_EQ(c->Shown(), narrow);
  // A refresh fits again for the current size and redraws.
  Redraws r;
  c->Refresh();
  EXPECT_EQ(c->Shown(), narrow);
  EXPECT_GE(r.count(), 1u);
}

TEST(RLabel, SettersAndTruncation) {
  auto l = newRL("…", "zar-muted", "subHeadingText", true, true);
  EXPECT_EQ(l->Segments.size(), 1u);
  EXPECT_EQ(l->seg().style.sizeName, "subHeadingText");
  EXPECT_TRUE(l->seg().style.textStyle.bold);
  EXPECT_TRUE(l->seg().style.textStyle.monospace);
  EXPECT_EQ(l->Trunc, tk::Truncation::Ellipsis);
  {
    Redraws r;
    l->Set("…");
    l->SetColor("zar-muted");
    EXPECT_EQ(r.count(), 0u);
  }
  {
    Redraws r;
    l->Set("203.0.113.9");
    EXPECT_EQ(l->Text(), "203.0.113.9");
    EXPECT_GT(r.count(), 0u);
  }
  {
    Redraws r;
    l->SetColor("foreground");
    EXPECT_EQ(l->ColorName(), "foreground");
    EXPECT_GT(r.count(), 0u);
  }
  auto same = l->noTrunc();
  EXPECT_EQ(same.get(), l.get());
  EXPECT_EQ(l->Trunc, tk::Truncation::Off);
}

TEST(ThinBar, ClampsAndRedrawsOnlyOnChange) {
  auto b = newThinBar(4);
  EXPECT_EQ(b->bg->cornerRadius, 2);
  EXPECT_EQ(b->fill->cornerRadius, 2);
  EXPECT_EQ(b->bg->fillColor, rgba(colLine));
  EXPECT_EQ(b->fill->fillColor, rgba(colAccent));
  EXPECT_EQ(b->MinSize(), (tk::Extent{20, 4}));
  b->Resize({200, 10});

  struct Case {
    double in, want;
    bool redraw;
  } cases[] = {{-0.5, 0, false}, {1.7, 1, true}, {1.0, 1, false}, {0.25, 0.25, true}, {0.25, 0.25, false}};
  for (const auto& c : cases) {
    Redraws r;
    b->SetValue(c.in);
    EXPECT_EQ(b->Value(), c.want) << c.in;
    EXPECT_EQ(r.count() > 0, c.redraw) << c.in;
  }
  EXPECT_EQ(b->fill->Size(), (tk::Extent{50, 4}));
  EXPECT_EQ(b->fill->Position(), (tk::Point{0, 3}));
  EXPECT_EQ(b->bg->Size(), (tk::Extent{200, 4}));

  Redraws r;
  b->SetColor(rgba(colAccent));
  EXPECT_EQ(r.count(), 0u);
  b->SetColor(rgba(colOk));
  EXPECT_EQ(b->fill->fillColor, rgba(colOk));
  EXPECT_EQ(b->bg->fillColor, rgba(colLine));
  EXPECT_EQ(r.count(), 1u);
}

TEST(Chip, ColoursAndTap) {
  int taps = 0;
  auto c = newChip("443", rgba(colOk), [&] { ++taps; });
  EXPECT_EQ(c->bg->fillColor, (tk::Rgba{0x3d, 0xdc, 0x97, 28}));
  EXPECT_EQ(c->bg->strokeColor, (tk::Rgba{0x3d, 0xdc, 0x97, 102}));
  EXPECT_EQ(c->bg->strokeWidth, 1);
  EXPECT_EQ(c->bg->cornerRadius, 3);
  EXPECT_EQ(c->txt->text, "443");
  EXPECT_EQ(c->txt->color, rgba(colOk));
  EXPECT_EQ(c->txt->textSize, 10);
  EXPECT_TRUE(c->txt->style.bold && c->txt->style.monospace);
  EXPECT_EQ(c->Cursor(), tk::CursorShape::Pointer);
  // The label sits centred with 1 above and below and 5 at the sides.
  const tk::Extent ts = c->txt->MinSize();
  EXPECT_EQ(c->MinSize(), (tk::Extent{ts.width + 10, ts.height + 2}));
  c->Tapped({});
  EXPECT_EQ(taps, 1);
  newChip("22", rgba(colOk), nullptr)->Tapped({});  // no action: nothing happens
}

TEST(SortHead, States) {
  int taps = 0;
  auto h = newSortHead("Typ", [&] { ++taps; });
  EXPECT_EQ(h->txt->text, "TYP");
  EXPECT_EQ(h->txt->color, rgba(colMuted));
  EXPECT_EQ(h->arrow->text, "\u25B2");
  EXPECT_EQ(h->arrow->color, (tk::Rgba{0, 0, 0, 0}));

  struct Case {
    bool active, desc;
    tk::Rgba cap, arrowCol;
    const char* arrow;
    bool redraw;
  } cases[] = {
      {false, false, rgba(colMuted), {0, 0, 0, 0}, "\u25B2", false},  // the start state
      {true, true, rgba(colAccent), rgba(colAccent), "\u25BC", true},
      {true, true, rgba(colAccent), rgba(colAccent), "\u25BC", false},
      {true, false, rgba(colAccent), rgba(colAccent), "\u25B2", true},
      {false, true, rgba(colMuted), {0, 0, 0, 0}, "\u25B2", true},
  };
  for (const auto& c : cases) {
    Redraws r;
    h->setState(c.active, c.desc);
    EXPECT_EQ(h->txt->color, c.cap);
    EXPECT_EQ(h->arrow->color, c.arrowCol);
    EXPECT_EQ(h->arrow->text, c.arrow);
    EXPECT_EQ(r.count() > 0, c.redraw) << c.active << c.desc;
  }
  h->Tapped({});
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(h->Cursor(), tk::CursorShape::Pointer);
  newSortHead("IP", nullptr)->Tapped({});
}

TEST(Building, CaptionPanelPadFixedSizeShowIf) {
  auto cap = caption("Geräte");
  EXPECT_EQ(cap->text, "GERÄTE");
  EXPECT_EQ(cap->color, rgba(colMuted));
  EXPECT_EQ(cap->textSize, 10);
  EXPECT_TRUE(cap->style.bold && cap->style.monospace);

  auto inner = tk::newRectangle({});
  inner->SetMinSize({20, 10});
  auto p = panel(inner, 7);
  EXPECT_EQ(p->MinSize(), (tk::Extent{38, 24}));
  p->Resize({100, 50});
  auto surface = std::static_pointer_cast<tk::Rectangle>(p->Objects()[0]);
  EXPECT_EQ(surface->fillColor, rgba(colSurface));
  EXPECT_EQ(surface->strokeColor, rgba(colLine));
  EXPECT_EQ(surface->cornerRadius, 6);
  EXPECT_EQ(surface->strokeWidth, 1);
  EXPECT_EQ(inner->Position(), (tk::Point{9, 7}));
  EXPECT_EQ(inner->Size(), (tk::Extent{82, 36}));

  auto padded = pad(inner, 1, 2, 3, 4);
  padded->Resize({50, 50});
  EXPECT_EQ(inner->Position(), (tk::Point{3, 1}));
  EXPECT_EQ(inner->Size(), (tk::Extent{43, 47}));

  auto fixed = fixedSize(tk::newRectangle({}), {130, 32});
  EXPECT_EQ(fixed->MinSize(), (tk::Extent{130, 32}));
  fixed->Resize({300, 100});
  EXPECT_EQ(fixed->Objects()[0]->Size(), (tk::Extent{130, 32}));

  auto o = tk::newRectangle({});
  EXPECT_FALSE(showIf(o, true));
  EXPECT_TRUE(showIf(o, false));
  EXPECT_FALSE(o->Visible());
  EXPECT_FALSE(showIf(o, false));
  EXPECT_TRUE(showIf(o, true));
  EXPECT_TRUE(o->Visible());
}

}  // namespace
}  // namespace ui

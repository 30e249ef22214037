// Layout placement and minimum sizes, text measurement, the widget model and the theme, all
// without GL or a display (text sizes come from the text measurer).
#include <gtest/gtest.h>

#include <cmath>

#include "toolkit/toolkit.h"

namespace {

using tk::Extent;
using tk::ObjectPtr;
using tk::Point;

tk::RectanglePtr box(float w, float h) {
  auto r = tk::newRectangle({255, 0, 0, 255});
  r->SetMinSize({w, h});
  return r;
}

struct Placed {
  Point pos;
  Extent size;
};

void expectPlaced(const ObjectPtr& o, Placed want, const std::string& what) {
  EXPECT_NEAR(o->Position().x, want.pos.x, 0.01) << what;
  EXPECT_NEAR(o->Position().y, want.pos.y, 0.01) << what;
  EXPECT_NEAR(o->Size().width, want.size.width, 0.01) << what;
  EXPECT_NEAR(o->Size().height, want.size.height, 0.01) << what;
}

void expectExtent(Extent got, Extent want, const std::string& what) {
  EXPECT_NEAR(got.width, want.width, 0.01) << what;
  EXPECT_NEAR(got.height, want.height, 0.01) << what;
}

// One case: children (min sizes; hidden ones marked; a spacer is {-1,-1}), the layout, the
// container size, the expected min size and the expected placement of each shown child.
struct Child {
  Extent min;
  bool hidden = false;
};
struct LayoutCase {
  const char* name;
  std::function<tk::LayoutPtr()> layout;
  std::vector<Child> children;
  Extent size;
  Extent wantMin;
  std::vector<Placed> want;  // for the shown children, in order
};

// The default theme: padding 4, innerPadding 8.
TEST(Layout, PlacementAndMinSizeTable) {
  const std::vector<LayoutCase> cases = {
      {"vbox theme padding", tk::newVBoxLayout, {{{10, 20}}, {{30, 5}}}, {100, 100}, {30, 29},
       {{{0, 0}, {100, 20}}, {{0, 24}, {100, 5}}}},
      {"hbox theme padding", tk::newHBoxLayout, {{{10, 20}}, {{30, 5}}}, {100, 100}, {44, 20},
       {{{0, 0}, {10, 100}}, {{14, 0}, {30, 100}}}},
      {"hbox spacing 3, hidden child takes no room or gap", [] { return tk::newHBoxLayoutSpacing(3); },
       {{{10, 10}}, {{50, 50}, true}, {{20, 10}}}, {100, 30}, {33, 10},
       {{{0, 0}, {10, 30}}, {{13, 0}, {20, 30}}}},
      {"vbox spacing 2", [] { return tk::newVBoxLayoutSpacing(2); }, {{{10, 7}}, {{12, 9}}, {{8, 1}}}, {40, 60},
       {12, 21}, {{{0, 0}, {40, 7}}, {{0, 9}, {40, 9}}, {{0, 20}, {40, 1}}}},
      {"hbox spacer takes the free room", tk::newHBoxLayout, {{{10, 10}}, {{-1, -1}}, {{20, 10}}}, {100, 10},
       {38, 10}, {{{0, 0}, {10, 10}}, {{14, 0}, {62, 10}}, {{80, 0}, {20, 10}}}},
      {"vbox all hidden", tk::newVBoxLayout, {{{10, 10}, true}}, {50, 50}, {0, 0}, {}},
      {"grid 2 columns, equal cells", [] { return tk::newGridLayout(2); }, {{{10, 5}}, {{20, 8}}, {{5, 5}}},
       {104, 50}, {44, 20}, {{{0, 0}, {50, 23}}, {{54, 0}, {50, 23}}, {{0, 27}, {50, 23}}}},
      {"grid 4 columns, one row", [] { return tk::newGridLayout(4); }, {{{10, 5}}, {{20, 8}}}, {100, 20},
       {92, 8}, {{{0, 0}, {22, 20}}, {{26, 0}, {22, 20}}}},
      {"grid-wrap wraps at the width", [] { return tk::newGridWrapLayout({30, 20}); },
       {{{1, 1}}, {{1, 1}}, {{1, 1}}, {{1, 1}}, {{1, 1}}}, {100, 100}, {30, 44},
       {{{0, 0}, {30, 20}}, {{34, 0}, {30, 20}}, {{68, 0}, {30, 20}}, {{0, 24}, {30, 20}}, {{34, 24}, {30, 20}}}},
      {"grid-wrap as fixed size", [] { return tk::newGridWrapLayout({20, 18}); }, {{{50, 50}}}, {80, 40},
       {20, 18}, {{{0, 0}, {20, 18}}}},
      {"stack: all fill", tk::newStackLayout, {{{10, 30}}, {{20, 5}}}, {60, 40}, {20, 30},
       {{{0, 0}, {60, 40}}, {{0, 0}, {60, 40}}}},
      {"centre: min size, centred", tk::newCenterLayout, {{{20, 10}}}, {100, 50}, {20, 10},
       {{{40, 20}, {20, 10}}}},
      {"custom padded 3 3 2 2", [] { return tk::newCustomPaddedLayout(3, 3, 2, 2); }, {{{10, 10}}}, {100, 50},
       {14, 16}, {{{2, 3}, {96, 44}}}},
      {"padded: theme padding", tk::newPaddedLayout, {{{10, 10}}}, {100, 50}, {18, 18}, {{{4, 4}, {92, 42}}}},
  };
  for (const auto& c : cases) {
    std::vector<ObjectPtr> objs;
    for (const auto& ch : c.children) {
      ObjectPtr o = ch.min.width < 0 ? tk::newSpacer() : ObjectPtr(box(ch.min.width, ch.min.height));
      if (ch.hidden) o->Hide();
      objs.push_back(o);
    }
    auto cont = tk::newContainer(c.layout(), objs);
    cont->Resize(c.size);
    expectExtent(cont->MinSize(), c.wantMin, std::string(c.name) + ": min size");
    size_t k = 0;
    for (const auto& o : objs) {
      if (!o->Visible()) continue;
      ASSERT_LT(k, c.want.size()) << c.name;
      expectPlaced(o, c.want[k], std::string(c.name) + ": child " + std::to_string(k));
      ++k;
    }
    EXPECT_EQ(k, c.want.size()) << c.name;
  }
}

TEST(Layout, BorderEdgesAtMinSizeCentreFillsWithPadding) {
  auto top = box(50, 10), bottom = box(40, 8), left = box(12, 30), right = box(14, 20), center = box(20, 20);
  auto b = tk::newBorder(top, bottom, left, right, center);
  expectExtent(b->MinSize(), {54, 56}, "min");
  b->Resize({200, 100});
  expectPlaced(top, {{0, 0}, {200, 10}}, "top");
  expectPlaced(bottom, {{0, 92}, {200, 8}}, "bottom");
  expectPlaced(left, {{0, 14}, {12, 74}}, "left");
  expectPlaced(right, {{186, 14}, {14, 74}}, "right");
  expectPlaced(center, {{16, 14}, {166, 74}}, "centre");

  // Absent and hidden edges take no room.
  auto c2 = box(5, 5);
  auto hiddenTop = box(10, 10);
  hiddenTop->Hide();
  auto b2 = tk::newBorder(hiddenTop, nullptr, nullptr, nullptr, c2);
  b2->Resize({80, 60});
  expectPlaced(c2, {{0, 0}, {80, 60}}, "centre alone");
  expectExtent(b2->MinSize(), {5, 5}, "min alone");
}

// A value whose height grows as its width shrinks (like wrapping text): 10 per line of 200.
class Wrapping : public tk::CanvasObject, public tk::HeightForWidth {
 public:
  Extent MinSize() override { return {20, 10}; }
  float MinHeightForWidth(float w) override { return std::ceil(200 / std::max(w, 1.0f)) * 10; }
};

TEST(Layout, FormTwoColumnsWithHeightForWidth) {
  auto l1 = box(40, 10), v1 = box(60, 12), l2 = box(25, 15);
  auto v2 = std::make_shared<Wrapping>();
  auto form = tk::newForm(l1, v1, l2, v2);
  form->Resize({150, 100});
  expectPlaced(l1, {{0, 0}, {40, 12}}, "label 1");
  expectPlaced(v1, {{48, 0}, {102, 12}}, "value 1");
  expectPlaced(l2, {{0, 16}, {40, 20}}, "label 2");
  expectPlaced(v2, {{48, 16}, {102, 20}}, "value 2 wraps to two lines");
  expectExtent(form->MinSize(), {108, 36}, "min at the laid-out width");
  form->Resize({70, 100});  // value column 22 wide: ten lines
  expectPlaced(v2, {{48, 16}, {22, 100}}, "narrow");
  expectExtent(form->MinSize(), {108, 116}, "min when narrow");
}

class TightTheme : public tk::Theme {
 public:
  tk::Rgba Color(std::string_view n, tk::ThemeVariant v) const override { return tk::defaultTheme()->Color(n, v); }
  tk::Resource Font(tk::TextStyle s) const override { return tk::defaultTheme()->Font(s); }
  tk::Resource Icon(std::string_view n) const override { return tk::defaultTheme()->Icon(n); }
  float Size(std::string_view n) const override {
    if (n == "padding" || n == "innerPadding" || n == "lineSpacing") return 1;
    return tk::defaultTheme()->Size(n);
  }
};

TEST(Layout, ThemeOverrideGivesTheSubtreeItsSpacing) {
  auto a = box(10, 10), b = box(10, 10), g1 = box(5, 5), g2 = box(5, 5), fl = box(10, 5), fv = box(10, 5);
  auto grid = tk::newGridWithColumns(2, g1, g2);
  auto form = tk::newForm(fl, fv);
  auto inner = tk::newVBox(a, b, grid, form);
  auto tight = tk::newThemeOverride(inner, std::make_shared<TightTheme>());
  tight->Resize({100, 100});
  EXPECT_FLOAT_EQ(b->Position().y, 11);          // vbox spacing 1
  EXPECT_FLOAT_EQ(g2->Position().x, 50.5f);      // grid gap 1: cells (100 - 1) / 2
  EXPECT_FLOAT_EQ(fv->Position().x, 11);         // form column gap (innerPadding) 1
  expectExtent(inner->MinSize(), {21, 10 + 1 + 10 + 1 + 5 + 1 + 5}, "tight min");

  // Objects added later inherit the override; the same tree outside stays loose.
  auto c = box(10, 10);
  inner->Add(c);
  EXPECT_FLOAT_EQ(c->Position().y, form->Position().y + 5 + 1);
  auto x = box(10, 10), y = box(10, 10);
  auto loose = tk::newVBox(x, y);
  loose->Resize({50, 50});
  EXPECT_FLOAT_EQ(y->Position().y, 14);

  // A loose override nested in a tight one keeps its own theme.
  auto p = box(1, 1), q = box(1, 1);
  auto nested = tk::newThemeOverride(tk::newVBox(p, q), tk::defaultTheme());
  auto outer = tk::newThemeOverride(tk::newVBox(nested), std::make_shared<TightTheme>());
  outer->Resize({20, 20});
  EXPECT_FLOAT_EQ(q->Position().y, 5);
  // Names the override does not change come from the base theme.
  tk::ThemeScope scope(*a);
  EXPECT_FLOAT_EQ(tk::themeSize("text"), 14);
  EXPECT_FLOAT_EQ(tk::themeSize("padding"), 1);
}

// A custom layout through the layout interface: fixed or weighted columns, cells centred.
class Columns : public tk::Layouter {
 public:
  void Layout(const std::vector<ObjectPtr>& objs, Extent size) override {
    float x = 0;
    for (size_t i = 0; i < objs.size(); ++i) {
      float w = i == 0 ? 30 : size.width - 30 - gap;
      float h = std::min(objs[i]->MinSize().height, size.height);
      objs[i]->Move({x, (size.height - h) * 0.5f});
      objs[i]->Resize({w, h});
      x += w + gap;
    }
  }
  Extent MinSize(const std::vector<ObjectPtr>& objs) override {
    float h = 0;
    for (auto& o : objs) h = std::max(h, o->MinSize().height);
    return {30 + 60 + gap, h};
  }
  float gap = 12;
};

TEST(Layout, CustomLayoutIsUsedByContainers) {
  auto a = box(5, 10), b = box(5, 30);
  auto c = tk::newContainer(std::make_shared<Columns>(), {a, b});
  c->Resize({200, 40});
  expectPlaced(a, {{0, 15}, {30, 10}}, "fixed column, centred");
  expectPlaced(b, {{42, 5}, {158, 30}}, "weighted column");
  expectExtent(c->MinSize(), {102, 30}, "min");
}

TEST(Layout, AddRemoveAllAndRefreshLayOutAgainDownTheTree) {
  auto chips = tk::newHBoxSpacing(3, box(10, 10), box(10, 10), box(10, 10));
  auto row = tk::newCustomPadded(3, 3, 2, 2, tk::newBorder(nullptr, nullptr, nullptr, chips, box(5, 5)));
  row->Resize({200, 30});
  auto third = chips->Objects()[2];
  EXPECT_FLOAT_EQ(third->Position().x, 26);
  // Hiding a chip and refreshing the outer container lays out the nested box again.
  chips->Objects()[0]->Hide();
  uint64_t before = tk::invalidationCount();
  row->Refresh();
  EXPECT_GT(tk::invalidationCount(), before);
  EXPECT_FLOAT_EQ(third->Position().x, 13);

  auto list = tk::newVBox(box(5, 5));
  list->Resize({50, 50});
  list->RemoveAll();
  EXPECT_TRUE(list->Objects().empty());
  expectExtent(list->MinSize(), {0, 0}, "emptied");
  auto added = box(7, 7);
  list->Add(added);
  list->Add(box(7, 7));
  EXPECT_FLOAT_EQ(list->Objects()[1]->Position().y, 11);  // laid out at once
  list->Remove(added);
  EXPECT_EQ(list->Objects().size(), 1u);
  EXPECT_FLOAT_EQ(list->Objects()[0]->Position().y, 0);
}

// ---- Text measurement ----

tk::TextStyle style(bool bold, bool mono) {
  tk::TextStyle s;
  s.bold = bold;
  s.monospace = mono;
  return s;
}

TEST(TextMeasure, WidthsAddUpAndScaleWithSize) {
  for (auto st : {style(false, false), style(true, false), style(false, true), style(true, true)}) {
    Extent ab = tk::measureText("Ab", 12.5f, st);
    EXPECT_NEAR(ab.width, tk::measureText("A", 12.5f, st).width + tk::measureText("b", 12.5f, st).width, 1e-3);
    EXPECT_NEAR(tk::measureText("Gerät…", 25, st).width, 2 * tk::measureText("Gerät…", 12.5f, st).width, 1e-3);
    EXPECT_FLOAT_EQ(ab.height, tk::lineHeight(12.5f, st));
    EXPECT_FLOAT_EQ(tk::measureText("", 12.5f, st).width, 0);
    EXPECT_FLOAT_EQ(tk::measureText("Ág", 12.5f, st).height, tk::lineHeight(12.5f, st));
  }
  // DejaVu: line height is ascent 1901 + descent 483 over 2048 units per em.
  EXPECT_NEAR(tk::lineHeight(10, style(false, false)), 10 * 2384.0 / 2048, 1e-3);
  EXPECT_NEAR(tk::textAscent(10, style(false, false)), 10 * 1901.0 / 2048, 1e-3);
  // Monospace: every glyph the same advance; bold is wider than regular in the sans face.
  EXPECT_FLOAT_EQ(tk::measureText("iii", 12, style(false, true)).width,
                  tk::measureText("WÄ…", 12, style(false, true)).width);
  EXPECT_GT(tk::measureText("Geräte", 12, style(true, false)).width,
            tk::measureText("Geräte", 12, style(false, false)).width);
}

TEST(TextMeasure, OffsetsAndUtf8) {
  auto offs = tk::textOffsets("aä▲", 10, style(false, false));
  ASSERT_EQ(offs.size(), 4u);
  EXPECT_FLOAT_EQ(offs[0], 0);
  EXPECT_FLOAT_EQ(offs[3], tk::measureText("aä▲", 10, style(false, false)).width);
  EXPECT_EQ(tk::decodeUtf8("a\xC3\xA4\xE2\x80\xA6"), (std::u32string{U'a', U'ä', U'…'}));
  // Invalid bytes (a lone continuation, a cut sequence, an overlong form) become U+FFFD.
  EXPECT_EQ(tk::decodeUtf8("\x80x\xE2\x80"), (std::u32string{0xFFFD, U'x', 0xFFFD, 0xFFFD}));
  EXPECT_EQ(tk::decodeUtf8("\xC0\xAF"), (std::u32string{0xFFFD, 0xFFFD}));
  EXPECT_EQ(tk::encodeUtf8(U"Ä·–▼"), "Ä·–▼");
  // A code point the fonts lack still takes room (it is drawn as a box).
  EXPECT_GT(tk::measureText("\xEE\x80\x80", 12, style(false, false)).width, 0);
}

TEST(Canvas, TextMinSizeIsTheMeasuredSize) {
  auto t = tk::newText("Öffentliche IP", {255, 255, 255, 255});
  EXPECT_FLOAT_EQ(t->textSize, 14);  // the theme's "text" size
  t->textSize = 10;
  t->style.bold = true;
  t->style.monospace = true;
  expectExtent(t->MinSize(), tk::measureText("Öffentliche IP", 10, style(true, true)), "text");
}

// ---- Widget model ----

class CountingRenderer : public tk::WidgetRenderer {
 public:
  explicit CountingRenderer(int* refreshes) : refreshes_(refreshes) {}
  void Layout(Extent size) override {
    rect_->Move({1, 1});
    rect_->Resize({size.width - 2, size.height - 2});
  }
  Extent MinSize() override { return {12, 8}; }
  std::vector<ObjectPtr> Objects() override { return {rect_}; }
  void Refresh() override { ++*refreshes_; }
  tk::RectanglePtr rect_ = box(1, 1);

 private:
  int* refreshes_;
};

class TestWidget : public tk::BaseWidget {
 public:
  std::unique_ptr<tk::WidgetRenderer> CreateRenderer() override {
    ++created;
    return std::make_unique<CountingRenderer>(&refreshes);
  }
  int created = 0;
  int refreshes = 0;
};

TEST(Widget, RendererCreatedOnceAndDrivesTheWidget) {
  auto w = std::make_shared<TestWidget>();
  expectExtent(w->MinSize(), {12, 8}, "min from renderer");
  w->Resize({50, 20});
  w->Move({3, 4});
  EXPECT_EQ(w->Position(), (Point{3, 4}));
  auto objs = w->Children();
  ASSERT_EQ(objs.size(), 1u);
  expectPlaced(objs[0], {{1, 1}, {48, 18}}, "renderer layout");
  uint64_t before = tk::invalidationCount();
  w->Refresh();
  EXPECT_EQ(w->refreshes, 1);
  EXPECT_GT(tk::invalidationCount(), before);
  EXPECT_EQ(w->created, 1);
  w->Hide();
  EXPECT_FALSE(w->Visible());
  w->Show();
  EXPECT_TRUE(w->Visible());

  // The simple renderer fills the widget with its one object.
  auto inner = box(9, 9);
  auto r = tk::newSimpleRenderer(inner);
  r->Layout({30, 40});
  expectPlaced(inner, {{0, 0}, {30, 40}}, "simple");
  expectExtent(r->MinSize(), {9, 9}, "simple min");
}

TEST(Widget, RefreshObserverSeesEachRedraw) {
  std::vector<const tk::CanvasObject*> seen;
  tk::setRefreshObserver([&](const tk::CanvasObject* o) { seen.push_back(o); });
  auto r = box(1, 1);
  r->Refresh();
  r->Hide();
  r->Hide();  // no change: no redraw
  tk::setRefreshObserver(nullptr);
  EXPECT_EQ(seen, (std::vector<const tk::CanvasObject*>{r.get(), r.get()}));
}

// ---- Theme and dump ----

TEST(Theme, DefaultThemeAnswersEveryStandardName) {
  auto t = tk::defaultTheme();
  for (const char* name : {"background", "button", "disabledButton", "disabled", "error", "focus", "foreground",
                           "foregroundOnPrimary", "hover", "inputBackground", "inputBorder", "menuBackground",
                           "overlayBackground", "placeholder", "pressed", "primary", "hyperlink", "scrollBar",
                           "selection", "separator", "shadow", "success", "warning", "headerBackground"})
    EXPECT_NE(t->Color(name, tk::ThemeVariant::Dark), (tk::Rgba{})) << name;
  EXPECT_EQ(t->Color("no-such-colour", tk::ThemeVariant::Dark), (tk::Rgba{}));
  EXPECT_NE(t->Color("background", tk::ThemeVariant::Dark), t->Color("background", tk::ThemeVariant::Light));
  for (const char* name : {"text", "helperText", "subHeadingText", "headingText", "padding", "innerPadding",
                           "lineSpacing", "inputBorder", "inputRadius", "selectionRadius", "iconInline", "scrollBar",
                           "scrollBarSmall", "separator"})
    EXPECT_GT(t->Size(name), 0) << name;
  for (const char* name : {"download", "viewRefresh", "contentCopy", "volumeUp", "volumeMute"}) {
    tk::Resource icon = t->Icon(name);
    ASSERT_TRUE(icon) << name;
    EXPECT_EQ(tk::imageNaturalSize(icon), (Extent{48, 48})) << name;  // a valid SVG document
  }
  EXPECT_EQ(t->Icon("nope"), nullptr);
  EXPECT_GT(t->Font(style(true, true))->content.size(), 100000u);
  EXPECT_NE(t->Font(style(true, true))->name, t->Font(style(false, true))->name);
}

TEST(Dump, ListsDrawnPrimitivesWithAbsolutePositions) {
  auto t = tk::newText("Hä", {1, 2, 3, 255});
  t->textSize = 10;
  auto r = tk::newRectangle({255, 0, 0, 128});
  r->cornerRadius = 3;
  r->SetMinSize({4, 4});
  auto hidden = box(1, 1);
  hidden->Hide();
  auto root = tk::newCustomPadded(2, 0, 5, 0, tk::newVBoxSpacing(1, r, t, hidden));
  std::string d = tk::dumpObjects(root, {50, 40});
  float w = tk::measureText("Hä", 10, {}).width;
  char want[256];
  std::snprintf(want, sizeof want,
                "rect 5.00 2.00 45.00 4.00 fill=#ff000080 stroke=#00000000 sw=0.00 r=3.00\n"
                "text 5.00 7.00 45.00 %.2f #010203ff size=10.00 \"Hä\"\n",
                double(tk::lineHeight(10, {})));
  (void)w;
  EXPECT_EQ(d, want);
}

}  // namespace

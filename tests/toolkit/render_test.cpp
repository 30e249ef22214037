// Real OpenGL rendering under a private Xvfb: the demo scene against a golden picture and a
// golden dump, the event loop's frame economy, posting from other threads, and input routing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/toolkit/display.h"
#include "toolkit/toolkit.h"

namespace {

// Set ZARVIK_UPDATE_GOLDEN=1 to rewrite the golden files after a deliberate change of look.
const char* kGoldenPng = "tests/data/toolkit/demo_scene.png";
const char* kGoldenDump = "tests/data/toolkit/demo_scene.dump";

constexpr tk::Rgba hex(uint32_t v) { return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 255}; }
constexpr tk::Rgba kFg = hex(0xd6e2f0), kMuted = hex(0x7d8ca3), kFaint = hex(0x4a5768), kAccent = hex(0x00e5ff);
constexpr tk::Rgba kSurface = hex(0x0d1117), kLine = hex(0x1c2633), kOk = hex(0x3ddc97);

// A compact theme for one subtree: the default theme with spacing 1.
class TightTheme : public tk::Theme {
 public:
  tk::Rgba Color(std::string_view n, tk::ThemeVariant v) const override { return base_->Color(n, v); }
  tk::Resource Font(tk::TextStyle s) const override { return base_->Font(s); }
  tk::Resource Icon(std::string_view n) const override { return base_->Icon(n); }
  float Size(std::string_view n) const override {
    if (n == "padding" || n == "innerPadding" || n == "lineSpacing") return 1;
    return base_->Size(n);
  }

 private:
  tk::ThemePtr base_ = tk::defaultTheme();
};

tk::TextPtr text(const std::string& s, tk::Rgba c, float size, bool bold, bool mono) {
  auto t = tk::newText(s, c);
  t->textSize = size;
  t->style.bold = bold;
  t->style.monospace = mono;
  return t;
}

tk::ObjectPtr panel(tk::ObjectPtr content, float p) {
  auto bg = tk::newRectangle(kSurface);
  bg->cornerRadius = 6;
  bg->strokeColor = kLine;
  bg->strokeWidth = 1;
  return tk::newStack(bg, tk::newCustomPadded(p, p, p + 2, p + 2, std::move(content)));
}

tk::ObjectPtr chip(const std::string& label, tk::Rgba c) {
  auto bg = tk::newRectangle({c.r, c.g, c.b, 0x1c});
  bg->cornerRadius = 3;
  bg->strokeWidth = 1;
  bg->strokeColor = {c.r, c.g, c.b, 0x66};
  return tk::newStack(bg, tk::newCustomPadded(1, 1, 5, 5, tk::newCenter(text(label, c, 10, true, true))));
}

tk::Resource pngResource() {
  // A 16 x 16 picture: a red-to-blue gradient with a transparent corner.
  tk::Bitmap b;
  b.width = b.height = 16;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      uint8_t a = (x + y < 6) ? 0 : 255;
      b.rgba.insert(b.rgba.end(), {uint8_t(255 - x * 16), 64, uint8_t(y * 16), a});
    }
  std::string path = ::testing::TempDir() + "/tk_demo.png";
  EXPECT_FALSE(tk::writePng(path, b));
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return tk::newStaticResource("gradient.png", ss.str());
}

// Every canvas object, nested layouts, a tight subtree, and text in each style and size the
// application uses, with umlauts and the special characters it shows.
tk::ObjectPtr demoScene() {
  auto dot = tk::newCircle(kOk);
  dot->SetMinSize({7, 7});
  auto icon = tk::newImageFromResource(tk::defaultTheme()->Icon("download"));
  icon->fillMode = tk::ImageFill::Contain;
  icon->SetMinSize({20, 18});
  auto header = tk::newBorder(nullptr, nullptr,
                              tk::newHBox(text("ZAR", kFg, 17, true, true), text("VIK", kAccent, 17, true, true)),
                              tk::newHBox(tk::newCenter(dot), icon),
                              text("v1.4.12  // ports :80 :443 :22 :23 :5900", kFaint, 11, false, true));

  // Sizes down, styles across.
  auto styles = tk::newGridWithColumns(4);
  for (float size : {10.0f, 10.5f, 11.0f, 12.0f, 12.5f, 13.0f, 14.0f, 17.0f, 18.0f, 22.0f}) {
    char label[64];
    std::snprintf(label, sizeof label, "%g Äöü…▲▼·–", double(size));
    styles->Add(text(label, kFg, size, false, false));
    styles->Add(text(label, kFg, size, true, false));
    styles->Add(text(label, kMuted, size, false, true));
    styles->Add(text(label, kAccent, size, true, true));
  }

  auto tight = tk::newThemeOverride(
      panel(tk::newVBox(text("DIESER PC", kMuted, 10, true, true), text("192.0.2.10", kFg, 14, true, true),
                        tk::newGridWithColumns(2, text("Adressen", kMuted, 10, true, true),
                                               text("ETA", kMuted, 10, true, true), text("254", kFg, 12.5, true, true),
                                               text("–", kAccent, 12.5, true, true))),
            7),
      std::make_shared<TightTheme>());
  auto loose = panel(tk::newVBox(text("GATEWAY", kMuted, 10, true, true), text("192.0.2.1", kAccent, 14, true, true),
                                 tk::newGridWithColumns(2, text("Tempo", kMuted, 10, true, true),
                                                        text("Status", kMuted, 10, true, true),
                                                        text("12/s", kFg, 12.5, true, true),
                                                        text("3", kFg, 12.5, true, true))),
                     7);

  auto strip = tk::newRectangle(hex(0x22c55e));
  strip->cornerRadius = 1.5;
  strip->SetMinSize({3, 30});
  auto bar = tk::newRectangle(kLine);
  bar->cornerRadius = 2;
  bar->SetMinSize({120, 4});
  auto fill = tk::newRectangle(kAccent);
  fill->cornerRadius = 2;
  fill->SetMinSize({60, 4});
  auto ring = tk::newCircle({0, 0, 0, 0});
  ring->strokeColor = hex(0xffb020);
  ring->strokeWidth = 2;
  ring->SetMinSize({24, 24});
  auto photo = tk::newImageFromResource(pngResource());
  photo->SetMinSize({32, 32});
  auto tile = tk::newImageFromResource(tk::defaultTheme()->Icon("viewRefresh"));
  tile->fillMode = tk::ImageFill::Contain;
  tile->SetMinSize({40, 26});
  auto shapes = tk::newHBox(
      strip, tk::newGridWrap({26, 26}, tk::newImageFromResource(tk::defaultTheme()->Icon("contentCopy"))),
      tk::newCenter(tk::newStack(bar, tk::newHBox(fill))), ring, photo, tile,
      tk::newHBoxSpacing(3, chip("443", kOk), chip("80", hex(0x38bdf8)), chip("22", hex(0xa78bfa)),
                         chip("23", hex(0xffb020)), chip("5900", hex(0xf472b6))),
      tk::newSpacer(), tk::newImageFromResource(tk::defaultTheme()->Icon("volumeUp")),
      tk::newImageFromResource(tk::defaultTheme()->Icon("volumeMute")));
  for (auto& o : std::vector<tk::ObjectPtr>(shapes->Objects().end() - 2, shapes->Objects().end()))
    std::static_pointer_cast<tk::Image>(o)->SetMinSize({20, 20});

  auto form = tk::newForm(text("IP", kMuted, 12.5, false, false), text("192.0.2.77", kFg, 12.5, false, true),
                          text("Hersteller", kMuted, 12.5, false, false), text("Gerät mit Ümläut", kFg, 12.5, true, false),
                          text("Fehlt", kMuted, 12.5, false, false), text("kein Glyph: \u6f22\uE000", kFg, 12.5, false, false));

  auto body = tk::newVBox(header, panel(styles, 7), tk::newGridWithColumns(3, tight, loose, panel(form, 7)), shapes);
  auto bg = tk::newRectangle(hex(0x07090d));
  return tk::newStack(bg, tk::newCustomPadded(8, 6, 10, 10, body));
}

class RenderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    display_ = new PrivateDisplay;
    startError_ = display_->start();
  }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }
  void SetUp() override {
    if (!startError_.empty()) GTEST_SKIP() << "no virtual display: " << startError_;
    auto app = tk::App::create("org.zarvik.toolkit-test");
    ASSERT_TRUE(app.ok()) << app.err.message();
    app_ = app.value;
  }
  void TearDown() override { app_.reset(); }

  // Runs the loop until cond holds or the time is up.
  template <class F>
  bool runUntil(F cond, double seconds = 5) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!cond()) {
      if (std::chrono::steady_clock::now() > end) return false;
      if (!app_->Step(0.02)) return cond();
    }
    return true;
  }

  static PrivateDisplay* display_;
  static std::string startError_;
  std::shared_ptr<tk::App> app_;
};

PrivateDisplay* RenderTest::display_ = nullptr;
std::string RenderTest::startError_;

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST_F(RenderTest, DemoSceneMatchesGoldenPictureAndDump) {
  tk::Window* w = app_->NewWindow("Demo");
  w->SetContent(demoScene());
  w->Resize({900, 560});
  w->Show();
  ASSERT_TRUE(runUntil([&] { return w->FrameCount() >= 1; }));
  tk::Bitmap shot = w->Capture();
  ASSERT_EQ(shot.width, 900);
  ASSERT_EQ(shot.height, 560);
  std::string dump = w->Dump();

  if (const char* u = std::getenv("ZARVIK_UPDATE_GOLDEN"); u && std::string(u) == "1") {
    ASSERT_FALSE(tk::writePng(kGoldenPng, shot));
    std::ofstream(kGoldenDump, std::ios::binary) << dump;
  }
  EXPECT_EQ(dump, readFile(kGoldenDump));

  auto golden = tk::readPng(kGoldenPng);
  ASSERT_TRUE(golden.ok()) << golden.err.message();
  ASSERT_EQ(golden.value.width, shot.width);
  ASSERT_EQ(golden.value.height, shot.height);
  // Small tolerance for rasteriser differences: a channel may differ by a few steps, and only a
  // quarter of a percent of the channels by more (a text shifted by one pixel is far more).
  size_t bad = 0;
  for (size_t i = 0; i < shot.rgba.size(); ++i)
    if (std::abs(int(shot.rgba[i]) - int(golden.value.rgba[i])) > 16) ++bad;
  EXPECT_LT(bad, shot.rgba.size() / 400) << "pixels differ from " << kGoldenPng;
  if (bad >= shot.rgba.size() / 400) tk::writePng(::testing::TempDir() + "/demo_scene_actual.png", shot);
}

TEST_F(RenderTest, IdleWindowDrawsNoFramesAndPostedClosureDrawsOne) {
  tk::Window* w = app_->NewWindow("Idle");
  w->SetContent(tk::newCenter(tk::newText("ruhig", kFg)));
  w->Resize({200, 100});
  w->Show();
  ASSERT_TRUE(runUntil([&] { return w->FrameCount() >= 1; }));
  // Let the server settle (map and expose events may draw), then watch an idle stretch.
  uint64_t before = w->FrameCount();
  for (int i = 0; i < 20; ++i) {
    runUntil([] { return false; }, 0.3);
    if (w->FrameCount() == before) break;
    before = w->FrameCount();
  }
  runUntil([] { return false; }, 0.5);
  EXPECT_EQ(w->FrameCount(), before) << "an idle window drew frames";

  std::atomic<bool> ran{false};
  std::thread::id uiThread = std::this_thread::get_id(), ranOn;
  std::thread poster([&] {
    tk::runOnUIThread([&] {
      ranOn = std::this_thread::get_id();
      ran = true;
    });
  });
  poster.join();
  ASSERT_TRUE(runUntil([&] { return ran.load(); }));
  EXPECT_EQ(ranOn, uiThread);
  runUntil([] { return false; }, 0.3);
  EXPECT_EQ(w->FrameCount(), before + 1);
}

TEST_F(RenderTest, PostedClosuresRunInOrder) {
  tk::Window* w = app_->NewWindow("Order");
  w->Show();
  std::vector<int> seen;
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i) tk::runOnUIThread([&seen, i] { seen.push_back(i); });
  });
  poster.join();
  ASSERT_TRUE(runUntil([&] { return seen.size() == 100; }));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[size_t(i)], i);
}

}  // namespace

namespace {

// Input routing through injected events (the same paths the GLFW callbacks take).
struct Log {
  std::vector<std::string> lines;
  void add(std::string s) { lines.push_back(std::move(s)); }
};

class Probe : public tk::BaseWidget,
              public tk::Tappable,
              public tk::Hoverable,
              public tk::Scrollable,
              public tk::Cursorable,
              public tk::Focusable {
 public:
  Probe(std::string name, Log* log, tk::Extent min, bool focusable = false)
      : name_(std::move(name)), log_(log), min_(min), focusable_(focusable) {}
  std::unique_ptr<tk::WidgetRenderer> CreateRenderer() override {
    auto r = tk::newRectangle({40, 40, 60, 255});
    r->SetMinSize(min_);
    return tk::newSimpleRenderer(r);
  }
  void Tapped(const tk::PointEvent& ev) override {
    log_->add(name_ + " tap " + std::to_string(int(ev.position.x)) + "," + std::to_string(int(ev.position.y)));
  }
  void MouseIn(const tk::PointEvent&) override { log_->add(name_ + " in"); }
  void MouseMoved(const tk::PointEvent&) override {}
  void MouseOut() override { log_->add(name_ + " out"); }
  void Scrolled(const tk::ScrollEvent& ev) override { log_->add(name_ + " scroll " + std::to_string(int(ev.dy))); }
  tk::CursorShape Cursor() override { return tk::CursorShape::Pointer; }
  bool AcceptsFocus() override { return focusable_; }
  void FocusGained() override { log_->add(name_ + " focus"); }
  void FocusLost() override { log_->add(name_ + " blur"); }
  void TypedRune(char32_t r) override { log_->add(name_ + " rune " + tk::encodeUtf8(std::u32string(1, r))); }
  void TypedKey(const tk::KeyEvent& ev) override { log_->add(name_ + " key " + std::to_string(int(ev.key))); }

 private:
  std::string name_;
  Log* log_;
  tk::Extent min_;
  bool focusable_;
};

TEST_F(RenderTest, InputGoesToTheInnermostObject) {
  Log log;
  // A row (tappable) holding a chip (tappable) at its left; the row sits at (10, 10), 200 x 40.
  auto chip = std::make_shared<Probe>("chip", &log, tk::Extent{30, 20}, true);
  auto row = std::make_shared<Probe>("row", &log, tk::Extent{200, 40}, true);
  auto rowBox = tk::newStack(row, tk::newHBox(tk::newCenter(chip)));
  auto content = tk::newCustomPadded(10, 10, 10, 10, tk::newVBox(rowBox, tk::newSpacer()));
  tk::Window* w = app_->NewWindow("Input");
  w->SetContent(content);
  w->Resize({220, 120});
  w->Show();
  ASSERT_TRUE(runUntil([&] { return w->FrameCount() >= 1; }));
  // The chip is centred vertically in the row: (10, 20) .. (40, 40).
  ASSERT_EQ(chip->Position().y + rowBox->Position().y + 10, 20);

  w->InjectClick({15, 25});   // on the chip: only the chip gets the tap
  w->InjectClick({100, 25});  // on the row outside the chip
  w->InjectMouseButton({15, 25}, tk::MouseButton::Primary, true);  // press on chip, release on row:
  w->InjectMouseButton({100, 25}, tk::MouseButton::Primary, false);  // no tap
  EXPECT_EQ(log.lines, (std::vector<std::string>{"chip in", "chip focus", "chip tap 5,5", "chip out", "row in",
                                                  "chip blur", "row focus", "row tap 90,15", "row out", "chip in",
                                                  "row blur", "chip focus", "chip out", "row in"}));
  EXPECT_EQ(w->CurrentCursor(), tk::CursorShape::Pointer);
  log.lines.clear();

  w->InjectScroll({100, 25}, 0, -20);
  w->InjectChar(U'ä');
  w->InjectKey(tk::Key::Backspace);
  w->InjectKey(tk::Key::Tab);  // focus moves on to the next focusable: the row comes first in the tree
  w->InjectKey(tk::Key::Tab, tk::ModShift);  // and back
  w->InjectMouseMove({200, 100});
  EXPECT_EQ(w->CurrentCursor(), tk::CursorShape::Default);
  w->InjectClick({200, 100});  // outside every focusable: the focus goes
  EXPECT_EQ(log.lines, (std::vector<std::string>{"row scroll -20", "chip rune ä", "chip key 259", "chip blur",
                                                  "row focus", "row blur", "chip focus", "row out", "chip blur"}));
  EXPECT_EQ(w->Focused(), nullptr);
  log.lines.clear();

  // An overlay takes all input while it is shown.
  auto modal = std::make_shared<Probe>("modal", &log, tk::Extent{10, 10});
  w->Overlays().Add(tk::newCenter(modal));
  w->InjectClick({15, 25});
  w->InjectClick({110, 60});  // the overlay is 220 x 120: the modal (10 x 10) sits at (105, 55)
  w->Overlays().Remove(w->Overlays().Top());
  w->InjectClick({15, 25});
  EXPECT_EQ(log.lines, (std::vector<std::string>{"modal in", "modal tap 5,5", "modal out", "chip in", "chip focus",
                                                  "chip tap 5,5"}));
  EXPECT_EQ(tk::windowFor(chip.get()), w);
  tk::Point at;
  ASSERT_TRUE(tk::absolutePosition(chip.get(), &at));
  EXPECT_EQ(at, (tk::Point{10, 20}));
  EXPECT_FALSE(tk::absolutePosition(modal.get(), &at));  // its overlay is gone
}

TEST(NoDisplay, CreatingTheAppFailsWithAClearMessage) {
  const char* old = std::getenv("DISPLAY");
  std::string saved = old ? old : "";
  for (const char* display : {"", ":4711"}) {
    if (*display) setenv("DISPLAY", display, 1);
    else unsetenv("DISPLAY");
    auto app = tk::App::create("org.zarvik.nodisplay");
    EXPECT_FALSE(app.ok()) << display;
    EXPECT_NE(app.err.message().find("cannot open a display"), std::string::npos) << app.err.message();
    if (!*display) {
      EXPECT_NE(app.err.message().find("DISPLAY"), std::string::npos) << app.err.message();
    }
  }
  if (old) setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace

namespace {

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

// Real X input through the GLFW callbacks, and centring on the work area (no window manager
// runs on the private display, so the window lands exactly where it is put).
TEST_F(RenderTest, RealClicksReachTappablesAndTheWindowIsCentred) {
  Log log;
  auto chip = std::make_shared<Probe>("chip", &log, tk::Extent{30, 20});
  tk::Window* w = app_->NewWindow("Klick");
  w->SetContent(tk::newCustomPadded(10, 0, 10, 0, tk::newVBox(tk::newHBox(chip))));
  w->Resize({300, 200});
  w->CenterOnScreen();
  bool closed = false;
  w->SetOnClosed([&] { closed = true; });
  w->Show();
  ASSERT_TRUE(runUntil([&] { return w->FrameCount() >= 1; }));
  std::string id = run("xdotool search --name '^Klick$' 2>/dev/null | head -1");
  ASSERT_FALSE(id.empty()) << "xdotool cannot see the window";
  id.pop_back();
  std::string geom = run("xdotool getwindowgeometry " + id);
  EXPECT_NE(geom.find("Position: 650,500"), std::string::npos) << geom;  // (1600-300)/2, (1200-200)/2
  run("xdotool mousemove --window " + id + " 15 25 click 1");
  ASSERT_TRUE(runUntil([&] { return !log.lines.empty() && log.lines.back().find("tap") != std::string::npos; }));
  EXPECT_EQ(log.lines.back(), "chip tap 5,15");
  EXPECT_EQ(w->CurrentCursor(), tk::CursorShape::Pointer);
  w->Close();
  EXPECT_TRUE(closed);
  EXPECT_FALSE(app_->Step(0));  // the last window closed: the loop ends
}

TEST_F(RenderTest, ContentScaleDrawsMorePixelsForTheSameLayout) {
  app_.reset();
  run("xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER 'Xft.dpi:\t192\n'");
  auto app = tk::App::create("org.zarvik.hidpi");
  ASSERT_TRUE(app.ok());
  app_ = app.value;
  auto rect = tk::newRectangle(kOk);
  rect->SetMinSize({20, 10});
  auto text = tk::newText("Äg", kFg);
  tk::Window* w = app_->NewWindow("HiDPI");
  w->SetContent(tk::newCustomPadded(10, 0, 10, 0, tk::newVBox(tk::newHBox(rect), text)));
  w->Resize({200, 100});
  w->Show();
  ASSERT_TRUE(runUntil([&] { return w->FrameCount() >= 1; }));
  tk::Bitmap shot = w->Capture();
  run("xprop -root -remove RESOURCE_MANAGER");
  // A real click at pixel (24, 24) lands at DIU (12, 12): on the rectangle, inside the probe.
  Log log;
  auto probe = std::make_shared<Probe>("scaled", &log, tk::Extent{1, 1});
  w->SetContent(tk::newStack(w->Content(), probe));
  ASSERT_TRUE(runUntil([&] { return w->FrameCount() >= 3; }));
  std::string id = run("xdotool search --name '^HiDPI$' 2>/dev/null | head -1");
  ASSERT_FALSE(id.empty());
  id.pop_back();
  run("xdotool mousemove --window " + id + " 24 24 click 1");
  ASSERT_TRUE(runUntil([&] { return !log.lines.empty() && log.lines.back().find("tap") != std::string::npos; }));
  EXPECT_EQ(log.lines.back(), "scaled tap 12,12");
  EXPECT_FLOAT_EQ(w->Scale(), 2);
  EXPECT_EQ(w->Size(), (tk::Extent{200, 100}));
  ASSERT_EQ(shot.width, 400);
  ASSERT_EQ(shot.height, 200);
  // The rectangle covers DIU (10..30, 10..20): pixels (20..60, 20..40).
  auto px = [&](int x, int y) {
    const uint8_t* p = &shot.rgba[(size_t(y) * size_t(shot.width) + size_t(x)) * 4];
    return tk::Rgba{p[0], p[1], p[2], 255};
  };
  EXPECT_EQ(px(21, 21), kOk);
  EXPECT_EQ(px(58, 38), kOk);
  EXPECT_NE(px(62, 38), kOk);
  EXPECT_NE(px(58, 42), kOk);
  EXPECT_FLOAT_EQ(text->Size().width, 190);  // layout stays in DIU
}

// Dragging: movements go to the object pressed on, and a drag is no tap.
class DragProbe : public tk::BaseWidget, public tk::Draggable, public tk::Tappable {
 public:
  explicit DragProbe(Log* log) : log_(log) {}
  std::unique_ptr<tk::WidgetRenderer> CreateRenderer() override {
    auto r = tk::newRectangle(kLine);
    r->SetMinSize({50, 50});
    return tk::newSimpleRenderer(r);
  }
  void Dragged(const tk::DragEvent& ev) override {
    log_->add("drag " + std::to_string(int(ev.dragged.x)) + "," + std::to_string(int(ev.dragged.y)) + " at " +
              std::to_string(int(ev.position.x)));
  }
  void DragEnd() override { log_->add("drag end"); }
  void Tapped(const tk::PointEvent&) override { log_->add("tap"); }

 private:
  Log* log_;
};

TEST_F(RenderTest, DragGoesToThePressedObjectAndIsNoTap) {
  Log log;
  auto d = std::make_shared<DragProbe>(&log);
  tk::Window* w = app_->NewWindow("Drag");
  w->SetContent(tk::newVBox(tk::newHBox(d)));
  w->Resize({200, 100});
  w->Show();
  w->InjectMouseButton({10, 10}, tk::MouseButton::Primary, true);
  w->InjectMouseMove({20, 12});
  w->InjectMouseMove({120, 12});  // outside the object: still its drag
  w->InjectMouseButton({120, 12}, tk::MouseButton::Primary, false);
  w->InjectClick({5, 5});
  EXPECT_EQ(log.lines, (std::vector<std::string>{"drag 10,2 at 20", "drag 100,0 at 120", "drag end", "tap"}));
}

TEST_F(RenderTest, ApplicationIconAcceptsPngAndSvg) {
  tk::Window* w = app_->NewWindow("Icon");
  app_->SetIcon(pngResource());
  EXPECT_EQ(app_->Icon()->name, "gradient.png");
  app_->SetIcon(tk::defaultTheme()->Icon("download"));
  tk::Window* w2 = app_->NewWindow("Icon 2");  // later windows get the icon too
  EXPECT_NE(w, w2);
  w2->Show();
  ASSERT_TRUE(runUntil([&] { return w2->FrameCount() >= 1; }));
  std::string id = run("xdotool search --name '^Icon 2$' 2>/dev/null | head -1");
  ASSERT_FALSE(id.empty());
  id.pop_back();
  std::string icon = run("xprop -id " + id + " _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)'");
  EXPECT_EQ(icon, "Icon (16 x 16)\nIcon (32 x 32)\nIcon (48 x 48)\nIcon (64 x 64)\nIcon (128 x 128)\n");
  tk::setMetadata({"org.zarvik.test", "Zarvik", "1.4.12", 12, pngResource(), true, {}, {}});
  EXPECT_EQ(tk::metadata().Build, 12);
  EXPECT_EQ(tk::metadata().Name, "Zarvik");
}

}  // namespace

namespace {

class ClipBox : public tk::Container {
 public:
  explicit ClipBox(std::vector<tk::ObjectPtr> objs) : tk::Container(nullptr, std::move(objs)) {}
  bool ClipsChildren() const override { return true; }
};

tk::Rgba pixel(const tk::Bitmap& b, int x, int y) {
  const uint8_t* p = &b.rgba[(size_t(y) * size_t(b.width) + size_t(x)) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// Clipping cuts drawing and hit tests; "contain" keeps the aspect ratio; a swapped resource is
// drawn at the next frame.
TEST_F(RenderTest, ClippingContainAndResourceSwap) {
  constexpr tk::Rgba kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255};
  auto wide = tk::newRectangle(kRed);
  wide->Move({0, 0});
  wide->Resize({300, 20});
  Log log;
  auto probe = std::make_shared<Probe>("clipped", &log, tk::Extent{100, 20});
  probe->Move({0, 30});
  probe->Resize({100, 20});
  auto clip = std::make_shared<ClipBox>(std::vector<tk::ObjectPtr>{wide, probe});
  clip->Move({10, 10});
  clip->Resize({50, 60});

  tk::Bitmap twoByOne;  // 2:1 blue picture
  twoByOne.width = 20;
  twoByOne.height = 10;
  for (int i = 0; i < 200; ++i) twoByOne.rgba.insert(twoByOne.rgba.end(), {0, 0, 255, 255});
  std::string path = ::testing::TempDir() + "/tk_wide.png";
  ASSERT_FALSE(tk::writePng(path, twoByOne));
  auto img = tk::newImageFromResource(tk::newStaticResource("wide.png", readFile(path)));
  img->fillMode = tk::ImageFill::Contain;
  img->Move({100, 10});
  img->Resize({40, 40});  // drawn 40 x 20 at (100, 20)

  tk::Window* w = app_->NewWindow("Pixels");
  w->SetContent(tk::newWithoutLayout({clip, img}));
  w->Resize({200, 100});
  w->Show();
  ASSERT_TRUE(runUntil([&] { return w->FrameCount() >= 1; }));
  tk::Bitmap shot = w->Capture();
  tk::Rgba bg = pixel(shot, 195, 95);
  EXPECT_EQ(pixel(shot, 15, 15), kRed);
  EXPECT_EQ(pixel(shot, 58, 15), kRed);
  EXPECT_EQ(pixel(shot, 62, 15), bg);  // cut at the clip's right edge (x = 60)
  EXPECT_EQ(pixel(shot, 120, 15), bg);
  EXPECT_EQ(pixel(shot, 102, 22), kBlue);
  EXPECT_EQ(pixel(shot, 138, 38), kBlue);
  EXPECT_EQ(pixel(shot, 120, 45), bg);

  w->InjectClick({80, 45});  // on the probe, but outside the clip: nothing
  w->InjectClick({20, 45});
  EXPECT_EQ(log.lines, (std::vector<std::string>{"clipped in", "clipped tap 10,5"}));

  img->resource = tk::newStaticResource("tall.svg",
                                        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"20\">"
                                        "<rect width=\"10\" height=\"20\" fill=\"#ff0000\"/></svg>");
  img->Refresh();
  shot = w->Capture();
  EXPECT_EQ(pixel(shot, 120, 30), kRed);  // 20 x 40 at (110, 10)
  EXPECT_EQ(pixel(shot, 105, 30), bg);
}

}  // namespace

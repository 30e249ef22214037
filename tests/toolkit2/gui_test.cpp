// The standard widgets and dialogs under a private Xvfb with real OpenGL: each rendered
// against a golden picture and a golden dump, and driven by injected input (typing into the
// entry, picking in the select box, scrolling and tapping list rows, saving through the file
// dialog).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "tests/support/display.h"
#include "toolkit/dialogs.h"
#include "toolkit/desktop.h"
#include "toolkit/scroll.h"
#include "toolkit/toolkit.h"
#include "toolkit/widgets.h"

namespace {

tk::Point absPos(const tk::CanvasObject* o) {
  tk::Point p;
  EXPECT_TRUE(tk::absolutePosition(o, &p));
  return p;
}

constexpr tk::Rgba hex(uint32_t v, uint8_t a = 255) { return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), a}; }

// The application's dark theme in the colours and sizes the widgets are drawn with.
class DarkTheme : public tk::Theme {
 public:
  tk::Rgba Color(std::string_view n, tk::ThemeVariant) const override {
    static const std::map<std::string_view, tk::Rgba> t = {
        {"background", hex(0x07090d)},      {"button", hex(0x131b26)},          {"disabledButton", hex(0x0f151d)},
        {"disabled", hex(0x4a5768)},        {"foreground", hex(0xd6e2f0)},      {"foregroundOnPrimary", hex(0x001418)},
        {"foregroundOnError", hex(0xd6e2f0)}, {"hover", hex(0xffffff, 0x10)},   {"pressed", hex(0xffffff, 0x1c)},
        {"focus", hex(0x00e5ff, 0x55)},     {"inputBackground", hex(0x111821)}, {"inputBorder", hex(0x283445)},
        {"placeholder", hex(0x7d8ca3)},     {"primary", hex(0x00e5ff)},         {"scrollBar", hex(0x283445, 0xcc)},
        {"selection", hex(0x00e5ff, 0x2e)}, {"separator", hex(0x1c2633)},       {"shadow", hex(0x000000, 0x66)},
        {"menuBackground", hex(0x0d1117)},  {"overlayBackground", hex(0x0d1117)}, {"error", hex(0xff4d6d)},
        {"zar-muted", hex(0x7d8ca3)},       {"zar-accent", hex(0x00e5ff)},
    };
    auto it = t.find(n);
    return it != t.end() ? it->second : tk::defaultTheme()->Color(n, tk::ThemeVariant::Dark);
  }
  tk::Resource Font(tk::TextStyle s) const override { return tk::defaultTheme()->Font(s); }
  tk::Resource Icon(std::string_view n) const override { return tk::defaultTheme()->Icon(n); }
  float Size(std::string_view n) const override {
    static const std::map<std::string_view, float> t = {
        {"text", 12.5f},      {"helperText", 10.5f}, {"subHeadingText", 14}, {"headingText", 18},
        {"padding", 3},       {"innerPadding", 5},   {"lineSpacing", 2},      {"inputBorder", 1},
        {"inputRadius", 4},   {"selectionRadius", 3}, {"iconInline", 16},     {"scrollBar", 5},
        {"scrollBarSmall", 3}, {"separator", 1},
    };
    auto it = t.find(n);
    return it != t.end() ? it->second : tk::defaultTheme()->Size(n);
  }
};

const tk::Resource& playIcon() {
  static tk::Resource r = tk::newStaticResource(
      "play.svg",
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" width=\"48\" height=\"48\"><path "
      "fill=\"#001418\" d=\"M8 5.5v13a1 1 0 0 0 1.5.86l10.5-6.5a1 1 0 0 0 0-1.72L9.5 4.64A1 1 0 0 0 8 5.5z\"/></svg>");
  return r;
}

using testsupport::readFile;

// A fixed folder for the file dialog's golden picture (its path is shown).
const std::string kGoldenHome = "/tmp/zarvik-tk2-home";

// Fills home with three folders, two files and a hidden file, and makes it the user's home.
void makeHome(const std::string& home) {
  std::system(("rm -rf '" + home + "'").c_str());
  mkdir(home.c_str(), 0755);
  for (const char* d : {"/Dokumente", "/Export", "/Musik"}) mkdir((home + d).c_str(), 0755);
  std::ofstream(home + "/alt.csv") << "x";
  std::ofstream(home + "/notizen.txt") << "x";
  std::ofstream(home + "/.versteckt") << "x";
  setenv("HOME", home.c_str(), 1);
}

class GuiTest : public testsupport::DisplayTest {
 protected:
  void SetUp() override {
    startApp("org.zarvik.toolkit2-test");
    if (!app_) return;
    tk::setAppTheme(std::make_shared<DarkTheme>());
  }
  void TearDown() override {
    tk::setAppTheme(nullptr);
    app_.reset();
  }

  tk::Window* open(tk::ObjectPtr content, tk::Extent size) {
    tk::Window* w = app_->NewWindow("Test");
    w->SetContent(std::move(content));
    w->Resize(size);
    w->Show();
    EXPECT_TRUE(runUntil([&] { return w->FrameCount() >= 1; }));
    return w;
  }

  void settle() { runUntil([] { return false; }, 0.1); }

  // The centre of an object in window coordinates.
  static tk::Point centre(const tk::ObjectPtr& o) {
    tk::Point p = absPos(o.get());
    return {p.x + o->Size().width / 2, p.y + o->Size().height / 2};
  }

  // Compares the window's picture and dump with tests/data/toolkit2/<name>.png and .dump
  // (ZARVIK_UPDATE_GOLDEN=1 rewrites them).
  void expectGolden(tk::Window* w, const std::string& name) {
    settle();
    tk::Bitmap shot = w->Capture();
    testsupport::expectGolden(shot, w->Dump(), "tests/data/toolkit2/" + name);
  }
};

tk::ObjectPtr fixed(tk::ObjectPtr o, tk::Extent s) { return tk::newGridWrap(s, std::move(o)); }


// ---------------------------------------------------------------- goldens

TEST_F(GuiTest, WidgetGalleryMatchesGolden) {
  auto sound = tk::newButtonWithIcon("", tk::defaultTheme()->Icon("volumeUp"), nullptr);
  sound->SetImportance(tk::Importance::Low);
  auto refresh = tk::newButtonWithIcon("", tk::defaultTheme()->Icon("viewRefresh"), nullptr);
  refresh->SetImportance(tk::Importance::Low);
  auto csv = tk::newButtonWithIcon("CSV", tk::defaultTheme()->Icon("download"), nullptr);
  auto scan = tk::newButtonWithIcon("SCAN", playIcon(), nullptr);
  scan->SetImportance(tk::Importance::High);
  auto danger = tk::newButton("Löschen", nullptr);
  danger->SetImportance(tk::Importance::Danger);
  auto off = tk::newButton("Gesperrt", nullptr);
  off->Disable();
  auto buttons = tk::newHBox(sound, fixed(refresh, {20, 18}), csv, fixed(scan, {130, 32}), danger, off);

  auto c1 = tk::newCheck("eth0 · GW", nullptr);
  auto c2 = tk::newCheck("wlan0 · virt", nullptr);
  c2->SetChecked(true);
  auto c3 = tk::newCheck("docker0", nullptr);
  c3->SetChecked(true);
  c3->Disable();
  auto checks = tk::newHBox(c1, c2, c3);

  auto search = tk::newEntry();
  search->SetPlaceHolder("Suche: IP, Hersteller, Typ …");
  auto typed = tk::newEntry();
  typed->SetText("192.0.2.44 Drucker Büro");
  auto filter = tk::newSelect({"Alle Geräte", "Online", "Neu / wieder online"}, nullptr);
  filter->SetSelected("Alle Geräte");
  auto sortSel = tk::newSelect({"Web zuerst", "IP-Adresse"}, nullptr);
  sortSel->SetPlaceHolder("Sortierung");
  auto inputs = tk::newGridWithColumns(2, search, typed, fixed(filter, {220, 30}), fixed(sortSel, {150, 30}));

  tk::TextSegment a{"  3/12 · ", {"zar-muted", "helperText", {}}};
  tk::TextSegment b{"5 web", {"zar-accent", "text", {true, false, true}}};
  auto rich = tk::newRichText({a, b});
  rich->Trunc = tk::Truncation::Off;
  auto cut = tk::newRichTextOne("Gateway / Router mit sehr langem Namen", "foreground", "subHeadingText", true, true);
  auto whole = tk::newRichTextOne("Keine Geräte", "foreground", "text", true, true);
  whole->Trunc = tk::Truncation::Off;
  auto texts = tk::newHBox(rich, fixed(cut, {160, 28}), whole);

  auto label = tk::newLabel("SSH-2.0-OpenSSH_9.2p1 Debian-2\nHTTP/1.1 200 OK · Server: lighttpd/1.4.59 mit einem langen Titel");
  label->SetWrapping(true);
  label->SetMonospace(true);
  label->SetSelectable(true);

  auto rowsBox = tk::newVBox();
  for (int i = 0; i < 12; ++i) rowsBox->Add(tk::newCheck("Adapter " + std::to_string(i), nullptr));
  auto scroll = tk::newVScroll(rowsBox);
  scroll->SetMinSize({0, 82});

  auto list = tk::newList([] { return 5000; },
                          [] { return tk::ObjectPtr(tk::newRichTextOne("", "foreground", "text", false, true)); },
                          [](int i, const tk::ObjectPtr& o) {
                            auto r = std::static_pointer_cast<tk::RichText>(o);
                            r->Segments[0].text = "Gerät " + std::to_string(i) + " · 192.0.2." + std::to_string(i % 250);
                            r->Refresh();
                          });
  auto lower = tk::newGridWithColumns(2, tk::newBorder(nullptr, nullptr, nullptr, nullptr, scroll),
                                      tk::newBorder(nullptr, nullptr, nullptr, nullptr, list));
  auto body = tk::newBorder(tk::newVBox(buttons, checks, inputs, texts, label), nullptr, nullptr, nullptr, lower);
  tk::Window* w = open(tk::newCustomPadded(8, 8, 10, 10, body), {720, 460});
  w->Focus(typed);
  typed->TypedKey({tk::Key::Left, tk::ModControl | tk::ModShift});  // selects "Büro"
  label->MouseDown(tk::MouseEvent{{{label->Size().width - 20, 10}, {}}, tk::MouseButton::Primary, 0});
  label->Dragged(tk::DragEvent{{{60, 10}, {}}, {}});
  scroll->ScrollTo(40);
  list->ScrollTo(2500);
  list->Select(2497);
  expectGolden(w, "widgets");
  // Left alone, the widgets draw nothing more.
  runUntil([] { return false; }, 0.3);
  uint64_t frames = w->FrameCount();
  runUntil([] { return false; }, 0.5);
  EXPECT_EQ(w->FrameCount(), frames);
}

TEST_F(GuiTest, SelectPopUpMatchesGolden) {
  auto filter = tk::newSelect({"Alle Geräte", "Online", "Neu / wieder online", "Offline", "Web (80/443)",
                               "Fernzugriff (SSH/Telnet/VNC)", "Mit offenen Ports"},
                              nullptr);
  filter->SetSelected("Online");
  tk::Window* w = open(tk::newVBox(tk::newHBox(tk::newSpacer(), fixed(filter, {220, 30}))), {420, 300});
  w->InjectClick(centre(filter));
  ASSERT_TRUE(filter->PopUpShown());
  expectGolden(w, "select_popup");
}

tk::ObjectPtr detailsForm() {
  std::vector<tk::ObjectPtr> cells;
  for (auto [k, v] : std::vector<std::pair<std::string, std::string>>{
           {"STATUS", "online"},
           {"IP", "192.0.2.20"},
           {"HERSTELLER", "Raspberry Pi Trading Ltd"},
           {"BANNER", "SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u2\nRFB 003.008"}}) {
    auto key = tk::newRichTextOne(k, "zar-muted", "helperText", true, true);
    key->Trunc = tk::Truncation::Off;
    cells.push_back(key);
    auto l = tk::newLabel(v);
    l->SetWrapping(true);
    l->SetSelectable(true);
    l->SetMonospace(true);
    cells.push_back(l);
  }
  return tk::newBorder(nullptr,
                       tk::newGridWithColumns(2, tk::newButtonWithIcon("SSH", tk::defaultTheme()->Icon("contentCopy"), nullptr),
                                              tk::newButtonWithIcon("IP", tk::defaultTheme()->Icon("contentCopy"), nullptr)),
                       nullptr, nullptr, tk::newVScroll(tk::newContainer(tk::newFormLayout(), cells)));
}

TEST_F(GuiTest, DialogsMatchGoldens) {
  auto bg = tk::newRichTextOne("Hauptfenster", "foreground", "text", false, false);
  tk::Window* w = open(tk::newCenter(bg), {900, 620});

  auto custom = tk::newCustomDialog("192.0.2.20", "Schliessen", detailsForm(), w);
  custom->Resize({560, 440});
  custom->Show();
  expectGolden(w, "dialog_custom");
  w->InjectClick(centre(custom->DismissButton()));
  EXPECT_FALSE(custom->Shown());
  EXPECT_TRUE(w->Overlays().List().empty());

  auto info = tk::showInformation("CSV-Export", "Noch keine Geräte zum Exportieren.", w);
  expectGolden(w, "dialog_information");
  info->Hide();

  auto err = tk::showError(base::Error("Schreiben fehlgeschlagen: Auf dem Gerät ist kein Speicherplatz mehr verfügbar"), w);
  expectGolden(w, "dialog_error");
  err->Hide();

  makeHome(kGoldenHome);
  auto save = tk::newFileSave([](tk::FileWriterPtr, base::Error) {}, w);
  save->SetFileName("zar-scan-2025-03-07_0941.csv");
  save->Resize({820, 560});
  save->Show();
  EXPECT_EQ(save->Location(), kGoldenHome);
  expectGolden(w, "dialog_file_save");
  save->Hide();  // a shown dialog keeps itself alive until it is hidden
}

// ---------------------------------------------------------------- driven input

TEST_F(GuiTest, TypingIntoTheEntryReportsEveryEdit) {
  std::vector<std::string> seen;
  auto e = tk::newEntry();
  e->SetPlaceHolder("Suche");
  e->OnChanged = [&](const std::string& t) { seen.push_back(t); };
  tk::Window* w = open(tk::newVBox(e), {300, 80});
  w->InjectClick(centre(e));
  ASSERT_EQ(w->Focused(), e);
  for (char32_t c : std::u32string(U"Gerät 5")) w->InjectChar(c);
  w->InjectKey(tk::Key::Backspace);
  w->InjectKey(tk::Key::Left, tk::ModControl | tk::ModShift);
  w->InjectKey(tk::Key::C, tk::ModControl);
  EXPECT_EQ(tk::clipboardText(), "Gerät ");  // word selection reaches back to the word start
  w->InjectKey(tk::Key::End);
  w->InjectKey(tk::Key::V, tk::ModControl);
  settle();
  EXPECT_EQ(e->GetText(), "Gerät Gerät ");
  std::vector<std::string> expect = {"G", "Ge", "Ger", "Gerä", "Gerät", "Gerät ", "Gerät 5", "Gerät ", "Gerät Gerät "};
  EXPECT_EQ(seen, expect);
}

TEST_F(GuiTest, PickingInTheSelectRunsTheHandlerEveryTime) {
  std::vector<std::string> seen;
  auto s = tk::newSelect({"Web zuerst", "IP-Adresse", "Hostname"}, [&](const std::string& o) { seen.push_back(o); });
  tk::Window* w = open(tk::newVBox(fixed(s, {150, 30})), {300, 200});
  auto pick = [&](int index) {
    w->InjectClick(centre(s));
    settle();
    ASSERT_EQ(w->Overlays().List().size(), 1u);
    // The option rows lie under the box, one row high each.
    tk::Point at = absPos(s.get());
    float rowH = s->Size().height - 2 * 5 + 2 * 5;  // text line plus the item padding
    (void)rowH;
    auto root = std::static_pointer_cast<tk::Container>(w->Overlays().List()[0]);
    auto panel = std::static_pointer_cast<tk::Container>(root->Objects()[1]);
    auto scroll = std::static_pointer_cast<tk::VScroll>(panel->Objects()[2]);
    auto rows = std::static_pointer_cast<tk::Container>(scroll->Content())->Objects();
    w->InjectClick(centre(rows[size_t(index)]));
    (void)at;
    settle();
    EXPECT_TRUE(w->Overlays().List().empty());
  };
  pick(1);
  pick(1);  // the option already shown
  pick(2);
  s->SetSelected("Web zuerst");  // by the program
  EXPECT_EQ(seen, (std::vector<std::string>{"IP-Adresse", "IP-Adresse", "Hostname", "Web zuerst"}));
  // A tap beside the pop-up closes it without choosing.
  w->InjectClick(centre(s));
  settle();
  w->InjectClick({290, 190});
  settle();
  EXPECT_TRUE(w->Overlays().List().empty());
  EXPECT_EQ(seen.size(), 4u);
}

TEST_F(GuiTest, ScrollingAndTappingListRows) {
  std::vector<int> selected;
  int n = 5000;
  tk::ListPtr list;
  list = tk::newList([&] { return n; },
                     [] { return tk::ObjectPtr(tk::newRichTextOne("", "foreground", "text", false, true)); },
                     [](int i, const tk::ObjectPtr& o) {
                       auto r = std::static_pointer_cast<tk::RichText>(o);
                       r->Segments[0].text = "Zeile " + std::to_string(i);
                       r->Refresh();
                     });
  list->OnSelected = [&](int i) {
    selected.push_back(i);
    list->UnselectAll();
  };
  tk::Window* w = open(tk::newBorder(nullptr, nullptr, nullptr, nullptr, list), {300, 200});
  float pitch = list->RowHeight() + 1;
  // Dragging the scroll bar's thumb (at the right edge, top) scrolls far: the track stands for
  // 5000 rows.
  w->InjectMouseMove({297, 8});
  w->InjectMouseButton({297, 8}, tk::MouseButton::Primary, true);
  for (int y = 12; y <= 48; y += 4) w->InjectMouseMove({297, float(y)});
  w->InjectMouseButton({297, 48}, tk::MouseButton::Primary, false);
  settle();
  EXPECT_GT(list->Offset(), 40 * pitch);
  EXPECT_TRUE(selected.empty()) << "a drag is no tap";
  list->ScrollToTop();
  // Wheel down 10 notches of 20 DIU.
  for (int i = 0; i < 10; ++i) w->InjectScroll({150, 100}, 0, -20);
  settle();
  EXPECT_FLOAT_EQ(list->Offset(), 200);
  int firstVisible = int(200 / pitch);
  // Tap the row under y = 5 + its offset inside the first visible row.
  float y = float(firstVisible) * pitch - 200 + pitch / 2;
  if (y < 0) y += pitch, ++firstVisible;
  w->InjectClick({100, y});
  w->InjectClick({100, y});  // the same row again: selected again
  settle();
  EXPECT_EQ(selected, (std::vector<int>{firstVisible, firstVisible}));
  // The scroll bar can be dragged to the end.
  list->ScrollToOffset(1e9);
  settle();
  EXPECT_EQ(list->VisibleItems().back().first, 4999);
  EXPECT_LE(list->CreatedItems(), 16);
  // Shrinking clamps and re-binds.
  n = 2;
  list->Refresh();
  settle();
  EXPECT_EQ(list->Offset(), 0);
  EXPECT_EQ(list->VisibleItems().size(), 2u);
}

TEST_F(GuiTest, WheelScrollsTheInnermostScrollContainer) {
  auto tall = [](float h) {
    auto r = tk::newRectangle(hex(0x1c2633));
    r->SetMinSize({10, h});
    return r;
  };
  auto inner = tk::newVScroll(tall(400));
  inner->SetMinSize({0, 82});
  auto outer = tk::newVScroll(tk::newVBox(tk::newGridWrap({200, 100}, inner), tall(600)));
  tk::Window* w = open(tk::newBorder(nullptr, nullptr, nullptr, nullptr, outer), {300, 300});
  w->InjectScroll({50, 50}, 0, -40);
  settle();
  EXPECT_EQ(inner->Offset(), 40);
  EXPECT_EQ(outer->Offset(), 0);
  w->InjectScroll({250, 250}, 0, -40);
  settle();
  EXPECT_EQ(outer->Offset(), 40);
  EXPECT_EQ(inner->Offset(), 40);
}

TEST_F(GuiTest, SavingAFileThroughTheDialog) {
  std::string tmpl = ::testing::TempDir() + "/tk2_home_XXXXXX";
  const std::string kHome = mkdtemp(tmpl.data());
  makeHome(kHome);
  tk::Window* w = open(tk::newCenter(tk::newRichTextOne("Hauptfenster", "foreground", "text", false, false)), {900, 620});
  struct Outcome {
    int calls = 0;
    bool writer = false;
  } out;
  auto write = [&](tk::FileWriterPtr fw, base::Error err) {
    ++out.calls;
    out.writer = fw != nullptr;
    EXPECT_FALSE(err);
    if (!fw) return;
    EXPECT_FALSE(fw->Write("\xEF\xBB\xBFStatus;IP\n"));
    EXPECT_FALSE(fw->Close());
  };
  auto save = tk::newFileSave(write, w);
  save->SetFileName("zar-scan-2025-03-07_0941.csv");
  save->Resize({820, 560});
  save->Show();
  settle();
  ASSERT_EQ(w->Focused(), save->NameEntry());
  // Enter "Export/" by tapping its row (rows: "..", Dokumente, Export, Musik, alt.csv, notizen.txt).
  ASSERT_GE(save->Items().size(), 6u);
  EXPECT_EQ(save->Items()[2].name, "Export");
  EXPECT_EQ(save->Items()[5].name, "notizen.txt");
  tk::ObjectPtr exportRow;
  auto findRow = [&](const std::string& text) -> tk::ObjectPtr {
    std::function<tk::ObjectPtr(const tk::ObjectPtr&)> walk = [&](const tk::ObjectPtr& o) -> tk::ObjectPtr {
      if (auto l = std::dynamic_pointer_cast<tk::List>(o)) {
        for (auto& [i, item] : l->VisibleItems())
          if (std::static_pointer_cast<tk::RichText>(item)->Segments[0].text == text) return item;
        return nullptr;
      }
      for (auto& c : o->Children())
        if (auto r = walk(c)) return r;
      return nullptr;
    };
    return walk(save->Root());
  };
  exportRow = findRow("Export/");
  ASSERT_TRUE(exportRow);
  w->InjectClick(centre(exportRow));
  settle();
  EXPECT_EQ(save->Location(), kHome + "/Export");
  // Replace the proposed name by typing.
  w->InjectClick(centre(save->NameEntry()));
  w->InjectKey(tk::Key::A, tk::ModControl);
  for (char32_t c : std::u32string(U"geräte.csv")) w->InjectChar(c);
  w->InjectClick(centre(save->SaveButton()));
  settle();
  EXPECT_EQ(out.calls, 1);
  EXPECT_TRUE(out.writer);
  EXPECT_EQ(readFile(kHome + "/Export/geräte.csv"), "\xEF\xBB\xBFStatus;IP\n");
  EXPECT_TRUE(w->Overlays().List().empty());

  // Again with the same name: the dialog asks before replacing.
  auto again = tk::newFileSave(write, w);
  again->SetLocation(kHome + "/Export");
  again->SetFileName("geräte.csv");
  again->Show();
  w->InjectClick(centre(again->SaveButton()));
  settle();
  ASSERT_EQ(w->Overlays().List().size(), 2u) << "confirmation over the save dialog";
  auto findButton = [&](const tk::ObjectPtr& root, const std::string& text) -> tk::ButtonPtr {
    std::function<tk::ButtonPtr(const tk::ObjectPtr&)> walk = [&](const tk::ObjectPtr& o) -> tk::ButtonPtr {
      if (auto b = std::dynamic_pointer_cast<tk::Button>(o); b && b->GetText() == text) return b;
      if (std::dynamic_pointer_cast<tk::BaseWidget>(o)) return nullptr;
      for (auto& c : o->Children())
        if (auto r = walk(c)) return r;
      return nullptr;
    };
    return walk(root);
  };
  auto replace = findButton(w->Overlays().Top(), "Ersetzen");
  ASSERT_TRUE(replace);
  w->InjectClick(centre(replace));
  settle();
  EXPECT_EQ(out.calls, 2);
  EXPECT_TRUE(out.writer);
  EXPECT_TRUE(w->Overlays().List().empty());

  // A name that cannot be created (a folder of that name) is shown as an error; the dialog
  // stays open, and cancelling hands over no writer.
  auto third = tk::newFileSave(write, w);
  third->SetFileName("Export");
  third->Show();
  w->InjectClick(centre(third->SaveButton()));
  settle();
  auto replace2 = findButton(w->Overlays().Top(), "Ersetzen");
  ASSERT_TRUE(replace2);
  w->InjectClick(centre(replace2));
  settle();
  ASSERT_EQ(w->Overlays().List().size(), 2u) << "error over the save dialog";
  auto ok = findButton(w->Overlays().Top(), "OK");
  ASSERT_TRUE(ok);
  w->InjectClick(centre(ok));
  settle();
  ASSERT_EQ(w->Overlays().List().size(), 1u);
  EXPECT_EQ(out.calls, 2);
  w->InjectClick(centre(third->CancelButton()));
  settle();
  EXPECT_EQ(out.calls, 3);
  EXPECT_FALSE(out.writer);
  EXPECT_TRUE(w->Overlays().List().empty());
  std::system(("rm -rf '" + kHome + "'").c_str());
}

TEST_F(GuiTest, HoverShowsHandCursorAndTheLowButtonsBackground) {
  auto low = tk::newButtonWithIcon("", tk::defaultTheme()->Icon("volumeUp"), nullptr);
  low->SetImportance(tk::Importance::Low);
  auto check = tk::newCheck("eth0", nullptr);
  auto entry = tk::newEntry();
  tk::Window* w = open(tk::newVBox(tk::newHBox(low, check), entry), {300, 120});
  auto bg = [&] { return std::static_pointer_cast<tk::Rectangle>(low->Children()[0])->fillColor; };
  EXPECT_EQ(bg().a, 0) << "no background of its own";
  w->InjectMouseMove(centre(low));
  settle();
  EXPECT_EQ(w->CurrentCursor(), tk::CursorShape::Pointer);
  EXPECT_EQ(bg(), tk::themeColor("button"));
  w->InjectMouseMove(centre(check));
  EXPECT_EQ(w->CurrentCursor(), tk::CursorShape::Pointer);
  EXPECT_EQ(bg().a, 0);
  w->InjectMouseMove(centre(entry));
  EXPECT_EQ(w->CurrentCursor(), tk::CursorShape::Text);
  // A click does not leave the button tinted by its focus.
  w->InjectClick(centre(low));
  w->InjectMouseMove(centre(entry));
  settle();
  EXPECT_EQ(bg().a, 0);
}

TEST_F(GuiTest, DraggingSelectsTextInEntryAndLabel) {
  auto e = tk::newEntry();
  e->SetText("192.0.2.20");
  auto l = tk::newLabel("ssh 192.0.2.20");
  l->SetSelectable(true);
  l->SetMonospace(true);
  tk::Window* w = open(tk::newVBox(e, tk::newHBox(l)), {300, 120});
  auto drag = [&](tk::Point from, tk::Point to) {
    w->InjectMouseMove(from);
    w->InjectMouseButton(from, tk::MouseButton::Primary, true);
    for (int i = 1; i <= 5; ++i)
      w->InjectMouseMove({from.x + (to.x - from.x) * float(i) / 5, from.y + (to.y - from.y) * float(i) / 5});
    w->InjectMouseButton(to, tk::MouseButton::Primary, false);
  };
  tk::Point ep = absPos(e.get());
  drag({ep.x + 3, ep.y + 12}, {ep.x + 250, ep.y + 12});
  EXPECT_EQ(e->SelectedText(), "192.0.2.20");
  w->InjectKey(tk::Key::C, tk::ModControl);
  EXPECT_EQ(tk::clipboardText(), "192.0.2.20");
  // The label: from just after "ssh " to the end.
  tk::Point lp = absPos(l.get());
  float pad = tk::themeSize("innerPadding");
  tk::TextStyle mono;
  mono.monospace = true;
  float x4 = tk::measureText("ssh ", tk::themeSize("text"), mono).width;
  drag({lp.x + pad + x4 + 1, lp.y + 10}, {lp.x + l->Size().width - 1, lp.y + 10});
  EXPECT_EQ(l->SelectedText(), "192.0.2.20");
  ASSERT_EQ(w->Focused(), l);
  w->InjectKey(tk::Key::A, tk::ModControl);
  w->InjectKey(tk::Key::C, tk::ModControl);
  EXPECT_EQ(tk::clipboardText(), "ssh 192.0.2.20");
}

// ---------------------------------------------------------------- keys in dialogs

// The first button with this text in the tree (not looking inside widgets).
tk::ButtonPtr findButton(const tk::ObjectPtr& root, const std::string& text) {
  if (auto b = std::dynamic_pointer_cast<tk::Button>(root); b && b->GetText() == text) return b;
  if (!root || std::dynamic_pointer_cast<tk::BaseWidget>(root)) return nullptr;
  for (auto& c : root->Children())
    if (auto r = findButton(c, text)) return r;
  return nullptr;
}

TEST_F(GuiTest, DialogsAnswerEscapeAndReturn) {
  std::string tmpl = ::testing::TempDir() + "/tk2_keys_XXXXXX";
  const std::string folder = mkdtemp(tmpl.data());
  tk::Window* w = open(tk::newCenter(tk::newRichTextOne("Hauptfenster", "foreground", "text", false, false)), {900, 620});
  std::string log;  // what the dialogs reported
  auto closed = [&] { log += "closed;"; };
  using Make = std::function<std::shared_ptr<tk::Dialog>()>;
  Make custom = [&] {
    auto d = tk::newCustomDialog("192.0.2.20", "Schliessen", tk::newLabel("Details"), w);
    d->SetOnClosed(closed);
    d->Show();
    return d;
  };
  Make information = [&] {
    auto d = tk::showInformation("Zarvik", "Adresse kopiert:\nhttp://192.0.2.1/", w);
    d->SetOnClosed(closed);
    return d;
  };
  Make error = [&] {
    auto d = tk::showError(base::Error("Schreiben fehlgeschlagen"), w);
    d->SetOnClosed(closed);
    return d;
  };
  Make confirm = [&] {
    return tk::showConfirm("Datei ersetzen?", "Ersetzen?", "Ersetzen", [&](bool yes) { log += yes ? "yes;" : "no;"; }, w);
  };
  Make fileSave = [&] {
    auto d = tk::newFileSave([&](tk::FileWriterPtr fw, base::Error) { log += fw ? "saved;" : "cancelled;"; }, w);
    d->SetLocation(folder);
    d->SetFileName("geraete.csv");
    d->Show();
    return d;
  };
  struct Case {
    const char* name;
    Make make;
    tk::Key key;
    std::string want;  // the report; a dialog that reported is gone
  } cases[] = {
      {"custom, Escape", custom, tk::Key::Escape, "closed;"},
      {"custom, Return: no default button", custom, tk::Key::Enter, ""},
      {"information, Escape", information, tk::Key::Escape, "closed;"},
      {"information, Return", information, tk::Key::Enter, "closed;"},
      {"information, keypad Return", information, tk::Key::KeypadEnter, "closed;"},
      {"error, Escape", error, tk::Key::Escape, "closed;"},
      {"error, Return", error, tk::Key::Enter, "closed;"},
      {"confirmation, Escape", confirm, tk::Key::Escape, "no;"},
      {"confirmation, Return", confirm, tk::Key::Enter, "yes;"},
      {"file save, Escape", fileSave, tk::Key::Escape, "cancelled;"},
      {"file save, Return in the name entry", fileSave, tk::Key::Enter, "saved;"},
      {"any dialog, another key", information, tk::Key::A, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    auto d = c.make();
    settle();
    ASSERT_TRUE(d->Shown());
    w->InjectKey(c.key);
    settle();
    EXPECT_EQ(log, c.want);
    EXPECT_EQ(d->Shown(), c.want.empty());
    d->Hide();
    settle();
    EXPECT_TRUE(w->Overlays().List().empty());
  }
  EXPECT_EQ(readFile(folder + "/geraete.csv"), "");
  EXPECT_EQ(::access((folder + "/geraete.csv").c_str(), F_OK), 0) << "saved through Return";

  // Keys typed into the focused name entry reach it; Escape still cancels.
  log.clear();
  auto save = std::static_pointer_cast<tk::FileSaveDialog>(fileSave());
  settle();
  ASSERT_EQ(w->Focused(), save->NameEntry());
  w->InjectKey(tk::Key::A, tk::ModControl);
  for (char32_t ch : std::u32string(U"neu.csvx")) w->InjectChar(ch);
  w->InjectKey(tk::Key::Backspace);
  w->InjectKey(tk::Key::Home);
  w->InjectChar(U'_');
  EXPECT_EQ(save->NameEntry()->GetText(), "_neu.csv");
  EXPECT_EQ(log, "");
  // Without the focus in the entry, Return presses the save button.
  w->Unfocus();
  w->InjectKey(tk::Key::Enter);
  settle();
  EXPECT_EQ(log, "saved;");
  EXPECT_EQ(::access((folder + "/_neu.csv").c_str(), F_OK), 0);

  // A name that exists: Return asks, Escape closes only the question on top.
  log.clear();
  save = std::static_pointer_cast<tk::FileSaveDialog>(fileSave());
  w->InjectKey(tk::Key::Enter);
  settle();
  ASSERT_EQ(w->Overlays().List().size(), 2u) << "the question over the save dialog";
  w->InjectKey(tk::Key::Escape);
  settle();
  EXPECT_EQ(w->Overlays().List().size(), 1u);
  EXPECT_TRUE(save->Shown());
  EXPECT_EQ(log, "");
  // A focused button takes Return itself: the question's "Abbrechen" is not its default.
  w->Unfocus();
  w->InjectKey(tk::Key::Enter);
  settle();
  ASSERT_EQ(w->Overlays().List().size(), 2u);
  auto no = findButton(w->Overlays().Top(), "Abbrechen");
  ASSERT_TRUE(no);
  w->Focus(no);
  w->InjectKey(tk::Key::Enter);
  settle();
  EXPECT_EQ(w->Overlays().List().size(), 1u);
  EXPECT_EQ(log, "");
  w->InjectKey(tk::Key::Escape);
  settle();
  EXPECT_EQ(log, "cancelled;");
  EXPECT_TRUE(w->Overlays().List().empty());

  // A select box in a dialog: Escape closes its pop-up first, then the dialog.
  log.clear();
  auto sel = tk::newSelect({"Alle Geräte", "Online"}, nullptr);
  auto withSelect = tk::newCustomDialog("Filter", "Schliessen", fixed(sel, {200, 30}), w);
  withSelect->SetOnClosed(closed);
  withSelect->Show();
  settle();
  w->InjectClick(centre(sel));
  settle();
  ASSERT_TRUE(sel->PopUpShown());
  ASSERT_EQ(w->Focused(), sel);
  w->InjectKey(tk::Key::Escape);
  settle();
  EXPECT_FALSE(sel->PopUpShown());
  EXPECT_TRUE(withSelect->Shown());
  w->InjectKey(tk::Key::Escape);
  settle();
  EXPECT_FALSE(withSelect->Shown());
  EXPECT_EQ(log, "closed;");
  std::system(("rm -rf '" + folder + "'").c_str());
}

// ---------------------------------------------------------------- lifetimes

// Widgets and dialogs may outlive their window: once it is gone they leave it alone.
TEST_F(GuiTest, WidgetsAndDialogsOutliveTheirWindow) {
  auto held = tk::newSelect({"Alle Geräte", "Online"}, nullptr);
  auto owned = tk::newSelect({"Web zuerst", "IP-Adresse"}, nullptr);  // only the window holds it
  tk::Window* w = open(tk::newVBox(fixed(held, {200, 30}), fixed(owned, {200, 30})), {420, 300});
  owned->ShowPopUp();
  ASSERT_TRUE(owned->PopUpShown());
  owned.reset();
  held->ShowPopUp();
  ASSERT_TRUE(held->PopUpShown());
  auto info = tk::showInformation("Zarvik", "Noch offen", w);
  ASSERT_EQ(w->Overlays().List().size(), 3u);
  app_.reset();  // ends the application and destroys its window with both pop-ups open
  EXPECT_FALSE(held->PopUpShown());
  held->HidePopUp();
  held.reset();
  EXPECT_TRUE(info->Shown());
  info->Hide();
  info->Resize({300, 0});
  EXPECT_FALSE(info->Shown());
}

// ---------------------------------------------------------------- opening URLs

// Waiting for the browser launcher never stops the window: while a slow launcher runs (and
// then fails), posted closures run and frames are drawn, and the failure comes back on the
// UI thread.
TEST_F(GuiTest, OpeningAURLKeepsTheWindowRunning) {
  std::string tmpl = ::testing::TempDir() + "/tk2_open_XXXXXX";
  const std::string dir = mkdtemp(tmpl.data());
  std::ofstream(dir + "/xdg-open") << "#!/bin/sh\nsleep 0.6\nexit 4\n";
  chmod((dir + "/xdg-open").c_str(), 0755);
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (dir + ":/usr/bin:/bin").c_str(), 1);

  auto label = tk::newRichTextOne("0", "foreground", "text", false, false);
  tk::Window* w = open(tk::newCenter(label), {200, 80});
  std::optional<base::Error> outcome;
  std::thread::id answeredOn;
  tk::openURL("http://192.0.2.1/", [&](base::Error e) {
    outcome = std::move(e);
    answeredOn = std::this_thread::get_id();
  });
  // One tick per turn of the loop while the launcher sleeps: a posted closure that changes the
  // label, so that every tick draws a frame.
  uint64_t frames = w->FrameCount();
  int ticks = 0;
  bool done = runUntil(
      [&] {
        if (outcome) return true;
        tk::runOnUIThread([&] {
          label->Segments[0].text = std::to_string(++ticks);
          label->Refresh();
        });
        return false;
      },
      10);
  setenv("PATH", oldPath.c_str(), 1);
  ASSERT_TRUE(done) << "no outcome";
  EXPECT_GE(ticks, 10);
  EXPECT_GE(w->FrameCount() - frames, 10u);
  ASSERT_TRUE(*outcome);
  EXPECT_NE(outcome->text.find("4"), std::string::npos) << outcome->text;
  EXPECT_EQ(answeredOn, std::this_thread::get_id());
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST_F(GuiTest, ClipboardRoundTrip) {
  tk::Window* w = open(tk::newCenter(tk::newRichTextOne("x", "foreground", "text", false, false)), {100, 60});
  (void)w;
  tk::setClipboardText("ssh 192.0.2.20");
  EXPECT_EQ(tk::clipboardText(), "ssh 192.0.2.20");
}

}  // namespace

// Handler rules of the standard widgets, list recycling and bounds, file-name handling;
// no display (layout and measurement need no GL).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "toolkit/dialogs.h"
#include "toolkit/desktop.h"
#include "toolkit/scroll.h"
#include "toolkit/toolkit.h"
#include "toolkit/widgets.h"

namespace {

using tk::Key;
using tk::KeyEvent;

void key(tk::Entry& e, Key k, int mods = 0) { e.TypedKey(KeyEvent{k, mods}); }
void type(tk::Entry& e, const std::u32string& s) {
  for (char32_t c : s) e.TypedRune(c);
}

// ---------------------------------------------------------------- check box

TEST(Check, HandlerRunsOnlyOnRealChange) {
  std::vector<bool> calls;
  auto c = tk::newCheck("eth0 · GW", [&](bool on) { calls.push_back(on); });
  struct Step {
    bool set;
    std::vector<bool> expect;
  } steps[] = {{false, {}}, {true, {true}}, {true, {true}}, {false, {true, false}}, {false, {true, false}}};
  for (const auto& s : steps) {
    c->SetChecked(s.set);
    EXPECT_EQ(calls, s.expect);
    EXPECT_EQ(c->Checked(), s.set);
  }
  c->Tapped({});
  EXPECT_EQ(calls, (std::vector<bool>{true, false, true}));
}

TEST(Check, DisabledIgnoresTapsButNotTheProgram) {
  int calls = 0;
  auto c = tk::newCheck("x", [&](bool) { ++calls; });
  c->Disable();
  c->Tapped({});
  EXPECT_FALSE(c->Checked());
  c->SetChecked(true);  // the program may still change it (adapter rows are rebuilt while a scan runs)
  EXPECT_EQ(calls, 1);
  c->Enable();
  c->Tapped({});
  EXPECT_FALSE(c->Checked());
}

// ---------------------------------------------------------------- button

TEST(Button, TapRunsHandlerUnlessDisabled) {
  int taps = 0;
  auto b = tk::newButton("CSV", [&] { ++taps; });
  b->Tapped({});
  b->TypedKey({Key::Space, 0});
  EXPECT_EQ(taps, 2);
  b->Disable();
  b->Tapped({});
  EXPECT_EQ(taps, 2);
}

// The background (first object) and the tint over it for each importance and state.
TEST(Button, ColoursFollowImportanceAndState) {
  using tk::Importance;
  auto col = [](const char* n) { return n ? tk::themeColor(n) : tk::Rgba{}; };
  struct Case {
    Importance imp;
    bool disabled, hovered;
    const char* bg;
    const char* tint;
    const char* fg;
  } cases[] = {
      {Importance::Low, false, false, nullptr, nullptr, "foreground"},
      {Importance::Low, false, true, "button", "hover", "foreground"},
      {Importance::Medium, false, false, "button", nullptr, "foreground"},
      {Importance::Medium, false, true, "button", "hover", "foreground"},
      {Importance::High, false, false, "primary", nullptr, "foregroundOnPrimary"},
      {Importance::Danger, false, false, "error", nullptr, "foregroundOnError"},
      {Importance::High, true, true, "disabledButton", nullptr, "disabled"},
      {Importance::Low, true, true, nullptr, nullptr, "disabled"},
  };
  for (const auto& c : cases) {
    auto b = tk::newButton("SCAN", nullptr);
    b->SetImportance(c.imp);
    if (c.disabled) b->Disable();
    b->Resize({130, 32});
    if (c.hovered) b->MouseIn({});
    auto objs = b->Children();
    ASSERT_EQ(objs.size(), 3u);
    EXPECT_EQ(std::static_pointer_cast<tk::Rectangle>(objs[0])->fillColor, col(c.bg)) << int(c.imp) << c.hovered;
    EXPECT_EQ(std::static_pointer_cast<tk::Rectangle>(objs[1])->fillColor, col(c.tint)) << int(c.imp) << c.hovered;
    EXPECT_EQ(std::static_pointer_cast<tk::Text>(objs[2])->color, col(c.fg)) << int(c.imp);
  }
}

TEST(Button, IconFitsSmallCell) {
  auto b = tk::newButtonWithIcon("", tk::defaultTheme()->Icon("viewRefresh"), nullptr);
  b->Resize({20, 18});
  auto objs = b->Children();
  ASSERT_EQ(objs.size(), 3u);  // background, tint, icon
  auto icon = objs[2];
  EXPECT_LE(icon->Position().x + icon->Size().width, 20.0f);
  EXPECT_LE(icon->Position().y + icon->Size().height, 18.0f);
  EXPECT_GE(icon->Position().x, 0.0f);
  EXPECT_GE(icon->Position().y, 0.0f);
  EXPECT_GT(icon->Size().width, 10.0f);
}

// ---------------------------------------------------------------- select box

TEST(Select, HandlerRunsOnEverySelection) {
  std::vector<std::string> seen;
  auto s = tk::newSelect({"Alle Geräte", "Online", "Offline"}, [&](const std::string& o) { seen.push_back(o); });
  s->SetSelected("Alle Geräte");
  s->SetSelected("Alle Geräte");  // the option already shown
  s->SetSelectedIndex(2);
  s->SetSelected("gibt es nicht");  // not an option: nothing
  s->SetSelectedIndex(7);
  EXPECT_EQ(seen, (std::vector<std::string>{"Alle Geräte", "Alle Geräte", "Offline"}));
  EXPECT_EQ(s->Selected(), "Offline");
  EXPECT_EQ(s->SelectedIndex(), 2);
}

// ---------------------------------------------------------------- entry

TEST(Entry, HandlerAfterEveryEdit) {
  std::vector<std::string> seen;
  auto e = tk::newEntry();
  e->SetPlaceHolder("Suche: IP, Hersteller, Typ …");  // runs no handler
  e->OnChanged = [&](const std::string& t) { seen.push_back(t); };
  type(*e, U"Hü");
  key(*e, Key::Left);  // a cursor move is no edit
  type(*e, U"x");
  key(*e, Key::Backspace);
  key(*e, Key::End);
  key(*e, Key::Delete);  // nothing to delete: no edit
  EXPECT_EQ(seen, (std::vector<std::string>{"H", "Hü", "Hxü", "Hü"}));
  EXPECT_EQ(e->GetText(), "Hü");
}

TEST(Entry, SelectionWordMovesUndoAndClipboard) {
  auto e = tk::newEntry();
  std::vector<std::string> seen;
  e->OnChanged = [&](const std::string& t) { seen.push_back(t); };
  e->SetText("192.0.2.7 router ÄÖÜ");
  EXPECT_EQ(e->CursorColumn(), 20);
  key(*e, Key::Left, tk::ModControl);  // to the start of "ÄÖÜ"
  EXPECT_EQ(e->CursorColumn(), 17);
  key(*e, Key::Left, tk::ModControl | tk::ModShift);  // select "router "
  EXPECT_EQ(e->SelectedText(), "router ");
  key(*e, Key::X, tk::ModControl);
  EXPECT_EQ(e->GetText(), "192.0.2.7 ÄÖÜ");
  EXPECT_EQ(tk::clipboardText(), "router ");
  key(*e, Key::End);
  key(*e, Key::V, tk::ModControl);
  EXPECT_EQ(e->GetText(), "192.0.2.7 ÄÖÜrouter ");
  key(*e, Key::Z, tk::ModControl);
  EXPECT_EQ(e->GetText(), "192.0.2.7 ÄÖÜ");
  key(*e, Key::Y, tk::ModControl);
  EXPECT_EQ(e->GetText(), "192.0.2.7 ÄÖÜrouter ");
  key(*e, Key::A, tk::ModControl);
  key(*e, Key::C, tk::ModControl);
  EXPECT_EQ(tk::clipboardText(), "192.0.2.7 ÄÖÜrouter ");
  // A pasted line break becomes a blank: the entry holds one line.
  tk::setClipboardText("a\nb");
  key(*e, Key::V, tk::ModControl);
  EXPECT_EQ(e->GetText(), "a b");
  EXPECT_EQ(seen.back(), "a b");
  EXPECT_EQ(seen.size(), 6u);  // SetText, cut, paste, undo, redo, paste
}

// ---------------------------------------------------------------- rich text and label

TEST(RichText, EllipsisOrFullWidth) {
  tk::TextStyle st;
  std::string full = "Gateway / Router mit langem Namen";
  EXPECT_EQ(tk::ellipsize(full, 10000, 12.5, st), full);
  std::string cut = tk::ellipsize(full, 80, 12.5, st);
  EXPECT_NE(cut, full);
  EXPECT_EQ(cut.substr(cut.size() - 3), "\u2026");
  EXPECT_LE(tk::measureText(cut, 12.5, st).width, 80);
  EXPECT_EQ(tk::ellipsize(full, 1, 12.5, st), "\u2026");

  auto l = tk::newRichTextOne(full, "foreground", "text", false, false);
  float truncated = l->MinSize().width;
  l->Trunc = tk::Truncation::Off;
  l->Refresh();
  float whole = l->MinSize().width;
  float pad = 2 * tk::themeSize("innerPadding");
  EXPECT_EQ(truncated, pad + tk::measureText("\u2026", tk::themeSize("text"), st).width);
  EXPECT_EQ(whole, pad + tk::measureText(full, tk::themeSize("text"), st).width);
  // Laid out narrow: the drawn text ends with "…"; with truncation off it stays whole.
  l->Resize({90, 30});
  EXPECT_EQ(std::static_pointer_cast<tk::Text>(l->Children()[0])->text, full);
  l->Trunc = tk::Truncation::Ellipsis;
  l->Refresh();
  std::string shown = std::static_pointer_cast<tk::Text>(l->Children()[0])->text;
  EXPECT_EQ(shown.substr(shown.size() - 3), "\u2026");
}

TEST(Label, WrapsAtWordsAndKeepsLineBreaks) {
  auto l = tk::newLabel("SSH-2.0-OpenSSH_9.2\nHTTP/1.1 200 OK Server: lighttpd");
  l->SetWrapping(true);
  l->SetMonospace(true);
  auto one = l->LinesFor(10000);
  EXPECT_EQ(one, (std::vector<std::string>{"SSH-2.0-OpenSSH_9.2", "HTTP/1.1 200 OK Server: lighttpd"}));
  auto narrow = l->LinesFor(150);
  ASSERT_GT(narrow.size(), 2u);
  for (const auto& line : narrow) {
    EXPECT_FALSE(line.empty());
    EXPECT_NE(line.back(), ' ');
  }
  EXPECT_GT(l->MinHeightForWidth(150), l->MinHeightForWidth(10000));
  l->SetSelectable(true);
  l->SelectAll();
  EXPECT_EQ(l->SelectedText(), l->GetText());
}

// ---------------------------------------------------------------- list

struct ListFixture {
  int length = 0;
  int updates = 0;
  std::map<tk::CanvasObject*, int> boundTo;  // item -> last index bound
  std::vector<int> selected;
  tk::ListPtr list;

  ListFixture() {
    list = tk::newList([this] { return length; },
                       [] {
                         auto r = tk::newRectangle({});
                         r->SetMinSize({100, 20});
                         return tk::ObjectPtr(r);
                       },
                       [this](int i, const tk::ObjectPtr& o) {
                         ++updates;
                         EXPECT_GE(i, 0);
                         EXPECT_LT(i, length);
                         boundTo[o.get()] = i;
                       });
    list->OnSelected = [this](int i) {
      selected.push_back(i);
      list->UnselectAll();
    };
  }
};

TEST(List, CreatesOnlyVisibleRowsAndRecyclesThem) {
  ListFixture f;
  f.length = 5000;
  float pitch = f.list->RowHeight() + tk::themeSize("separator");
  f.list->Resize({300, pitch * 10});
  int created = f.list->CreatedItems();
  EXPECT_LE(created, 12);
  EXPECT_EQ(int(f.list->VisibleItems().size()), 10);
  for (int step = 0; step < 200; ++step) f.list->Scrolled(tk::ScrollEvent{{}, 0, -pitch * 7.3f});
  EXPECT_LE(f.list->CreatedItems(), created + 2) << "rows are re-used while scrolling";
  for (auto& [i, item] : f.list->VisibleItems()) EXPECT_EQ(f.boundTo[item.get()], i);
  // Scrolled to the end: the last row is visible.
  f.list->ScrollToOffset(1e9);
  EXPECT_EQ(f.list->VisibleItems().back().first, 4999);
}

TEST(List, RefreshRebindsVisibleRowsAndClampsOnShrink) {
  ListFixture f;
  f.length = 100;
  float pitch = f.list->RowHeight() + tk::themeSize("separator");
  f.list->Resize({300, pitch * 5});
  f.list->ScrollToOffset(pitch * 90);
  int before = f.updates;
  f.list->Refresh();
  EXPECT_EQ(f.updates - before, int(f.list->VisibleItems().size())) << "every visible row is bound again";
  f.length = 3;  // shrinks below the scroll position
  f.list->Refresh();
  EXPECT_EQ(f.list->Offset(), 0);
  auto vis = f.list->VisibleItems();
  ASSERT_EQ(vis.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(vis[size_t(i)].first, i);
  f.length = 0;
  f.list->Refresh();
  EXPECT_TRUE(f.list->VisibleItems().empty());
}

TEST(List, SelectFiresAgainAfterUnselectAllAndIgnoresBadIndex) {
  ListFixture f;
  f.length = 10;
  f.list->Resize({300, 200});
  f.list->Select(3);
  f.list->Select(3);  // the handler cleared the selection, so this fires again
  f.list->Select(-1);
  f.list->Select(10);
  EXPECT_EQ(f.selected, (std::vector<int>{3, 3}));
  EXPECT_EQ(f.list->SelectedIndex(), -1);

  // Without UnselectAll the same row does not fire twice.
  f.list->OnSelected = [&](int i) { f.selected.push_back(i); };
  f.list->Select(4);
  f.list->Select(4);
  EXPECT_EQ(f.selected, (std::vector<int>{3, 3, 4}));
}

// ---------------------------------------------------------------- scroll container

TEST(VScroll, ChildTakesViewportWidthAndScrollsWithinBounds) {
  auto content = tk::newRectangle({});
  content->SetMinSize({50, 300});
  auto s = tk::newVScroll(content);
  s->SetMinSize({0, 82});
  EXPECT_EQ(s->MinSize(), (tk::Extent{50, 82}));
  s->Resize({200, 100});
  EXPECT_EQ(content->Size(), (tk::Extent{200, 300}));
  s->Scrolled(tk::ScrollEvent{{}, 0, -50});
  EXPECT_EQ(s->Offset(), 50);
  EXPECT_EQ(content->Position().y, -50);
  s->Scrolled(tk::ScrollEvent{{}, 0, -1000});
  EXPECT_EQ(s->Offset(), 200);
  s->Scrolled(tk::ScrollEvent{{}, 0, 1000});
  EXPECT_EQ(s->Offset(), 0);
  // Short content fills the viewport and does not scroll.
  content->SetMinSize({50, 20});
  s->Refresh();
  EXPECT_EQ(content->Size(), (tk::Extent{200, 100}));
  s->Scrolled(tk::ScrollEvent{{}, 0, -50});
  EXPECT_EQ(s->Offset(), 0);
}

TEST(VScroll, FormWithWrappingValueGetsTheHeightForTheViewportWidth) {
  auto value = tk::newLabel("SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u2 und ein langer Titel der Seite mit vielen Wörtern");
  value->SetWrapping(true);
  auto form = tk::newForm(tk::newText("BANNER", {}), value);
  auto s = tk::newVScroll(form);
  s->Resize({220, 40});  // one layout, no frame drawn
  EXPECT_GT(value->LinesFor(value->Size().width).size(), 2u);
  EXPECT_FLOAT_EQ(value->Size().height, value->MinHeightForWidth(value->Size().width));
  EXPECT_FLOAT_EQ(form->Size().height, form->MinSize().height);
  s->ScrollToBottom();
  EXPECT_FLOAT_EQ(s->Offset(), form->Size().height - 40);
}

// ---------------------------------------------------------------- file names

class TempDir {
 public:
  TempDir() {
    std::string t = ::testing::TempDir() + "/tk2_XXXXXX";
    path = mkdtemp(t.data());
  }
  ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::string path;
};

TEST(FileName, RejectsPathsAndSpecialNames) {
  struct Case {
    std::string name;
    bool ok;
  } cases[] = {
      {"zar-scan-2025-03-07_0941.csv", true},
      {"Geräte liste.csv", true},
      {"..hidden", true},
      {"", false},
      {".", false},
      {"..", false},
      {"../etc/passwd", false},
      {"a/b.csv", false},
      {"/tmp/x.csv", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(!tk::checkFileName(c.name), c.ok) << c.name;
}

TEST(FileName, CreatesInTheChosenFolderOnlyAndNeverFollowsALink) {
  TempDir dir, other;
  auto w = tk::createFileIn(dir.path, "out.csv");
  ASSERT_TRUE(w.ok()) << w.err.text;
  EXPECT_FALSE(w.value->Write("\xEF\xBB\xBFStatus;IP\n"));
  EXPECT_FALSE(w.value->Close());
  std::ifstream in(dir.path + "/out.csv");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "\xEF\xBB\xBFStatus;IP");
  EXPECT_TRUE(tk::fileExistsIn(dir.path, "out.csv"));

  // A link at the chosen name is not followed: the target stays untouched.
  std::string target = other.path + "/victim";
  std::ofstream(target) << "keep";
  ASSERT_EQ(symlink(target.c_str(), (dir.path + "/link.csv").c_str()), 0);
  EXPECT_TRUE(tk::fileExistsIn(dir.path, "link.csv"));
  auto viaLink = tk::createFileIn(dir.path, "link.csv");
  EXPECT_FALSE(viaLink.ok());
  std::ifstream v(target);
  std::getline(v, line);
  EXPECT_EQ(line, "keep");

  // Names that leave the folder are refused before anything is opened.
  EXPECT_FALSE(tk::createFileIn(dir.path, "../escape.csv").ok());
  EXPECT_FALSE(tk::createFileIn(dir.path, "..").ok());
  struct stat st {};
  EXPECT_NE(stat((dir.path + "/../escape.csv").c_str(), &st), 0);
  // A folder that does not exist.
  EXPECT_FALSE(tk::createFileIn(dir.path + "/nope", "x.csv").ok());
}

// ---------------------------------------------------------------- URLs

TEST(URL, ParsesSchemesAndRejectsUnsafeText) {
  struct Case {
    std::string url;
    bool ok;
  } cases[] = {
      {"http://192.0.2.1/", true},   {"https://198.51.100.7/", true}, {"mailto:a@example.org", true},
      {"-h", false},                 {"--help", false},               {"http://a b/", false},
      {"http://a\n/", false},        {"1http://x/", false},           {"", false},
      {"http:", false},              {"://x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(tk::parseURL(c.url).ok(), c.ok) << c.url;
}

}  // namespace

// The single-line entry. Editing (cursor, selection, word moves, undo) is stb_textedit working
// on the text as code points; this file supplies its string operations and widths, and maps
// keys, the pointer and the clipboard onto it.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "toolkit/desktop.h"
#include "toolkit/widget_util.h"
#include "toolkit/text.h"
#include "toolkit/theme.h"
#include "toolkit/widgets.h"

namespace tk {

// ---- stb_textedit configuration: the string is Entry::Editor, characters are code points.
#define STB_TEXTEDIT_CHARTYPE char32_t
#define STB_TEXTEDIT_POSITIONTYPE int
#define STB_TEXTEDIT_UNDOSTATECOUNT 99
#define STB_TEXTEDIT_UNDOCHARCOUNT 999
#define STB_TEXTEDIT_STRING Entry::Editor

namespace {
constexpr int kKeyBit = 0x20000000;  // keys are above every code point
}  // namespace

#define STB_TEXTEDIT_K_SHIFT 0x40000000
#define STB_TEXTEDIT_K_LEFT (kKeyBit | 1)
#define STB_TEXTEDIT_K_RIGHT (kKeyBit | 2)
#define STB_TEXTEDIT_K_UP (kKeyBit | 3)
#define STB_TEXTEDIT_K_DOWN (kKeyBit | 4)
#define STB_TEXTEDIT_K_PGUP (kKeyBit | 5)
#define STB_TEXTEDIT_K_PGDOWN (kKeyBit | 6)
#define STB_TEXTEDIT_K_LINESTART (kKeyBit | 7)
#define STB_TEXTEDIT_K_LINEEND (kKeyBit | 8)
#define STB_TEXTEDIT_K_TEXTSTART (kKeyBit | 9)
#define STB_TEXTEDIT_K_TEXTEND (kKeyBit | 10)
#define STB_TEXTEDIT_K_DELETE (kKeyBit | 11)
#define STB_TEXTEDIT_K_BACKSPACE (kKeyBit | 12)
#define STB_TEXTEDIT_K_UNDO (kKeyBit | 13)
#define STB_TEXTEDIT_K_REDO (kKeyBit | 14)
#define STB_TEXTEDIT_K_WORDLEFT (kKeyBit | 15)
#define STB_TEXTEDIT_K_WORDRIGHT (kKeyBit | 16)
#define STB_TEXTEDIT_NEWLINE U'\n'
#define STB_TEXTEDIT_IS_SPACE(ch) entryIsSpace(ch)
#define STB_TEXTEDIT_STRINGLEN(obj) int((obj)->text.size())
#define STB_TEXTEDIT_GETCHAR(obj, i) ((obj)->text[size_t(i)])
#define STB_TEXTEDIT_KEYTOTEXT(k) (((k) & (kKeyBit | STB_TEXTEDIT_K_SHIFT)) ? -1 : int(k))
#define STB_TEXTEDIT_GETWIDTH(obj, n, i) entryWidth(obj, n, i)
#define STB_TEXTEDIT_LAYOUTROW(r, obj, n) entryLayoutRow(r, obj, n)
#define STB_TEXTEDIT_DELETECHARS(obj, i, n) entryDelete(obj, i, n)
#define STB_TEXTEDIT_INSERTCHARS(obj, i, c, n) entryInsert(obj, i, c, n)

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb/stb_textedit.h>

struct Entry::Editor {
  std::u32string text;
  STB_TexteditState state{};
  float size = 14;
  TextStyle style;
  std::vector<float> offsets;  // code-point boundaries for size/style; empty when stale

  const std::vector<float>& xs() {
    if (offsets.size() != text.size() + 1) offsets = textOffsets(encodeUtf8(text), size, style);
    return offsets;
  }
  void changed() { offsets.clear(); }
};

namespace {

bool entryIsSpace(char32_t c) { return c == U' ' || c == U'\t' || c == 0xA0 || c == 0x3000; }

float entryWidth(Entry::Editor* e, int n, int i) {
  const auto& xs = e->xs();
  size_t k = size_t(n + i);
  return k + 1 < xs.size() ? xs[k + 1] - xs[k] : 0;
}

void entryLayoutRow(StbTexteditRow* r, Entry::Editor* e, int n) {
  float lh = lineHeight(e->size, e->style);
  r->x0 = 0;
  r->x1 = e->xs().back() - e->xs()[size_t(std::min<int>(n, int(e->text.size())))];
  r->baseline_y_delta = lh;
  r->ymin = 0;
  r->ymax = lh;
  r->num_chars = int(e->text.size()) - n;
}

int entryDelete(Entry::Editor* e, int i, int n) {
  e->text.erase(size_t(i), size_t(n));
  e->changed();
  return 1;
}

int entryInsert(Entry::Editor* e, int i, const char32_t* c, int n) {
  // Built anew rather than with insert(), which GCC 12 reports falsely under -Wrestrict.
  std::u32string t;
  t.reserve(e->text.size() + size_t(n));
  t.append(e->text, 0, size_t(i));
  t.append(c, size_t(n));
  t.append(e->text, size_t(i), std::u32string::npos);
  e->text = std::move(t);
  e->changed();
  return 1;
}

}  // namespace

#define STB_TEXTEDIT_IMPLEMENTATION
#include <stb/stb_textedit.h>
#pragma GCC diagnostic pop

namespace {
constexpr Rgba kClear{0, 0, 0, 0};

// Clipboard text as one line: line breaks and tabs become blanks, other controls go.
std::u32string oneLine(const std::string& utf8) {
  std::u32string out;
  for (char32_t c : decodeUtf8(utf8)) {
    if (c == U'\r') continue;
    if (c == U'\n' || c == U'\t') c = U' ';
    if (c < 0x20 || c == 0x7f) continue;
    out.push_back(c);
  }
  return out;
}
}  // namespace

class EntryRenderer : public WidgetRenderer {
 public:
  explicit EntryRenderer(Entry* e) : e_(e) {
    bg_ = newRectangle(kClear);
    sel_ = newRectangle(kClear);
    text_ = newText("", kClear);
    place_ = newText("", kClear);
    caret_ = newRectangle(kClear);
    clip_ = std::make_shared<internal::ClipGroup>();
    clip_->objects = {sel_, place_, text_, caret_};
    apply();
  }

  void Layout(Extent size) override {
    apply();
    float pad = themeSize("innerPadding");
    bg_->Move({0, 0});
    bg_->Resize(size);
    float viewW = std::max(0.0f, size.width - 2 * pad);
    clip_->Move({pad, 0});
    clip_->Resize({viewW, size.height});
    Entry::Editor& ed = *e_->ed_;
    const auto& xs = ed.xs();
    float lh = lineHeight(ed.size, ed.style);
    float y = (size.height - lh) / 2;
    // Keep the cursor in view.
    int cur = std::clamp(ed.state.cursor, 0, int(ed.text.size()));
    float cx = xs[size_t(cur)];
    float& sx = e_->scrollX_;
    if (xs.back() <= viewW) sx = 0;
    if (cx - sx > viewW - 2) sx = cx - viewW + 2;
    if (cx < sx) sx = cx;
    sx = std::max(0.0f, std::min(sx, std::max(0.0f, xs.back() - viewW + 2)));
    text_->Move({-sx, y});
    text_->Resize({xs.back(), lh});
    place_->Move({0, y});
    place_->Resize({viewW, lh});
    caret_->Move({cx - sx, y});
    caret_->Resize({std::max(1.0f, themeSize("inputBorder")) + 0.5f, lh});
    int a = std::clamp(std::min(ed.state.select_start, ed.state.select_end), 0, int(ed.text.size()));
    int b = std::clamp(std::max(ed.state.select_start, ed.state.select_end), 0, int(ed.text.size()));
    sel_->Move({xs[size_t(a)] - sx, y});
    sel_->Resize({xs[size_t(b)] - xs[size_t(a)], lh});
  }

  Extent MinSize() override {
    apply();
    float pad = themeSize("innerPadding");
    float lh = lineHeight(e_->ed_->size, e_->ed_->style);
    Extent ph = measureText(e_->placeholder_.empty() ? "M" : "MMMMMM", e_->ed_->size, e_->ed_->style);
    return {ph.width + 2 * pad, lh + 2 * pad};
  }

  std::vector<ObjectPtr> Objects() override { return {bg_, clip_}; }

  void Refresh() override {
    Layout(e_->Size());
    for (auto& o : {ObjectPtr(bg_), ObjectPtr(sel_), ObjectPtr(text_), ObjectPtr(place_), ObjectPtr(caret_)})
      o->Refresh();
  }

 private:
  void apply() {
    Entry::Editor& ed = *e_->ed_;
    float size = themeSize("text");
    if (size != ed.size) {
      ed.size = size;
      ed.changed();
    }
    bool focused = e_->focused_;
    bg_->fillColor = themeColor("inputBackground");
    bg_->strokeColor = themeColor(focused ? "primary" : "inputBorder");
    bg_->strokeWidth = std::max(1.0f, themeSize("inputBorder")) * (focused ? 2 : 1);
    bg_->cornerRadius = themeSize("inputRadius");
    text_->text = encodeUtf8(ed.text);
    text_->color = themeColor("foreground");
    text_->textSize = size;
    text_->style = ed.style;
    place_->text = ed.text.empty() ? e_->placeholder_ : "";
    place_->color = themeColor("placeholder");
    place_->textSize = size;
    place_->style = ed.style;
    caret_->fillColor = focused ? themeColor("primary") : kClear;
    bool hasSel = ed.state.select_start != ed.state.select_end;
    sel_->fillColor = hasSel ? themeColor("selection") : kClear;
  }

  Entry* e_;
  RectanglePtr bg_, sel_, caret_;
  TextPtr text_, place_;
  std::shared_ptr<internal::ClipGroup> clip_;
};

Entry::Entry() : ed_(std::make_unique<Editor>()) { stb_textedit_initialize_state(&ed_->state, 1); }
Entry::~Entry() = default;

std::unique_ptr<WidgetRenderer> Entry::CreateRenderer() { return std::make_unique<EntryRenderer>(this); }

std::string Entry::GetText() const { return encodeUtf8(ed_->text); }

int Entry::CursorColumn() const { return ed_->state.cursor; }

std::string Entry::SelectedText() const {
  int a = std::min(ed_->state.select_start, ed_->state.select_end);
  int b = std::max(ed_->state.select_start, ed_->state.select_end);
  a = std::clamp(a, 0, int(ed_->text.size()));
  b = std::clamp(b, 0, int(ed_->text.size()));
  return encodeUtf8(ed_->text.substr(size_t(a), size_t(b - a)));
}

void Entry::SetText(const std::string& text) {
  std::u32string t = oneLine(text);
  if (t == ed_->text) return;
  ed_->text = t;
  ed_->changed();
  stb_textedit_initialize_state(&ed_->state, 1);
  ed_->state.cursor = int(t.size());
  Refresh();
  if (OnChanged) OnChanged(GetText());
}

void Entry::SetPlaceHolder(const std::string& text) {
  if (text == placeholder_) return;
  placeholder_ = text;
  Refresh();
}

void Entry::edit(const std::function<void()>& step) {
  ThemeScope scope(*this);
  ed_->size = themeSize("text");
  std::u32string before = ed_->text;
  step();
  Refresh();
  if (ed_->text != before && OnChanged) OnChanged(GetText());
}

float Entry::textX(float localX) const {
  ThemeScope scope(*this);
  return localX - themeSize("innerPadding") + scrollX_;
}

void Entry::MouseDown(const MouseEvent& ev) {
  if (ev.button != MouseButton::Primary) return;
  float x = textX(ev.position.x);
  edit([&] {
    if (ev.modifiers & ModShift)
      stb_textedit_drag(ed_.get(), &ed_->state, x, 0);
    else
      stb_textedit_click(ed_.get(), &ed_->state, x, 0);
  });
}

void Entry::Dragged(const DragEvent& ev) {
  float x = textX(ev.position.x);
  edit([&] { stb_textedit_drag(ed_.get(), &ed_->state, x, 0); });
}

void Entry::FocusGained() {
  focused_ = true;
  Refresh();
}

void Entry::FocusLost() {
  focused_ = false;
  ed_->state.select_start = ed_->state.select_end = ed_->state.cursor;
  Refresh();
}

void Entry::TypedRune(char32_t r) {
  if (r < 0x20 || r == 0x7f || r > 0x10FFFF) return;
  edit([&] { stb_textedit_key(ed_.get(), &ed_->state, int(r)); });
}

bool Entry::UsesKey(const KeyEvent& ev) {
  return (ev.key == Key::Enter || ev.key == Key::KeypadEnter) && OnSubmitted;
}

void Entry::TypedKey(const KeyEvent& ev) {
  bool ctrl = ev.modifiers & ModControl;
  bool shift = ev.modifiers & ModShift;
  int sh = shift ? STB_TEXTEDIT_K_SHIFT : 0;
  int k = 0;
  switch (ev.key) {
    case Key::Left: k = (ctrl ? STB_TEXTEDIT_K_WORDLEFT : STB_TEXTEDIT_K_LEFT) | sh; break;
    case Key::Right: k = (ctrl ? STB_TEXTEDIT_K_WORDRIGHT : STB_TEXTEDIT_K_RIGHT) | sh; break;
    case Key::Up: k = STB_TEXTEDIT_K_LINESTART | sh; break;
    case Key::Down: k = STB_TEXTEDIT_K_LINEEND | sh; break;
    case Key::Home: k = (ctrl ? STB_TEXTEDIT_K_TEXTSTART : STB_TEXTEDIT_K_LINESTART) | sh; break;
    case Key::End: k = (ctrl ? STB_TEXTEDIT_K_TEXTEND : STB_TEXTEDIT_K_LINEEND) | sh; break;
    case Key::Backspace: k = STB_TEXTEDIT_K_BACKSPACE; break;
    case Key::Delete: k = STB_TEXTEDIT_K_DELETE; break;
    case Key::Enter:
    case Key::KeypadEnter:
      if (OnSubmitted) OnSubmitted(GetText());
      return;
    default:
      break;
  }
  if (ctrl) {
    switch (ev.key) {
      case Key::A:
        edit([&] {
          ed_->state.select_start = 0;
          ed_->state.select_end = ed_->state.cursor = int(ed_->text.size());
        });
        return;
      case Key::C:
        if (!SelectedText().empty()) setClipboardText(SelectedText());
        return;
      case Key::X:
        if (SelectedText().empty()) return;
        setClipboardText(SelectedText());
        edit([&] { stb_textedit_cut(ed_.get(), &ed_->state); });
        return;
      case Key::V: {
        std::u32string t = oneLine(clipboardText());
        if (t.empty()) return;
        edit([&] { stb_textedit_paste(ed_.get(), &ed_->state, t.data(), int(t.size())); });
        return;
      }
      case Key::Z:
        k = shift ? STB_TEXTEDIT_K_REDO : STB_TEXTEDIT_K_UNDO;
        break;
      case Key::Y:
        k = STB_TEXTEDIT_K_REDO;
        break;
      default:
        break;
    }
  }
  if (k == 0) return;
  edit([&] { stb_textedit_key(ed_.get(), &ed_->state, k); });
}

EntryPtr newEntry() { return std::make_shared<Entry>(); }

}  // namespace tk

// The multi-line label: word wrapping at the width it gets, pointer selection and copying.
#include <algorithm>

#include "toolkit/desktop.h"
#include "toolkit/text.h"
#include "toolkit/theme.h"
#include "toolkit/widgets.h"

namespace tk {

namespace {

constexpr Rgba kClear{0, 0, 0, 0};

struct Span {
  int start;  // code points of the whole text
  int end;
};

bool isBlank(char32_t c) { return c == U' ' || c == U'\t'; }

// Splits the text into drawn lines: at every "\n", and when wrap is set also where a line
// would grow wider than width (after the last blank that fits, or inside a word that is
// longer than the whole width). Blanks at a wrap point are not drawn.
std::vector<Span> spans(const std::u32string& text, bool wrap, float width, float size, TextStyle style) {
  std::vector<Span> out;
  int n = int(text.size());
  int para = 0;
  while (para <= n) {
    int paraEnd = para;
    while (paraEnd < n && text[size_t(paraEnd)] != U'\n') ++paraEnd;
    if (!wrap || width <= 0) {
      out.push_back({para, paraEnd});
    } else {
      std::u32string p = text.substr(size_t(para), size_t(paraEnd - para));
      std::vector<float> xs = textOffsets(encodeUtf8(p), size, style);
      int s = 0, m = int(p.size());
      if (m == 0) out.push_back({para, para});
      while (s < m) {
        int e = s;
        int lastBreak = -1;
        while (e < m && xs[size_t(e + 1)] - xs[size_t(s)] <= width) {
          if (isBlank(p[size_t(e)])) lastBreak = e;
          ++e;
        }
        if (e >= m) {
          out.push_back({para + s, para + m});
          break;
        }
        int cut = e;
        if (isBlank(p[size_t(e)]))
          cut = e;
        else if (lastBreak > s)
          cut = lastBreak;
        else if (e == s)
          cut = s + 1;  // not even one character fits: one per line
        int lineEnd = cut;
        while (lineEnd > s && isBlank(p[size_t(lineEnd - 1)])) --lineEnd;
        out.push_back({para + s, para + lineEnd});
        s = cut;
        while (s < m && isBlank(p[size_t(s)])) ++s;
      }
    }
    para = paraEnd + 1;
  }
  return out;
}

}  // namespace

class LabelRenderer : public WidgetRenderer {
 public:
  explicit LabelRenderer(Label* l) : l_(l) {}

  void Layout(Extent size) override {
    float pad = themeSize("innerPadding");
    float ls = themeSize("lineSpacing");
    float ts = themeSize("text");
    TextStyle st = style();
    std::u32string cps = decodeUtf8(l_->text_);
    lines_ = spans(cps, l_->wrap_, size.width - 2 * pad, ts, st);
    float lh = lineHeight(ts, st);
    texts_.resize(lines_.size());
    sels_.resize(lines_.size());
    int a = std::min(l_->selStart_, l_->selEnd_), b = std::max(l_->selStart_, l_->selEnd_);
    for (size_t i = 0; i < lines_.size(); ++i) {
      if (!texts_[i]) texts_[i] = newText("", kClear);
      if (!sels_[i]) sels_[i] = newRectangle(kClear);
      std::u32string line = cps.substr(size_t(lines_[i].start), size_t(lines_[i].end - lines_[i].start));
      TextPtr& t = texts_[i];
      t->text = encodeUtf8(line);
      t->textSize = ts;
      t->style = st;
      t->color = themeColor(l_->colorName_);
      float y = pad + float(i) * (lh + ls);
      t->Move({pad, y});
      t->Resize({measureText(t->text, ts, st).width, lh});
      // The selected part of this line.
      int sa = std::max(a, lines_[i].start), sb = std::min(b, lines_[i].end);
      RectanglePtr& r = sels_[i];
      if (sa < sb) {
        std::vector<float> xs = textOffsets(t->text, ts, st);
        r->fillColor = themeColor("selection");
        r->Move({pad + xs[size_t(sa - lines_[i].start)], y});
        r->Resize({xs[size_t(sb - lines_[i].start)] - xs[size_t(sa - lines_[i].start)], lh});
      } else {
        r->fillColor = kClear;
        r->Resize({0, 0});
      }
    }
  }

  Extent MinSize() override {
    float pad = themeSize("innerPadding");
    float ts = themeSize("text");
    TextStyle st = style();
    if (l_->wrap_) {
      float w = measureText("MM", ts, st).width + 2 * pad;
      return {w, heightFor(l_->Size().width)};
    }
    float w = 0;
    for (const Span& s : spans(decodeUtf8(l_->text_), false, 0, ts, st))
      w = std::max(w, measureText(encodeUtf8(decodeUtf8(l_->text_).substr(size_t(s.start), size_t(s.end - s.start))), ts, st).width);
    return {w + 2 * pad, heightFor(0)};
  }

  float heightFor(float width) {
    float pad = themeSize("innerPadding");
    float ls = themeSize("lineSpacing");
    float ts = themeSize("text");
    TextStyle st = style();
    size_t n = spans(decodeUtf8(l_->text_), l_->wrap_, width - 2 * pad, ts, st).size();
    return float(n) * lineHeight(ts, st) + float(n > 0 ? n - 1 : 0) * ls + 2 * pad;
  }

  std::vector<ObjectPtr> Objects() override {
    std::vector<ObjectPtr> out(sels_.begin(), sels_.end());
    out.insert(out.end(), texts_.begin(), texts_.end());
    return out;
  }

  void Refresh() override {
    Layout(l_->Size());
    for (auto& o : Objects()) o->Refresh();
  }

  // Code-point index of the whole text nearest to a point (for selection).
  int hit(Point p) {
    float pad = themeSize("innerPadding");
    float ls = themeSize("lineSpacing");
    float ts = themeSize("text");
    if (lines_.empty()) return 0;
    float lh = lineHeight(ts, style());
    int li = std::clamp(int((p.y - pad) / (lh + ls)), 0, int(lines_.size()) - 1);
    std::vector<float> xs = textOffsets(texts_[size_t(li)]->text, ts, style());
    float x = p.x - pad;
    int best = 0;
    for (size_t i = 0; i < xs.size(); ++i)
      if (std::abs(xs[i] - x) < std::abs(xs[size_t(best)] - x)) best = int(i);
    return lines_[size_t(li)].start + best;
  }

 private:
  TextStyle style() {
    TextStyle s;
    s.monospace = l_->mono_;
    s.bold = l_->bold_;
    return s;
  }

  Label* l_;
  std::vector<Span> lines_;
  std::vector<TextPtr> texts_;
  std::vector<RectanglePtr> sels_;
};

Label::Label(std::string text) : text_(std::move(text)) {}

std::unique_ptr<WidgetRenderer> Label::CreateRenderer() { return std::make_unique<LabelRenderer>(this); }

std::vector<std::string> Label::LinesFor(float width) const {
  ThemeScope scope(*this);
  float pad = themeSize("innerPadding");
  TextStyle st;
  st.monospace = mono_;
  st.bold = bold_;
  std::u32string cps = decodeUtf8(text_);
  std::vector<std::string> out;
  for (const Span& s : spans(cps, wrap_, width - 2 * pad, themeSize("text"), st))
    out.push_back(encodeUtf8(cps.substr(size_t(s.start), size_t(s.end - s.start))));
  return out;
}

float Label::MinHeightForWidth(float width) {
  ThemeScope scope(*this);
  return static_cast<LabelRenderer&>(Renderer()).heightFor(width);
}

void Label::SetText(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  selStart_ = selEnd_ = 0;
  Refresh();
}

void Label::SetWrapping(bool wrap) {
  if (wrap == wrap_) return;
  wrap_ = wrap;
  Refresh();
}

void Label::SetSelectable(bool on) {
  selectable_ = on;
  if (!on) selStart_ = selEnd_ = 0;
  Refresh();
}

void Label::SetMonospace(bool on) {
  if (on == mono_) return;
  mono_ = on;
  Refresh();
}

void Label::SetBold(bool on) {
  if (on == bold_) return;
  bold_ = on;
  Refresh();
}

void Label::SetColorName(const std::string& name) {
  if (name == colorName_) return;
  colorName_ = name;
  Refresh();
}

std::string Label::SelectedText() const {
  std::u32string cps = decodeUtf8(text_);
  int a = std::clamp(std::min(selStart_, selEnd_), 0, int(cps.size()));
  int b = std::clamp(std::max(selStart_, selEnd_), 0, int(cps.size()));
  return encodeUtf8(cps.substr(size_t(a), size_t(b - a)));
}

void Label::SelectAll() {
  if (!selectable_) return;
  selStart_ = 0;
  selEnd_ = int(decodeUtf8(text_).size());
  Refresh();
}

int Label::hitIndex(Point p) {
  ThemeScope scope(*this);
  return static_cast<LabelRenderer&>(Renderer()).hit(p);
}

void Label::MouseDown(const MouseEvent& ev) {
  if (!selectable_ || ev.button != MouseButton::Primary) return;
  int i = hitIndex(ev.position);
  if (!(ev.modifiers & ModShift)) selStart_ = i;
  selEnd_ = i;
  Refresh();
}

void Label::Dragged(const DragEvent& ev) {
  if (!selectable_) return;
  selEnd_ = hitIndex(ev.position);
  Refresh();
}

void Label::FocusLost() {}

void Label::TypedKey(const KeyEvent& ev) {
  if (!selectable_ || !(ev.modifiers & ModControl)) return;
  if (ev.key == Key::A) SelectAll();
  if (ev.key == Key::C && !SelectedText().empty()) setClipboardText(SelectedText());
}

LabelPtr newLabel(std::string text) { return std::make_shared<Label>(std::move(text)); }

}  // namespace tk

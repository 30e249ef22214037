#include "ui/widgets.h"

#include "base/text.h"
#include "toolkit/text.h"
#include "ui/theme.h"

namespace ui {

namespace {

constexpr tk::Rgba kTransparent{0, 0, 0, 0};
const std::string kEllipsis = "\u2026";

class ClipRenderer : public tk::WidgetRenderer {
 public:
  explicit ClipRenderer(ClipText* c) : c(c) {}
  void Layout(tk::Extent size) override {
    if (size.width != c->lastW) c->fit(size.width);
    const float lh = c->lineHeight();
    c->t->Move({0, (size.height - lh) * 0.5f});
    c->t->Resize({size.width, lh});
  }
  tk::Extent MinSize() override { return {8, c->lineHeight()}; }
  std::vector<tk::ObjectPtr> Objects() override { return {c->t}; }
  void Refresh() override {
    c->t->color = c->col;
    c->fit(c->Size().width);
    Layout(c->Size());
    c->t->Refresh();
  }

  ClipText* c;
};

class ThinBarRenderer : public tk::WidgetRenderer {
 public:
  explicit ThinBarRenderer(ThinBar* b) : b(b) {}
  void Layout(tk::Extent size) override {
    const float y = (size.height - b->h) * 0.5f;
    b->bg->Move({0, y});
    b->bg->Resize({size.width, b->h});
    b->fill->Move({0, y});
    b->fill->Resize({static_cast<float>(b->val) * size.width, b->h});
  }
  tk::Extent MinSize() override { return {20, b->h}; }
  std::vector<tk::ObjectPtr> Objects() override { return {b->bg, b->fill}; }
  void Refresh() override {
    Layout(b->Size());
    b->bg->Refresh();
    b->fill->Refresh();
  }

  ThinBar* b;
};

}  // namespace

// ---- clipText

ClipText::ClipText(std::string text_, tk::Rgba col_, float size_, bool bold, bool monospace)
    : text(std::move(text_)), col(col_), size(size_) {
  style.bold = bold;
  style.monospace = monospace;
  t = tk::newText(text, col);
  t->textSize = size;
  t->style = style;
}

ClipTextPtr newClip(std::string text, tk::Rgba col, float size, bool bold, bool monospace) {
  return std::make_shared<ClipText>(std::move(text), col, size, bold, monospace);
}

void ClipText::Set(const std::string& s) {
  if (s == text) return;
  text = s;
  fit(Size().width);
  t->Refresh();
}

void ClipText::SetColor(tk::Rgba c) {
  if (c == col) return;
  col = c;
  t->color = c;
  t->Refresh();
}

void ClipText::fit(float w) {
  lastW = w;
  if (w <= 0 || tk::measureText(text, size, style).width <= w) {
    t->text = text;
    return;
  }
  const std::u32string r = base::decodeUtf8(text);
  size_t lo = 0, hi = r.size();
  while (lo < hi) {
    const size_t mid = (lo + hi + 1) / 2;
    if (tk::measureText(base::encodeUtf8(r.substr(0, mid)) + kEllipsis, size, style).width <= w)
      lo = mid;
    else
      hi = mid - 1;
  }
  // The prefix is taken from the original bytes, so a cut never changes what stays.
  t->text = std::string(base::prefixRunes(text, lo)) + kEllipsis;
}

float ClipText::lineHeight() const { return tk::measureText("\u00c1g", size, style).height; }

std::unique_ptr<tk::WidgetRenderer> ClipText::CreateRenderer() { return std::make_unique<ClipRenderer>(this); }

// ---- rlabel

RLabel::RLabel(std::string text, std::string colorName, std::string sizeName, bool bold, bool monospace)
    : tk::RichText({tk::TextSegment{std::move(text), tk::RichTextStyle{std::move(colorName), std::move(sizeName),
                                                                        tk::TextStyle{bold, false, monospace}}}}) {
  Trunc = tk::Truncation::Ellipsis;
}

RLabelPtr newRL(std::string text, std::string colorName, std::string sizeName, bool bold, bool monospace) {
  return std::make_shared<RLabel>(std::move(text), std::move(colorName), std::move(sizeName), bold, monospace);
}

std::shared_ptr<RLabel> RLabel::noTrunc() {
  Trunc = tk::Truncation::Off;
  return std::static_pointer_cast<RLabel>(shared_from_this());
}

void RLabel::Set(const std::string& s) {
  if (seg().text == s) return;
  seg().text = s;
  Refresh();
}

void RLabel::SetColor(const std::string& colorName) {
  if (seg().style.colorName == colorName) return;
  seg().style.colorName = colorName;
  Refresh();
}

// ---- thinBar

ThinBar::ThinBar(float h_) : h(h_) {
  bg = tk::newRectangle(rgba(colLine));
  bg->cornerRadius = h / 2;
  fill = tk::newRectangle(rgba(colAccent));
  fill->cornerRadius = h / 2;
}

ThinBarPtr newThinBar(float h) { return std::make_shared<ThinBar>(h); }

void ThinBar::SetValue(double v) {
  if (v < 0) v = 0;
  if (v > 1) v = 1;
  if (v == val) return;
  val = v;
  Refresh();
}

void ThinBar::SetColor(tk::Rgba c) {
  if (fill->fillColor == c) return;
  fill->fillColor = c;
  fill->Refresh();
}

std::unique_ptr<tk::WidgetRenderer> ThinBar::CreateRenderer() { return std::make_unique<ThinBarRenderer>(this); }

// ---- chip

Chip::Chip(const std::string& label, tk::Rgba c, std::function<void()> tap) : onTap(std::move(tap)) {
  txt = monoText(label, c, 10, true);
  bg = tk::newRectangle({c.r, c.g, c.b, 0x1C});
  bg->cornerRadius = 3;
  bg->strokeWidth = 1;
  bg->strokeColor = {c.r, c.g, c.b, 0x66};
}

ChipPtr newChip(const std::string& label, tk::Rgba col, std::function<void()> onTap) {
  return std::make_shared<Chip>(label, col, std::move(onTap));
}

std::unique_ptr<tk::WidgetRenderer> Chip::CreateRenderer() {
  return tk::newSimpleRenderer(tk::newStack(bg, pad(tk::newCenter(txt), 1, 1, 5, 5)));
}

void Chip::Tapped(const tk::PointEvent&) {
  if (onTap) onTap();
}

// ---- sortHead

SortHead::SortHead(const std::string& label, std::function<void()> tap) : onTap(std::move(tap)) {
  txt = caption(label);
  arrow = caption("\u25B2");
  arrow->color = kTransparent;
}

SortHeadPtr newSortHead(const std::string& label, std::function<void()> onTap) {
  return std::make_shared<SortHead>(label, std::move(onTap));
}

void SortHead::setState(bool active, bool descending) {
  const tk::Rgba capCol = active ? rgba(colAccent) : rgba(colMuted);
  const tk::Rgba arrowCol = active ? rgba(colAccent) : kTransparent;
  const char* arrowText = active && descending ? "\u25BC" : "\u25B2";
  if (arrow->text == arrowText && txt->color == capCol && arrow->color == arrowCol) return;
  arrow->text = arrowText;
  txt->color = capCol;
  arrow->color = arrowCol;
  Refresh();
}

std::unique_ptr<tk::WidgetRenderer> SortHead::CreateRenderer() {
  return tk::newSimpleRenderer(tk::newHBoxSpacing(3, txt, arrow));
}

void SortHead::Tapped(const tk::PointEvent&) {
  if (onTap) onTap();
}

// ---- Building functions

tk::ContainerPtr pad(tk::ObjectPtr obj, float top, float bottom, float left, float right) {
  return tk::newCustomPadded(top, bottom, left, right, std::move(obj));
}

tk::ContainerPtr fixedSize(tk::ObjectPtr obj, tk::Extent size) { return tk::newGridWrap(size, std::move(obj)); }

tk::ContainerPtr panel(tk::ObjectPtr obj, float p) {
  auto bg = tk::newRectangle(rgba(colSurface));
  bg->cornerRadius = 6;
  bg->strokeColor = rgba(colLine);
  bg->strokeWidth = 1;
  return tk::newStack(bg, pad(std::move(obj), p, p, p + 2, p + 2));
}

tk::TextPtr monoText(const std::string& text, tk::Rgba col, float size, bool bold) {
  auto t = tk::newText(text, col);
  t->textSize = size;
  t->style.monospace = true;
  t->style.bold = bold;
  return t;
}

tk::TextPtr caption(const std::string& text) { return monoText(base::toUpperStr(text), rgba(colMuted), 10, true); }

bool showIf(const tk::ObjectPtr& obj, bool show) {
  if (show && !obj->Visible()) {
    obj->Show();
    return true;
  }
  if (!show && obj->Visible()) {
    obj->Hide();
    return true;
  }
  return false;
}

}  // namespace ui

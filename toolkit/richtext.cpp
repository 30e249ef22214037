// Rich text (one line of segments styled by theme names) and the ellipsis cut it shares with
// the select box and the menus.
#include <algorithm>

#include "toolkit/text.h"
#include "toolkit/theme.h"
#include "toolkit/widgets.h"

namespace tk {

std::string ellipsize(const std::string& text, float maxWidth, float size, TextStyle style) {
  if (measureText(text, size, style).width <= maxWidth) return text;
  std::u32string cps = decodeUtf8(text);
  // Binary search for the longest prefix that fits together with "…"; a longer prefix is
  // never narrower, so the search is exact.
  size_t lo = 0, hi = cps.size();
  while (lo < hi) {
    size_t mid = (lo + hi + 1) / 2;
    std::string cand = encodeUtf8(cps.substr(0, mid)) + "\u2026";
    if (measureText(cand, size, style).width <= maxWidth)
      lo = mid;
    else
      hi = mid - 1;
  }
  return encodeUtf8(cps.substr(0, lo)) + "\u2026";
}

namespace {

class RichTextRenderer : public WidgetRenderer {
 public:
  explicit RichTextRenderer(RichText* r) : r_(r) { sync(); }

  void Layout(Extent size) override {
    sync();
    float pad = themeSize("innerPadding");
    float asc = 0;
    for (size_t i = 0; i < texts_.size(); ++i) asc = std::max(asc, textAscent(texts_[i]->textSize, texts_[i]->style));
    float x = pad;
    float room = size.width - 2 * pad;
    bool cut = false;
    for (size_t i = 0; i < texts_.size(); ++i) {
      TextPtr& t = texts_[i];
      const std::string& full = r_->Segments[i].text;
      if (cut) {
        t->text.clear();
      } else {
        float w = measureText(full, t->textSize, t->style).width;
        if (r_->Trunc == Truncation::Ellipsis && x + w > pad + room && size.width > 0) {
          t->text = ellipsize(full, std::max(0.0f, pad + room - x), t->textSize, t->style);
          cut = true;
        } else {
          t->text = full;
        }
      }
      Extent ts = measureText(t->text, t->textSize, t->style);
      t->Move({x, pad + asc - textAscent(t->textSize, t->style)});
      t->Resize(ts);
      x += ts.width;
    }
  }

  Extent MinSize() override {
    sync();
    float pad = themeSize("innerPadding");
    float w = 0, h = 0;
    for (size_t i = 0; i < texts_.size(); ++i) {
      Extent ts = measureText(r_->Segments[i].text, texts_[i]->textSize, texts_[i]->style);
      w += ts.width;
      h = std::max(h, lineHeight(texts_[i]->textSize, texts_[i]->style));
    }
    if (texts_.empty()) h = lineHeight(themeSize("text"), TextStyle{});
    if (r_->Trunc == Truncation::Ellipsis && !texts_.empty())
      w = std::min(w, measureText("\u2026", texts_[0]->textSize, texts_[0]->style).width);
    return {w + 2 * pad, h + 2 * pad};
  }

  // Colours are resolved here, when the objects are drawn, through the widget's theme.
  std::vector<ObjectPtr> Objects() override {
    ThemePtr th = themeFor(*r_);
    std::vector<ObjectPtr> out;
    for (size_t i = 0; i < texts_.size() && i < r_->Segments.size(); ++i) {
      texts_[i]->color = th->Color(r_->Segments[i].style.colorName, currentVariant());
      out.push_back(texts_[i]);
    }
    return out;
  }

  void Refresh() override {
    Layout(r_->Size());
    for (auto& t : texts_) t->Refresh();
  }

 private:
  // One text object per segment, with the segment's size and style from the theme in force.
  void sync() {
    while (texts_.size() < r_->Segments.size()) texts_.push_back(newText("", Rgba{}));
    texts_.resize(r_->Segments.size());
    for (size_t i = 0; i < texts_.size(); ++i) {
      const TextSegment& s = r_->Segments[i];
      texts_[i]->textSize = themeSize(s.style.sizeName);
      texts_[i]->style = s.style.textStyle;
      texts_[i]->color = themeColor(s.style.colorName);
    }
  }

  RichText* r_;
  std::vector<TextPtr> texts_;
};

}  // namespace

RichText::RichText(std::vector<TextSegment> segments) : Segments(std::move(segments)) {}

std::unique_ptr<WidgetRenderer> RichText::CreateRenderer() { return std::make_unique<RichTextRenderer>(this); }

RichTextPtr newRichText(std::vector<TextSegment> segments) { return std::make_shared<RichText>(std::move(segments)); }

RichTextPtr newRichTextOne(std::string text, std::string colorName, std::string sizeName, bool bold,
                           bool monospace) {
  TextSegment s;
  s.text = std::move(text);
  s.style.colorName = std::move(colorName);
  s.style.sizeName = std::move(sizeName);
  s.style.textStyle.bold = bold;
  s.style.textStyle.monospace = monospace;
  return newRichText({std::move(s)});
}

}  // namespace tk

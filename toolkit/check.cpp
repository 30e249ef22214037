// The check box: a rounded box (filled with "primary" and a check mark when checked) and its
// label. The change handler runs only when the state really changes.
#include <algorithm>
#include <cstdio>
#include <map>

#include "toolkit/text.h"
#include "toolkit/theme.h"
#include "toolkit/widgets.h"

namespace tk {

namespace {

constexpr Rgba kClear{0, 0, 0, 0};

// The check mark as a line icon in the given colour (one resource per colour).
Resource checkMark(Rgba c) {
  static std::map<uint32_t, Resource> cache;
  uint32_t key = uint32_t(c.r) << 24 | uint32_t(c.g) << 16 | uint32_t(c.b) << 8 | c.a;
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  char col[16];
  std::snprintf(col, sizeof col, "#%02x%02x%02x", c.r, c.g, c.b);
  std::string svg = std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" width=\"48\" height=\"48\">") +
                    "<path d=\"M5 12.5l4.5 4.5L19 7.5\" fill=\"none\" stroke=\"" + col +
                    "\" stroke-width=\"3\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/></svg>";
  Resource r = newStaticResource(std::string("check-") + (col + 1) + ".svg", svg);
  cache[key] = r;
  return r;
}

}  // namespace

class CheckRenderer : public WidgetRenderer {
 public:
  explicit CheckRenderer(Check* c) : c_(c) {
    halo_ = newRectangle(kClear);
    box_ = newRectangle(kClear);
    mark_ = newImageFromResource(checkMark({255, 255, 255, 255}));
    mark_->fillMode = ImageFill::Contain;
    label_ = newText(c->label_, kClear);
    apply();
  }

  void Layout(Extent size) override {
    float pad = themeSize("innerPadding");
    float side = boxSide();
    float y = (size.height - side) / 2;
    box_->Move({pad, y});
    box_->Resize({side, side});
    box_->cornerRadius = std::min(themeSize("inputRadius"), side / 3);
    halo_->Move({pad - 3, y - 3});
    halo_->Resize({side + 6, side + 6});
    halo_->cornerRadius = box_->cornerRadius + 2;
    mark_->Move({pad + 2, y + 2});
    mark_->Resize({std::max(0.0f, side - 4), std::max(0.0f, side - 4)});
    Extent ts = measureText(c_->label_, label_->textSize, label_->style);
    label_->Move({pad + side + pad, (size.height - ts.height) / 2});
    label_->Resize({std::max(0.0f, size.width - (2 * pad + side)), ts.height});
  }

  Extent MinSize() override {
    apply();
    float pad = themeSize("innerPadding");
    Extent ts = measureText(c_->label_, label_->textSize, label_->style);
    float side = boxSide();
    float w = pad + side + (c_->label_.empty() ? pad : pad + ts.width + pad);
    return {w, std::max(ts.height, side) + 2 * pad};
  }

  std::vector<ObjectPtr> Objects() override {
    std::vector<ObjectPtr> out{halo_, box_};
    if (c_->checked_) out.push_back(mark_);
    out.push_back(label_);
    return out;
  }

  void Refresh() override {
    apply();
    Layout(c_->Size());
    for (auto& o : Objects()) o->Refresh();
  }

 private:
  float boxSide() { return std::max(12.0f, themeSize("iconInline") - 2); }

  void apply() {
    bool dis = c_->disabled_;
    halo_->fillColor = dis ? kClear : c_->focused_ ? themeColor("focus") : c_->hovered_ ? themeColor("hover") : kClear;
    if (c_->checked_) {
      box_->fillColor = themeColor(dis ? "disabled" : "primary");
      box_->strokeColor = box_->fillColor;
    } else {
      box_->fillColor = themeColor("inputBackground");
      box_->strokeColor = themeColor(dis ? "disabled" : "inputBorder");
    }
    box_->strokeWidth = std::max(1.0f, themeSize("inputBorder")) + 0.5f;
    mark_->resource = checkMark(themeColor(dis ? "disabledButton" : "foregroundOnPrimary"));
    label_->text = c_->label_;
    label_->color = themeColor(dis ? "disabled" : "foreground");
    label_->textSize = themeSize("text");
  }

  Check* c_;
  RectanglePtr halo_, box_;
  ImagePtr mark_;
  TextPtr label_;
};

Check::Check(std::string label, std::function<void(bool)> onChanged)
    : OnChanged(std::move(onChanged)), label_(std::move(label)) {}

std::unique_ptr<WidgetRenderer> Check::CreateRenderer() { return std::make_unique<CheckRenderer>(this); }

void Check::SetChecked(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  Refresh();
  if (OnChanged) OnChanged(checked_);
}

void Check::SetText(const std::string& label) {
  if (label == label_) return;
  label_ = label;
  Refresh();
}

void Check::Disable() {
  if (disabled_) return;
  disabled_ = true;
  Refresh();
}

void Check::Enable() {
  if (!disabled_) return;
  disabled_ = false;
  Refresh();
}

void Check::Tapped(const PointEvent&) {
  if (disabled_) return;
  SetChecked(!checked_);
}

void Check::MouseIn(const PointEvent&) {
  hovered_ = true;
  Refresh();
}

void Check::MouseOut() {
  hovered_ = false;
  Refresh();
}

void Check::FocusGained() {
  if (hovered_) return;  // focus from a click is not shown
  focused_ = true;
  Refresh();
}

void Check::FocusLost() {
  if (!focused_) return;
  focused_ = false;
  Refresh();
}

void Check::TypedRune(char32_t r) {
  if (r == U' ') Tapped(PointEvent{});
}

CheckPtr newCheck(std::string label, std::function<void(bool)> onChanged) {
  return std::make_shared<Check>(std::move(label), std::move(onChanged));
}

}  // namespace tk

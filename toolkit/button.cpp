// The button: text and/or icon on a rounded background whose colour follows the importance
// and the pointer and focus state.
#include <algorithm>

#include "toolkit/text.h"
#include "toolkit/theme.h"
#include "toolkit/widgets.h"

namespace tk {

namespace {
constexpr Rgba kClear{0, 0, 0, 0};
TextStyle buttonStyle() {
  TextStyle s;
  s.bold = true;
  return s;
}
}  // namespace

class ButtonRenderer : public WidgetRenderer {
 public:
  explicit ButtonRenderer(Button* b) : b_(b) {
    bg_ = newRectangle(kClear);
    tint_ = newRectangle(kClear);
    label_ = newText(b->text_, kClear);
    icon_ = newImageFromResource(b->icon_);
    icon_->fillMode = ImageFill::Contain;
    apply();
  }

  void Layout(Extent size) override {
    float radius = themeSize("inputRadius");
    for (auto& r : {bg_, tint_}) {
      r->Move({0, 0});
      r->Resize(size);
      r->cornerRadius = radius;
    }
    float pad = themeSize("innerPadding");
    bool hasIcon = b_->icon_ != nullptr;
    bool hasText = !b_->text_.empty();
    // The icon keeps its theme size but shrinks to fit small cells (one DIU margin).
    float side = hasIcon ? std::max(0.0f, std::min({themeSize("iconInline"), size.width - 2, size.height - 2})) : 0;
    Extent ts = hasText ? measureText(b_->text_, label_->textSize, label_->style) : Extent{};
    float gap = hasIcon && hasText ? pad : 0;
    float total = side + gap + ts.width;
    float x = std::max(hasText ? pad : 0.0f, (size.width - total) / 2);
    if (!hasText) x = (size.width - side) / 2;
    icon_->Move({x, (size.height - side) / 2});
    icon_->Resize({side, side});
    label_->Move({x + side + gap, (size.height - ts.height) / 2});
    label_->Resize({std::max(0.0f, std::min(ts.width, size.width - (x + side + gap))), ts.height});
  }

  Extent MinSize() override {
    apply();
    float pad = themeSize("innerPadding");
    bool hasIcon = b_->icon_ != nullptr;
    bool hasText = !b_->text_.empty();
    float icon = hasIcon ? themeSize("iconInline") : 0;
    if (!hasText) return {icon + 2 * pad, icon + 2 * pad};
    Extent ts = measureText(b_->text_, label_->textSize, label_->style);
    float h = std::max(ts.height, icon) + 2 * pad;
    float w = ts.width + (hasIcon ? icon + pad : 0) + 4 * pad;
    return {w, h};
  }

  std::vector<ObjectPtr> Objects() override {
    std::vector<ObjectPtr> out{bg_, tint_};
    if (b_->icon_) out.push_back(icon_);
    if (!b_->text_.empty()) out.push_back(label_);
    return out;
  }

  void Refresh() override {
    apply();
    Layout(b_->Size());
    for (auto& o : Objects()) o->Refresh();
  }

 private:
  // Colours and contents from the widget state, through the theme in force.
  void apply() {
    bool dis = b_->disabled_;
    bool lit = !dis && (b_->hovered_ || b_->focused_);
    Rgba bg = kClear;
    Rgba fg = themeColor(dis ? "disabled" : "foreground");
    switch (b_->importance_) {
      case Importance::Low:
        bg = lit ? themeColor("button") : kClear;
        break;
      case Importance::Medium:
        bg = themeColor(dis ? "disabledButton" : "button");
        break;
      case Importance::High:
        bg = themeColor(dis ? "disabledButton" : "primary");
        if (!dis) fg = themeColor("foregroundOnPrimary");
        break;
      case Importance::Danger:
        bg = themeColor(dis ? "disabledButton" : "error");
        if (!dis) fg = themeColor("foregroundOnError");
        break;
    }
    Rgba tint = kClear;
    if (!dis) {
      if (b_->pressed_)
        tint = themeColor("pressed");
      else if (b_->focused_)
        tint = themeColor("focus");
      else if (b_->hovered_)
        tint = themeColor("hover");
    }
    bg_->fillColor = bg;
    tint_->fillColor = tint;
    label_->text = b_->text_;
    label_->color = fg;
    label_->textSize = themeSize("text");
    label_->style = buttonStyle();
    icon_->resource = b_->icon_;
  }

  Button* b_;
  RectanglePtr bg_, tint_;
  TextPtr label_;
  ImagePtr icon_;
};

Button::Button(std::string text, Resource icon, std::function<void()> onTapped)
    : OnTapped(std::move(onTapped)), text_(std::move(text)), icon_(std::move(icon)) {}

std::unique_ptr<WidgetRenderer> Button::CreateRenderer() { return std::make_unique<ButtonRenderer>(this); }

void Button::SetText(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  Refresh();
}

void Button::SetIcon(Resource icon) {
  if (icon == icon_) return;
  icon_ = std::move(icon);
  Refresh();
}

void Button::SetImportance(Importance imp) {
  if (imp == importance_) return;
  importance_ = imp;
  Refresh();
}

void Button::Disable() {
  if (disabled_) return;
  disabled_ = true;
  pressed_ = false;
  Refresh();
}

void Button::Enable() {
  if (!disabled_) return;
  disabled_ = false;
  Refresh();
}

void Button::Tapped(const PointEvent&) {
  if (disabled_) return;
  if (OnTapped) OnTapped();
}

void Button::MouseIn(const PointEvent&) {
  hovered_ = true;
  Refresh();
}

void Button::MouseOut() {
  hovered_ = false;
  pressed_ = false;
  Refresh();
}

void Button::MouseDown(const MouseEvent& ev) {
  if (disabled_ || ev.button != MouseButton::Primary) return;
  pressed_ = true;
  Refresh();
}

void Button::MouseUp(const MouseEvent&) {
  if (!pressed_) return;
  pressed_ = false;
  Refresh();
}

void Button::FocusGained() {
  // A click focuses the button too; its focus colour is shown only for keyboard focus, so
  // a clicked button does not stay tinted.
  if (hovered_) return;
  focused_ = true;
  Refresh();
}

void Button::FocusLost() {
  if (!focused_) return;
  focused_ = false;
  Refresh();
}

void Button::TypedKey(const KeyEvent& ev) {
  if (ev.key == Key::Space || ev.key == Key::Enter || ev.key == Key::KeypadEnter) Tapped(PointEvent{});
}

bool Button::UsesKey(const KeyEvent& ev) {
  return ev.key == Key::Space || ev.key == Key::Enter || ev.key == Key::KeypadEnter;
}

ButtonPtr newButton(std::string text, std::function<void()> onTapped) {
  return std::make_shared<Button>(std::move(text), nullptr, std::move(onTapped));
}

ButtonPtr newButtonWithIcon(std::string text, Resource icon, std::function<void()> onTapped) {
  return std::make_shared<Button>(std::move(text), std::move(icon), std::move(onTapped));
}

}  // namespace tk

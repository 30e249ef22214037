// The select box and its pop-up list. The pop-up lies on the window's overlay stack: a
// transparent backdrop that closes it when tapped, and the option rows under the box (above
// it when there is no room below).
#include <algorithm>

#include "toolkit/layout.h"
#include "toolkit/widget_util.h"
#include "toolkit/scroll.h"
#include "toolkit/text.h"
#include "toolkit/theme.h"
#include "toolkit/widgets.h"

namespace tk {

namespace {

constexpr Rgba kClear{0, 0, 0, 0};

// One option row of the pop-up.
class MenuItem : public BaseWidget, public Tappable, public Hoverable, public Cursorable {
 public:
  MenuItem(std::string text, bool current, std::function<void()> onTap)
      : text_(std::move(text)), current_(current), onTap_(std::move(onTap)) {}
  std::unique_ptr<WidgetRenderer> CreateRenderer() override;
  void Tapped(const PointEvent&) override {
    if (onTap_) onTap_();
  }
  void MouseIn(const PointEvent&) override {
    hovered_ = true;
    Refresh();
  }
  void MouseMoved(const PointEvent&) override {}
  void MouseOut() override {
    hovered_ = false;
    Refresh();
  }
  CursorShape Cursor() override { return CursorShape::Pointer; }

  std::string text_;
  bool current_;
  bool hovered_ = false;
  std::function<void()> onTap_;
};

class MenuItemRenderer : public WidgetRenderer {
 public:
  explicit MenuItemRenderer(MenuItem* m) : m_(m), bg_(newRectangle(kClear)), t_(newText(m->text_, kClear)) {
    apply();
  }
  void Layout(Extent size) override {
    apply();
    float pad = themeSize("innerPadding");
    bg_->Move({0, 0});
    bg_->Resize(size);
    float lh = lineHeight(t_->textSize, t_->style);
    t_->text = ellipsize(m_->text_, size.width - 2 * pad, t_->textSize, t_->style);
    t_->Move({pad, (size.height - lh) / 2});
    t_->Resize({std::max(0.0f, size.width - 2 * pad), lh});
  }
  Extent MinSize() override {
    apply();
    float pad = themeSize("innerPadding");
    Extent ts = measureText(m_->text_, t_->textSize, t_->style);
    return {ts.width + 2 * pad, ts.height + 2 * pad};
  }
  std::vector<ObjectPtr> Objects() override { return {bg_, t_}; }
  void Refresh() override {
    Layout(m_->Size());
    bg_->Refresh();
    t_->Refresh();
  }

 private:
  void apply() {
    bg_->fillColor = m_->hovered_ ? themeColor("hover") : m_->current_ ? themeColor("selection") : kClear;
    bg_->cornerRadius = themeSize("selectionRadius");
    t_->color = themeColor("foreground");
    t_->textSize = themeSize("text");
  }
  MenuItem* m_;
  RectanglePtr bg_;
  TextPtr t_;
};

std::unique_ptr<WidgetRenderer> MenuItem::CreateRenderer() { return std::make_unique<MenuItemRenderer>(this); }

// Places the backdrop over the whole window and the list at the select box.
class PopupLayout : public Layouter {
 public:
  explicit PopupLayout(std::weak_ptr<CanvasObject> anchor) : anchor_(std::move(anchor)) {}
  void Layout(const std::vector<ObjectPtr>& objs, Extent size) override {
    if (objs.size() < 2) return;
    objs[0]->Move({0, 0});
    objs[0]->Resize(size);
    auto anchor = anchor_.lock();
    if (!anchor) return;
    Point at = internal::absolutePosition(anchor.get());
    Extent as = anchor->Size();
    Extent want = objs[1]->MinSize();
    float w = std::min(std::max(as.width, want.width), size.width);
    float below = size.height - (at.y + as.height) - 4;
    float above = at.y - 4;
    float h = want.height;
    float y;
    if (h <= below || below >= above) {
      h = std::min(h, std::max(0.0f, below));
      y = at.y + as.height;
    } else {
      h = std::min(h, std::max(0.0f, above));
      y = at.y - h;
    }
    float x = std::clamp(at.x, 0.0f, std::max(0.0f, size.width - w));
    objs[1]->Move({x, y});
    objs[1]->Resize({w, h});
  }
  Extent MinSize(const std::vector<ObjectPtr>&) override { return {}; }

 private:
  std::weak_ptr<CanvasObject> anchor_;
};

// The framed list panel of the pop-up.
class PanelLayout : public Layouter {
 public:
  void Layout(const std::vector<ObjectPtr>& objs, Extent size) override {
    // shadow, background, scroll
    objs[0]->Move({1, 2});
    objs[0]->Resize({size.width, size.height});
    objs[1]->Move({0, 0});
    objs[1]->Resize(size);
    objs[2]->Move({0, 2});
    objs[2]->Resize({size.width, std::max(0.0f, size.height - 4)});
  }
  Extent MinSize(const std::vector<ObjectPtr>& objs) override {
    auto scroll = std::static_pointer_cast<VScroll>(objs[2]);
    Extent m = scroll->Content()->MinSize();
    return {m.width, m.height + 4};
  }
};

}  // namespace

class SelectRenderer : public WidgetRenderer {
 public:
  explicit SelectRenderer(Select* s) : s_(s) {
    bg_ = newRectangle(kClear);
    tint_ = newRectangle(kClear);
    t_ = newText("", kClear);
    arrow_ = newText("\u25BC", kClear);
    apply();
  }
  void Layout(Extent size) override {
    apply();
    float pad = themeSize("innerPadding");
    for (auto& r : {bg_, tint_}) {
      r->Move({0, 0});
      r->Resize(size);
    }
    Extent as = measureText(arrow_->text, arrow_->textSize, arrow_->style);
    arrow_->Move({size.width - pad - as.width, (size.height - as.height) / 2});
    arrow_->Resize(as);
    float room = std::max(0.0f, size.width - 3 * pad - as.width);
    t_->text = ellipsize(shown(), room, t_->textSize, t_->style);
    float lh = lineHeight(t_->textSize, t_->style);
    t_->Move({pad, (size.height - lh) / 2});
    t_->Resize({room, lh});
  }
  Extent MinSize() override {
    apply();
    float pad = themeSize("innerPadding");
    float w = 0;
    for (const auto& o : s_->options_) w = std::max(w, measureText(o, t_->textSize, t_->style).width);
    w = std::max(w, measureText(shown(), t_->textSize, t_->style).width);
    Extent as = measureText(arrow_->text, arrow_->textSize, arrow_->style);
    float lh = lineHeight(t_->textSize, t_->style);
    return {w + as.width + 3 * pad, lh + 2 * pad};
  }
  std::vector<ObjectPtr> Objects() override { return {bg_, tint_, t_, arrow_}; }
  void Refresh() override {
    Layout(s_->Size());
    for (auto& o : Objects()) o->Refresh();
  }

 private:
  std::string shown() { return s_->selected_.empty() ? s_->placeholder_ : s_->selected_; }
  void apply() {
    bool dis = s_->disabled_;
    bg_->fillColor = themeColor(dis ? "disabledButton" : "inputBackground");
    bg_->strokeColor = themeColor(s_->focused_ || s_->popup_ ? "primary" : "inputBorder");
    bg_->strokeWidth = std::max(1.0f, themeSize("inputBorder"));
    bg_->cornerRadius = themeSize("inputRadius");
    tint_->fillColor = !dis && s_->hovered_ ? themeColor("hover") : kClear;
    tint_->cornerRadius = bg_->cornerRadius;
    t_->color = themeColor(dis ? "disabled" : s_->selected_.empty() ? "placeholder" : "foreground");
    t_->textSize = themeSize("text");
    arrow_->color = themeColor(dis ? "disabled" : "foreground");
    arrow_->textSize = themeSize("text") * 0.7f;
  }
  Select* s_;
  RectanglePtr bg_, tint_;
  TextPtr t_, arrow_;
};

Select::Select(std::vector<std::string> options, std::function<void(const std::string&)> onChanged)
    : OnChanged(std::move(onChanged)), options_(std::move(options)) {}

Select::~Select() {
  if (auto win = popupWin_.lock(); popup_ && win) win->Overlays().Remove(popup_);
}

std::unique_ptr<WidgetRenderer> Select::CreateRenderer() { return std::make_unique<SelectRenderer>(this); }

void Select::SetOptions(std::vector<std::string> options) {
  options_ = std::move(options);
  Refresh();
}

int Select::SelectedIndex() const {
  for (size_t i = 0; i < options_.size(); ++i)
    if (options_[i] == selected_) return int(i);
  return -1;
}

void Select::choose(int index) {
  if (index < 0 || index >= int(options_.size())) return;
  std::string opt = options_[size_t(index)];
  if (opt != selected_) {
    selected_ = opt;
    Refresh();
  }
  // Every selection reports, also that of the option already shown.
  if (OnChanged) OnChanged(opt);
}

void Select::SetSelected(const std::string& option) {
  for (size_t i = 0; i < options_.size(); ++i)
    if (options_[i] == option) return choose(int(i));
}

void Select::SetSelectedIndex(int index) { choose(index); }

void Select::ClearSelected() {
  if (selected_.empty()) return;
  selected_.clear();
  Refresh();
}

void Select::SetPlaceHolder(const std::string& text) {
  if (text == placeholder_) return;
  placeholder_ = text;
  Refresh();
}

void Select::Disable() {
  if (disabled_) return;
  disabled_ = true;
  HidePopUp();
  Refresh();
}

void Select::Enable() {
  if (!disabled_) return;
  disabled_ = false;
  Refresh();
}

void Select::ShowPopUp() {
  if (popup_ && popupWin_.expired()) popup_.reset();  // its window is gone
  if (popup_ || disabled_ || options_.empty()) return;
  Window* win = nullptr;
  internal::absolutePosition(this, &win);
  if (!win) return;
  auto self = std::static_pointer_cast<Select>(shared_from_this());
  std::weak_ptr<Select> weak = self;
  std::vector<ObjectPtr> rows;
  for (size_t i = 0; i < options_.size(); ++i) {
    rows.push_back(std::make_shared<MenuItem>(options_[i], options_[i] == selected_, [weak, i] {
      if (auto s = weak.lock()) {
        s->HidePopUp();
        s->choose(int(i));
      }
    }));
  }
  auto list = newContainer(newVBoxLayoutSpacing(0), rows);
  auto scroll = newVScroll(list);
  auto shadow = newRectangle(themeFor(*this)->Color("shadow", currentVariant()));
  shadow->cornerRadius = themeFor(*this)->Size("inputRadius");
  auto bg = newRectangle(themeFor(*this)->Color("menuBackground", currentVariant()));
  bg->strokeColor = themeFor(*this)->Color("inputBorder", currentVariant());
  bg->strokeWidth = 1;
  bg->cornerRadius = shadow->cornerRadius;
  auto panel = newContainer(std::make_shared<PanelLayout>(), {shadow, bg, scroll});
  auto backdrop = std::make_shared<internal::Backdrop>([weak] {
    if (auto s = weak.lock()) s->HidePopUp();
  });
  auto root = newContainer(std::make_shared<PopupLayout>(weak), {backdrop, panel});
  if (ThemeOverride()) root->SetThemeOverride(ThemeOverride());
  popup_ = root;
  popupWin_ = win->Link();
  win->Overlays().Add(root);
  root->Resize(win->Size());
  // Keep the chosen option in view.
  int idx = SelectedIndex();
  if (idx > 0) scroll->ScrollTo(rows[size_t(idx)]->Position().y);
  Refresh();
}

void Select::HidePopUp() {
  if (!popup_) return;
  if (auto win = popupWin_.lock()) win->Overlays().Remove(popup_);
  popup_.reset();
  popupWin_.reset();
  Refresh();
}

void Select::Tapped(const PointEvent&) {
  if (disabled_) return;
  if (popup_)
    HidePopUp();
  else
    ShowPopUp();
}

void Select::MouseIn(const PointEvent&) {
  hovered_ = true;
  Refresh();
}

void Select::MouseOut() {
  hovered_ = false;
  Refresh();
}

void Select::FocusGained() {
  if (hovered_) return;  // focus from a click is not shown (the open pop-up is)
  focused_ = true;
  Refresh();
}

void Select::FocusLost() {
  if (!focused_) return;
  focused_ = false;
  Refresh();
}

void Select::TypedRune(char32_t r) {
  if (r == U' ') ShowPopUp();
}

bool Select::UsesKey(const KeyEvent& ev) {
  if (disabled_) return false;
  return ev.key == Key::Enter || ev.key == Key::KeypadEnter || (ev.key == Key::Escape && PopUpShown());
}

void Select::TypedKey(const KeyEvent& ev) {
  if (disabled_) return;
  switch (ev.key) {
    case Key::Enter:
    case Key::KeypadEnter:
      ShowPopUp();
      break;
    case Key::Escape:
      HidePopUp();
      break;
    case Key::Up:
      if (SelectedIndex() > 0) choose(SelectedIndex() - 1);
      break;
    case Key::Down:
      if (SelectedIndex() + 1 < int(options_.size())) choose(SelectedIndex() + 1);
      break;
    default:
      break;
  }
}

SelectPtr newSelect(std::vector<std::string> options, std::function<void(const std::string&)> onChanged) {
  return std::make_shared<Select>(std::move(options), std::move(onChanged));
}

}  // namespace tk

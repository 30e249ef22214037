// Dialogs over a window: a dimmed backdrop that takes every input, and a framed panel with
// the title, the content and the buttons, centred in the window.
#include "toolkit/dialogs.h"

#include <algorithm>
#include <cmath>

#include "toolkit/app.h"
#include "toolkit/layout.h"
#include "toolkit/widget_util.h"
#include "toolkit/theme.h"

namespace tk {

// Backdrop over the whole window, panel centred at the wanted size (never below its
// minimum, never beyond the window less a margin).
class DialogLayout : public Layouter {
 public:
  explicit DialogLayout(Dialog* d) : d_(d) {}
  void Layout(const std::vector<ObjectPtr>& objs, Extent size) override {
    objs[0]->Move({0, 0});
    objs[0]->Resize(size);
    const ObjectPtr& panel = objs[1];
    float margin = 16;
    auto fit = [&](Extent min) {
      Extent s{std::max(d_->wanted_.width, min.width), std::max(d_->wanted_.height, min.height)};
      s.width = std::min(s.width, std::max(0.0f, size.width - 2 * margin));
      s.height = std::min(s.height, std::max(0.0f, size.height - 2 * margin));
      return s;
    };
    Extent s = fit(panel->MinSize());
    panel->Resize(s);
    // Wrapping text asks for more height once it knows its width.
    Extent s2 = fit(panel->MinSize());
    if (s2 != s) panel->Resize(s = s2);
    panel->Move({std::floor((size.width - s.width) / 2), std::floor((size.height - s.height) / 2)});
  }
  Extent MinSize(const std::vector<ObjectPtr>& objs) override { return objs[1]->MinSize(); }

 private:
  Dialog* d_;
};

// The object a dialog puts on the overlay stack: the backdrop and the panel, and the
// dialog's keys while it is the topmost overlay.
class DialogRoot : public Container, public KeyHandler {
 public:
  DialogRoot(Dialog* d, std::vector<ObjectPtr> objects)
      : Container(std::make_shared<DialogLayout>(d), std::move(objects)), d_(d) {}
  bool KeyPressed(const KeyEvent& ev) override { return d_ && d_->keyPressed(ev); }

 private:
  friend class Dialog;
  Dialog* d_;  // cleared when the dialog ends
};

Dialog::Dialog(std::string title, ObjectPtr content, Window* parent)
    : parent_(parent ? parent->Link() : std::weak_ptr<Window>()), title_(std::move(title)), content_(std::move(content)) {
  ThemePtr th = appTheme();
  auto dim = std::make_shared<internal::Backdrop>(nullptr);
  dim->rect = newRectangle(th->Color("shadow", currentVariant()));
  auto bg = newRectangle(th->Color("overlayBackground", currentVariant()));
  bg->strokeColor = th->Color("inputBorder", currentVariant());
  bg->strokeWidth = 1;
  bg->cornerRadius = 6;
  titleObj_ = newRichTextOne(title_, "foreground", "subHeadingText", true, false);
  buttonRow_ = newContainer(newHBoxLayout(), {newSpacer()});
  float pad = th->Size("innerPadding");
  body_ = newBorder(titleObj_, buttonRow_, nullptr, nullptr, content_ ? content_ : newSpacer());
  auto panel = newStack(bg, newCustomPadded(pad, pad * 1.5f, pad * 1.5f, pad * 1.5f, body_));
  rootKeys_ = std::make_shared<DialogRoot>(this, std::vector<ObjectPtr>{dim, panel});
  root_ = rootKeys_;
}

Dialog::~Dialog() {
  rootKeys_->d_ = nullptr;
  if (Window* win = parent(); shown_ && win) win->Overlays().Remove(root_);
}

bool Dialog::keyPressed(const KeyEvent& ev) {
  if (!shown_) return false;
  switch (ev.key) {
    case Key::Escape: {
      auto self = weak_from_this().lock();  // dismissing may release the dialog
      dismiss();
      return true;
    }
    case Key::Enter:
    case Key::KeypadEnter:
      if (!default_ || default_->Disabled()) return false;
      default_->Tapped(PointEvent{});
      return true;
    default:
      return false;
  }
}

void Dialog::setButtons(std::vector<ButtonPtr> buttons) {
  buttonRow_->RemoveAll();
  buttonRow_->Add(newSpacer());
  for (auto& b : buttons) buttonRow_->Add(b);
  buttonRow_->Add(newSpacer());
}

void Dialog::setContent(ObjectPtr content) {
  content_ = std::move(content);
  body_->RemoveAll();
  body_->SetLayout(newBorderLayout(titleObj_, buttonRow_, nullptr, nullptr));
  body_->Add(titleObj_);
  body_->Add(buttonRow_);
  body_->Add(content_);
}

void Dialog::Show() {
  Window* win = parent();
  if (shown_ || !win) return;
  shown_ = true;
  keepAlive_ = weak_from_this().lock();
  win->Unfocus();
  win->Overlays().Add(root_);
  root_->Resize(win->Size());
  root_->Refresh();
  onShown();
}

void Dialog::Hide() {
  if (!shown_) return;
  shown_ = false;
  if (Window* win = parent()) {
    win->Unfocus();
    win->Overlays().Remove(root_);
  }
  invalidate(nullptr);
  // Released after the current event, never while the dialog runs its own code.
  if (keepAlive_) {
    auto keep = std::make_shared<std::shared_ptr<Dialog>>(std::move(keepAlive_));
    runOnUIThread([keep] { keep->reset(); });
  }
  if (onClosed_) {
    auto fn = onClosed_;
    fn();
  }
}

void Dialog::Resize(Extent size) {
  wanted_ = size;
  if (Window* win = parent(); shown_ && win) root_->Resize(win->Size());
}

CustomDialog::CustomDialog(std::string title, std::string dismiss, ObjectPtr content, Window* parent)
    : Dialog(std::move(title), std::move(content), parent) {
  dismiss_ = newButton(std::move(dismiss), [this] { Hide(); });
  setButtons({dismiss_});
}

std::shared_ptr<CustomDialog> newCustomDialog(std::string title, std::string dismiss, ObjectPtr content,
                                              Window* parent) {
  return std::make_shared<CustomDialog>(std::move(title), std::move(dismiss), std::move(content), parent);
}

namespace {

class ConfirmDialog : public Dialog {
 public:
  ConfirmDialog(std::string title, ObjectPtr content, std::string confirm, std::function<void(bool)> cb,
                Window* parent)
      : Dialog(std::move(title), std::move(content), parent), cb_(std::move(cb)) {
    auto no = newButton("Abbrechen", [this] { answer(false); });
    auto yes = newButton(std::move(confirm), [this] { answer(true); });
    yes->SetImportance(Importance::High);
    setButtons({no, yes});
    SetDefaultButton(yes);
  }

 private:
  void dismiss() override { answer(false); }
  void answer(bool yes) {
    auto cb = cb_;
    Hide();
    if (cb) cb(yes);
  }
  std::function<void(bool)> cb_;
};

LabelPtr messageLabel(const std::string& text) {
  auto l = newLabel(text);
  l->SetWrapping(true);
  return l;
}

}  // namespace

std::shared_ptr<CustomDialog> showInformation(std::string title, std::string message, Window* parent) {
  auto d = newCustomDialog(std::move(title), "OK", messageLabel(message), parent);
  d->SetDefaultButton(d->DismissButton());
  d->Resize({400, 0});
  d->Show();
  return d;
}

std::shared_ptr<CustomDialog> showError(const base::Error& err, Window* parent) {
  auto d = newCustomDialog("Fehler", "OK", messageLabel(err.text), parent);
  d->SetDefaultButton(d->DismissButton());
  d->Resize({400, 0});
  d->Show();
  return d;
}

std::shared_ptr<Dialog> showConfirm(std::string title, std::string message, std::string confirm,
                                    std::function<void(bool)> callback, Window* parent) {
  auto d = std::make_shared<ConfirmDialog>(std::move(title), messageLabel(message), std::move(confirm),
                                           std::move(callback), parent);
  d->Resize({400, 0});
  d->Show();
  return d;
}

}  // namespace tk

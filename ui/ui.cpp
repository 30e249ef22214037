#include "ui/ui.h"

#include "toolkit/desktop.h"
#include "toolkit/dialogs.h"
#include "toolkit/theme.h"
#include "ui/sound.h"
#include "ui/theme.h"

namespace ui {

namespace {

class ToolkitDesktop : public Desktop {
 public:
  void setClipboard(const std::string& text) override { tk::setClipboardText(text); }
  void notify(const std::string& title, const std::string& body) override { tk::sendNotification(title, body); }
  void openURLAsync(const std::string& url, std::function<void(base::Error)> done) override {
    tk::openURL(url, std::move(done));
  }
  void showInformation(const std::string& title, const std::string& message, tk::Window* parent) override {
    tk::showInformation(title, message, parent);
  }
};

}  // namespace

std::shared_ptr<Desktop> toolkitDesktop() {
  static const std::shared_ptr<Desktop> desk = std::make_shared<ToolkitDesktop>();
  return desk;
}

UI::UI(tk::App* app_, tk::Window* win_)
    : app(app_), win(win_), desk(toolkitDesktop()), play([](std::string_view name) { playEvent(name); }) {}

std::unique_ptr<UI> newUI(tk::App* app, tk::Window* win, const EngineFactory& makeEngine) {
  auto u = std::make_unique<UI>(app, win);
  UI* self = u.get();
  u->sc = makeEngine([self] { self->markDirty(); });
  u->sc->SetEventHandler([](const std::string& event) { playEvent(event); });
  u->info.pubBusy = true;
  return u;
}

tk::ButtonPtr UI::soundButton() {
  auto btn = tk::newButtonWithIcon("", tk::themeIcon("volumeUp"), nullptr);
  btn->SetImportance(tk::Importance::Low);
  std::weak_ptr<tk::Button> weak = btn;
  btn->OnTapped = [this, weak] {
    const bool on = !soundOn.load();
    soundOn.store(on);
    auto b = weak.lock();
    if (!b) return;
    // SetIcon redraws the button with its new icon.
    b->SetIcon(tk::themeIcon(on ? "volumeUp" : "volumeMute"));
    if (on && play) play("new");
  };
  return btn;
}

tk::ObjectPtr UI::infoCard(const tk::Resource& icon, const std::string& title, const RLabelPtr& value,
                           const RLabelPtr& sub, const tk::ObjectPtr& right) {
  auto img = tk::newImageFromResource(icon);
  img->fillMode = tk::ImageFill::Contain;
  img->SetMinSize({13, 13});
  tk::ObjectPtr head = tk::newHBox(img, caption(title));
  if (right) head = tk::newBorder(nullptr, nullptr, head, right);
  return panel(tight(tk::newVBox(head, value, sub)), 7);
}

tk::ObjectPtr UI::stat(const std::string& title, const RLabelPtr& value) {
  return tight(tk::newVBox(caption(title), value));
}

}  // namespace ui

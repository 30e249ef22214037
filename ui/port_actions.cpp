// What the user interface does for one open port of one device: the web ports open the
// device's web interface in the browser; the remote-access ports start nothing but put a ready
// command line or address on the clipboard and say so in a notification.
#include "toolkit/desktop.h"
#include "ui/details_view.h"
#include "ui/ui.h"

namespace ui {

void UI::openService(const engine::Device& d, int64_t port) {
  const PortAction a = portAction(d.IP, port);
  if (a.openURL) {
    openURL(a.text);
    return;
  }
  desk->setClipboard(a.text);
  desk->notify("Zarvik", a.note);
}

void UI::openURL(const std::string& url) {
  auto parsed = tk::parseURL(url);
  if (!parsed.ok()) return;
  // The outcome may come after this returns: the fallback keeps what it needs itself.
  desk->openURLAsync(parsed.value, [desk = desk, win = win, url](base::Error err) {
    if (!err) return;
    // No browser could be started: the user can paste the address instead.
    desk->setClipboard(url);
    desk->showInformation("Zarvik", "Adresse kopiert:\n" + url, win);
  });
}

}  // namespace ui

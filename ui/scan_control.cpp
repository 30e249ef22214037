// Scan control and the refresh loop: the SCAN/STOP button, the 200 ms refresh task that turns
// the engine's change flag into at most five screen refreshes a second, and the progress panel.
#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "toolkit/app.h"
#include "ui/progress_view.h"
#include "ui/scan_control.h"
#include "ui/theme.h"
#include "ui/ui.h"

namespace ui {

void refreshTicker(UI* u) {
  using namespace std::chrono;
  auto next = steady_clock::now();
  for (;;) {
    next += milliseconds(200);
    std::this_thread::sleep_until(next);
    // Ticks missed while the machine was stalled are dropped, not caught up one after another.
    if (const auto now = steady_clock::now(); now - next > milliseconds(200)) next = now;
    // Cleared before the refresh is posted: a change during the refresh sets it again.
    if (u->dirty.exchange(false)) tk::runOnUIThread([u] { u->refresh(); });
    // An adapter loader the system refused a thread tries again.
    if (u->infoWanted.exchange(false)) u->startInfoLoader();
  }
}

void UI::refresh() {
  auto [devices, progress] = sc->Snapshot();
  all = std::move(devices);
  applyFilter();
  renderProgress(std::move(progress));
}

void UI::renderProgress(engine::Progress p) {
  const ProgressView v = progressView(p);
  if (bar) bar->SetValue(v.fraction);
  if (dot) {
    const Color c = v.dot == DotColor::Accent ? colAccent : v.dot == DotColor::Warn ? colWarn : colFaint;
    dot->fillColor = rgba(c);
    dot->Refresh();
  }
  if (bar) {
    if (v.pausing) {
      bar->SetColor(rgba(colOk));
      bar->SetValue(1);
    } else {
      bar->SetColor(rgba(colAccent));
    }
  }
  if (pct) {
    const size_t before = pct->text.size();
    pct->text = v.percent;
    pct->Refresh();
    if (pct->text.size() != before && progTop) progTop->Refresh();
  }
  if (stAddr && v.addresses) stAddr->Set(*v.addresses);
  if (stEta) stEta->Set(v.eta);
  if (stRate && v.rateText) stRate->Set(*v.rateText);
  if (stFound && v.found) stFound->Set(*v.found);
  if (phase) phase->Set(v.phase);
  if (v.button == ButtonChange::Running) setRunning(true);
  else if (v.button == ButtonChange::Idle) setRunning(false);
}

void UI::toggleScan() {
  if (running) {
    sc->Stop();
    return;
  }
  std::vector<engine::Iface> chosen = chooseIfaces(ifaces, selected);
  if (chosen.empty()) {
    desk->showInformation("Zarvik", "Bitte mindestens ein Netzwerk auswählen.", win);
    return;
  }
  if (sc->Start(std::move(chosen))) setRunning(true);
}

void UI::setRunning(bool on) {
  if (on == running) return;
  running = on;
  if (scanBtn) {
    scanBtn->SetText(on ? "STOP" : "SCAN");
    scanBtn->SetIcon(resourceOf(on ? icoStop : icoPlay));
    scanBtn->SetImportance(on ? tk::Importance::Danger : tk::Importance::High);
    scanBtn->Refresh();
  }
  for (const auto& c : ifChecks) {
    if (on) c->Disable();
    else c->Enable();
  }
  // The empty-list texts depend on the run flag; a refresh filters before it renders the
  // progress, so the run's final record would otherwise leave the "Scanne …" texts behind.
  if (list) renderEmpty();
}

}  // namespace ui

// The background work of the window and everything it shows about the computer's own network:
// the loaders of the adapter information and the public address, the four information cards,
// the adapter check boxes with the summary line, and the one automatic first scan.
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/thread.h"
#include "engine/publicip.h"
#include "oui/oui.h"
#include "oui/short.h"
#include "toolkit/app.h"
#include "ui/netview.h"
#include "ui/progress_view.h"
#include "ui/scan_control.h"
#include "ui/ui.h"

namespace ui {
namespace {

constexpr const char* kTaskRefused = "Abfrage nicht gestartet: zu viele Threads";

}  // namespace

SystemInfo defaultSystemInfo() {
  SystemInfo s;
  s.listInterfaces = [] { return base::Result<std::vector<engine::Iface>>{}; };
  s.arpTable = [] { return std::vector<engine::ArpEntry>{}; };
  s.hostName = [] { return std::string(); };
  s.vendorOf = [](const engine::ArpEntry& e) {
    return oui::Short(oui::Lookup(std::span<const uint8_t>(e.MAC.data(), e.MAC.size())));
  };
  s.fetchPublicIP = [](const engine::Ctx& ctx) { return engine::fetchPublicIP(ctx); };
  return s;
}

void UI::start() {
  tickerWanted.store(true);
  startInfoLoader();
  startPublicLoader();
  base::startDetached([this] { takeOverTicker(); });  // refused: the next loader that ends takes over
}

void UI::startInfoLoader() {
  if (base::startDetached([this] {
        loadInfo();
        takeOverTicker();
      }))
    infoWanted.store(true);
}

void UI::startPublicLoader() {
  if (!base::startDetached([this] {
        loadPublic();
        takeOverTicker();
      }))
    return;
  // UI thread (start-up or the refresh button): the card says why no query runs.
  applyPublic(base::Result<engine::PublicInfo>::fail(kTaskRefused));
}

// The refresh loop runs on whichever task gets here first while it is wanted.
void UI::takeOverTicker() {
  if (tickerWanted.exchange(false)) refreshTicker(this);
}

void UI::loadInfo() {
  base::Result<std::vector<engine::Iface>> listed = sys.listInterfaces();
  // The ARP cache is read only when an adapter has a gateway whose vendor it can name.
  netState st = buildNetState(listed.value, {}, "", sys.vendorOf);
  if (!st.gw.empty()) st = buildNetState(listed.value, sys.arpTable(), "", sys.vendorOf);
  st.host = sys.hostName();
  tk::runOnUIThread([this, list = std::move(listed.value), err = std::move(listed.err), st = std::move(st)]() mutable {
    applyInfo(std::move(list), std::move(err), std::move(st));
  });
}

void UI::applyInfo(std::vector<engine::Iface> list, base::Error err, netState st) {
  ifaces = std::move(list);
  for (const auto& f : ifaces)
    if (f.Default) selected[f.ID] = true;
  renderIfaces();
  if (err && ifSum) ifSum->Set("Fehler: " + err.text);
  // A public-IP answer that arrived first survives.
  st.pubIP = info.pubIP;
  st.pubSub = info.pubSub;
  st.pubBusy = info.pubBusy;
  st.pubErr = info.pubErr;
  st.loaded = true;
  info = std::move(st);
  renderInfo();
  if (!autoDone) {
    autoDone = true;
    if (!running && anySelected()) toggleScan();
  }
}

void UI::loadPublic() {
  tk::runOnUIThread([this] { markPublicBusy(); });
  auto [ctx, cancel] = engine::Context::withTimeout(engine::Context::background(), std::chrono::seconds(12));
  base::Result<engine::PublicInfo> answer = sys.fetchPublicIP(ctx);
  cancel();
  tk::runOnUIThread([this, answer = std::move(answer)]() mutable { applyPublic(std::move(answer)); });
}

void UI::markPublicBusy() {
  info.pubBusy = true;
  renderInfo();
}

void UI::applyPublic(base::Result<engine::PublicInfo> answer) {
  info.pubBusy = false;
  if (answer.err) {
    info.pubErr = true;
    info.pubIP = "n/a";
    info.pubSub = answer.err.text;
  } else {
    info.pubErr = false;
    info.pubIP = answer.value.IP;
    info.pubSub = publicSubLine(answer.value);
  }
  renderInfo();
}

void UI::renderInfo() {
  const CardTexts t = cardTexts(info);
  if (pubVal) {
    pubVal->Set(t.pubVal);
    pubVal->SetColor(t.pubMuted ? "zar-muted" : "foreground");
  }
  if (pubSub) pubSub->Set(t.pubSub);
  if (!t.adaptersShown) return;
  if (pcVal) pcVal->Set(t.pcVal);
  if (pcSub) pcSub->Set(t.pcSub);
  if (gwVal) gwVal->Set(t.gwVal);
  if (gwSub) gwSub->Set(t.gwSub);
  if (dnsVal) dnsVal->Set(t.dnsVal);
  if (dnsSub) dnsSub->Set(t.dnsSub);
}

void UI::renderIfaces() {
  if (!ifBox) return;
  ifBox->RemoveAll();
  ifChecks.clear();
  if (ifaces.empty()) {
    auto none = newRL("Keine aktiven IPv4-Interfaces.", "zar-muted", "text", false, false);
    ifBox->Add(none);
    if (ifSum) ifSum->Set("");
    ifBox->Refresh();
    return;
  }
  for (const engine::Iface& f : ifaces) {
    const std::string id = f.ID;
    auto check = tk::newCheck(ifaceCheckText(f), [this, id](bool on) {
      selected[id] = on;
      updateIfSum();
    });
    auto it = selected.find(id);
    check->SetChecked(it != selected.end() && it->second);
    if (running) check->Disable();
    auto detail = newRL(ifaceDetail(f), "zar-muted", "helperText", false, true)->noTrunc();
    auto row = pad(tk::newBorder(nullptr, nullptr, check, nullptr, tk::newHBox(tk::newSpacer(), detail)), 0, 0, 0, 8);
    ifChecks.push_back(check);
    ifBox->Add(row);
  }
  ifBox->Refresh();
  updateIfSum();
}

void UI::updateIfSum() {
  if (ifSum) ifSum->Set(ifSumText(ifaces, selected));
}

bool UI::anySelected() const { return ui::anySelected(ifaces, selected); }

}  // namespace ui

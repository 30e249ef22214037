#pragma once
// The one user-interface object of the process: it owns the scan engine for the lifetime of the
// process, holds the window's state (adapters and selection, the devices of the last snapshot
// and the list shown, filter, search and sort state, the run flag, the network information) and
// keeps every widget that later code changes. Everything but markDirty runs on the UI thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "engine/context.h"
#include "engine/types.h"
#include "toolkit/app.h"
#include "toolkit/canvas.h"
#include "toolkit/layout.h"
#include "toolkit/scroll.h"
#include "toolkit/widgets.h"
#include "ui/netview.h"
#include "ui/widgets.h"

namespace ui {

// What the window needs of the scan engine: start and stop runs, take snapshots, hear events.
// The engine's Scanner provides exactly these operations; tests put a fake in its place.
class ScanEngine {
 public:
  virtual ~ScanEngine() = default;
  // False, changing nothing, while a run is active or ending.
  virtual bool Start(std::vector<engine::Iface> adapters) = 0;
  // Cancels the active run, if any, and returns at once.
  virtual void Stop() = 0;
  // Copies of every device (ascending address) and of the last published progress record.
  virtual std::pair<std::vector<engine::Device>, engine::Progress> Snapshot() = 0;
  // The handler of the events "new", "back" and "offline" (called on engine tasks).
  virtual void SetEventHandler(std::function<void(const std::string&)> handler) = 0;
};
// Makes the engine with its change callback (called on any thread, must be cheap).
using EngineFactory = std::function<std::unique_ptr<ScanEngine>(std::function<void()> onChange)>;

// Puts an engine object with the operations Start, Stop, Snapshot and SetEventHandler (the
// engine's Scanner) behind the ScanEngine interface; the adapter owns it.
template <class S>
class EngineAdapter : public ScanEngine {
 public:
  explicit EngineAdapter(std::unique_ptr<S> s) : s_(std::move(s)) {}
  bool Start(std::vector<engine::Iface> adapters) override { return s_->Start(std::move(adapters)); }
  void Stop() override { s_->Stop(); }
  std::pair<std::vector<engine::Device>, engine::Progress> Snapshot() override { return s_->Snapshot(); }
  void SetEventHandler(std::function<void(const std::string&)> handler) override {
    s_->SetEventHandler(std::move(handler));
  }
  S& engineObject() { return *s_; }

 private:
  std::unique_ptr<S> s_;
};
template <class S>
std::unique_ptr<ScanEngine> adaptEngine(std::unique_ptr<S> s) {
  return std::make_unique<EngineAdapter<S>>(std::move(s));
}

// The desktop services the port actions use. The program uses the toolkit's; tests record.
class Desktop {
 public:
  virtual ~Desktop() = default;
  virtual void setClipboard(const std::string& text) = 0;
  virtual void notify(const std::string& title, const std::string& body) = 0;
  // Opens the URL in the default browser without waiting for it: `done` gets the outcome on
  // the UI thread, an error when no browser could be started. The toolkit's desktop answers
  // later (its launcher is waited for off the UI thread); by default the answer is
  // openURL's, at once.
  virtual void openURLAsync(const std::string& url, std::function<void(base::Error)> done) { done(openURL(url)); }
  // The outcome at once, for desktops that know it without waiting (the recorders of tests).
  virtual base::Error openURL(const std::string&) { return base::Error("kein Browser"); }
  virtual void showInformation(const std::string& title, const std::string& message, tk::Window* parent) = 0;
};
// The toolkit's clipboard, notifications, URL opener and information dialog.
std::shared_ptr<Desktop> toolkitDesktop();

// The system queries the window makes off the UI thread: adapters, ARP cache, host name, the
// vendor of a hardware address and the public address. main wires the platform's functions;
// tests put fakes here. `arpMechanism` names how ARP requests go out ("ARP: " + it in the footer).
struct SystemInfo {
  std::function<base::Result<std::vector<engine::Iface>>()> listInterfaces;
  std::function<std::vector<engine::ArpEntry>()> arpTable;
  std::function<std::string()> hostName;
  std::function<std::string(const engine::ArpEntry&)> vendorOf;
  std::function<base::Result<engine::PublicInfo>(const engine::Ctx&)> fetchPublicIP;
  std::string arpMechanism;
};
// The engine's public-IP query and the vendor table's short name; nothing for the platform parts.
SystemInfo defaultSystemInfo();

class UI {
 public:
  UI(tk::App* app, tk::Window* win);
  UI(const UI&) = delete;
  UI& operator=(const UI&) = delete;

  // The change callback of the engine: one atomic store; safe on any thread.
  void markDirty() { dirty.store(true); }

  // The sound on/off button of the header: low importance, icon "volumeUp" while sound is on,
  // "volumeMute" while it is off; switching on plays the "new" cue as a sample.
  tk::ButtonPtr soundButton();
  // One information card: icon and caption (and an optional object at the right of the
  // caption line) over the value and sub-line labels, compact, on the card surface.
  tk::ObjectPtr infoCard(const tk::Resource& icon, const std::string& title, const RLabelPtr& value,
                         const RLabelPtr& sub, const tk::ObjectPtr& right = nullptr);
  // One figure of the progress panel: caption over value, compact.
  tk::ObjectPtr stat(const std::string& title, const RLabelPtr& value);

  // The action of one open port of a device: the browser for 80 and 443, otherwise the
  // command line or address goes to the clipboard and a notification says so.
  void openService(const engine::Device& d, int64_t port);
  // Opens a URL in the browser; when that fails, copies it and tells the user in a dialog.
  void openURL(const std::string& url);

  // ---- The window content (window.cpp): built once, before start.
  tk::ObjectPtr build();
  tk::ObjectPtr buildDesktop();
  // ---- Filter, search and sort applied to the widgets (window.cpp).
  void applyFilter();
  // The overlay over an empty list: its texts follow the devices, filter, search and run flag.
  void renderEmpty();
  void setSort(const std::string& key, bool toggle);
  void showSort();
  // ---- Scan control, refresh and progress (scan_control.cpp).
  void refresh();
  void renderProgress(engine::Progress p);
  void toggleScan();
  void setRunning(bool on);
  // ---- Network information and adapter selection (netinfo_ui.cpp).
  void start();
  // The background tasks never end the program when the system refuses a thread: a refused
  // public-IP loader reports that on its card, a refused adapter loader is tried again at the
  // refresh task's next tick, and a refused refresh task is taken over by the next loader that
  // ends (so a later tap on the public-IP refresh brings it back).
  void startInfoLoader();
  void startPublicLoader();
  void takeOverTicker();
  void loadInfo();
  void loadPublic();
  void applyInfo(std::vector<engine::Iface> list, base::Error err, netState st);
  void markPublicBusy();
  void applyPublic(base::Result<engine::PublicInfo> answer);
  void renderInfo();
  void renderIfaces();
  void updateIfSum();
  bool anySelected() const;
  // ---- Details dialog (details.cpp) and CSV export (export.cpp).
  void showDetails(const engine::Device& d);
  void exportCSV();

  // ---- Fields.
  tk::App* app;
  tk::Window* win;
  std::unique_ptr<ScanEngine> sc;
  std::atomic<bool> dirty{false};
  std::atomic<bool> infoWanted{false};    // the adapter loader was refused a thread
  std::atomic<bool> tickerWanted{false};  // no task runs the refresh loop yet
  std::vector<engine::Iface> ifaces;
  std::map<std::string, bool> selected;
  std::vector<engine::Device> all;
  std::vector<engine::Device> shown;
  bool running = false;
  netState info;
  bool autoDone = false;
  std::string filter = "all";
  std::string query;
  std::string sortKey = "web";
  bool sortDesc = false;
  std::map<std::string, SortHeadPtr> heads;
  tk::SelectPtr sortSel;
  tk::ButtonPtr scanBtn;
  tk::ContainerPtr ifBox;
  RLabelPtr ifSum;
  std::vector<tk::CheckPtr> ifChecks;
  ThinBarPtr bar;
  tk::CirclePtr dot;
  tk::ListPtr list;
  tk::ObjectPtr empty;
  RLabelPtr emptyT;
  RLabelPtr emptyS;
  RLabelPtr pubVal, pubSub;
  RLabelPtr gwVal, gwSub;
  RLabelPtr pcVal, pcSub;
  RLabelPtr dnsVal, dnsSub;
  tk::TextPtr pct;
  RLabelPtr phase;
  RLabelPtr stAddr, stEta, stRate, stFound;
  RLabelPtr count;
  tk::ContainerPtr devHead;
  tk::ContainerPtr progTop;

  // What the port actions use (the toolkit's services; tests put recorders here).
  std::shared_ptr<Desktop> desk;
  // The system queries of the loaders.
  SystemInfo sys = defaultSystemInfo();

  // What the sound button plays (the program's cue player; tests put a recorder here).
  std::function<void(std::string_view)> play;
};

// Makes the user-interface object and the one engine of the process: the engine's change
// callback is markDirty, its event handler the cue player; the public-IP card starts busy.
// No widget exists yet.
std::unique_ptr<UI> newUI(tk::App* app, tk::Window* win, const EngineFactory& makeEngine);

}  // namespace ui

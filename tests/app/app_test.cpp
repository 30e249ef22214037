// The window wired to a fake engine and fake desktop services, without a display: scan control,
// refresh, network cards and adapter rows, filter/search/sort controls, the details dialog and
// the CSV export through the file dialog's writer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/support/spreadsheet_import.h"
#include "tests/support/task_limit.h"
#include "toolkit/app.h"
#include "toolkit/canvas.h"
#include "toolkit/dialogs.h"
#include "toolkit/scroll.h"
#include "toolkit/theme.h"
#include "toolkit/widgets.h"
#include "ui/csv.h"
#include "ui/details.h"
#include "ui/export.h"
#include "ui/palette.h"
#include "ui/theme.h"
#include "ui/ui.h"

namespace {

using engine::Device;
using engine::Iface;
using engine::Progress;

struct FakeEngine : ui::ScanEngine {
  std::vector<std::vector<Iface>> starts;
  bool startResult = true;
  int stops = 0;
  std::vector<Device> devices;
  Progress progress;
  bool Start(std::vector<Iface> adapters) override {
    starts.push_back(adapters);
    return startResult;
  }
  void Stop() override { ++stops; }
  std::pair<std::vector<Device>, Progress> Snapshot() override { return {devices, progress}; }
  void SetEventHandler(std::function<void(const std::string&)>) override {}
};

struct FakeDesktop : ui::Desktop {
  std::vector<std::string> clipboard, notes, urls, infos;
  void setClipboard(const std::string& t) override { clipboard.push_back(t); }
  void notify(const std::string& title, const std::string& body) override { notes.push_back(title + "|" + body); }
  base::Error openURL(const std::string& url) override {
    urls.push_back(url);
    return {};
  }
  void showInformation(const std::string& title, const std::string& msg, tk::Window*) override {
    infos.push_back(title + "|" + msg);
  }
};

Iface iface(std::string id, std::string name, std::string ip, std::string network, std::string gw, bool def,
            int64_t hosts = 254) {
  Iface f;
  f.ID = id;
  f.Name = name;
  f.IP = ip;
  f.Prefix = 24;
  f.Network = network;
  f.Gateway = gw;
  f.Hosts = hosts;
  f.Default = def;
  f.MAC = "02:00:00:00:00:0a";
  if (!gw.empty()) f.DNS = {"192.0.2.53", "192.0.2.54"};
  return f;
}

Device device(uint32_t last, std::string status, std::vector<int64_t> ports = {}, std::string host = "") {
  Device d;
  d.IPNum = (192u << 24) | (2u << 8) | last;
  d.IP = "192.0.2." + std::to_string(last);
  d.Status = status;
  d.Ports = ports;
  d.Web = std::find(ports.begin(), ports.end(), 80) != ports.end() || std::find(ports.begin(), ports.end(), 443) != ports.end();
  d.Hostname = host;
  return d;
}

// Every object under root (widgets through their renderers), depth first.
void walk(const tk::ObjectPtr& o, const std::function<void(const tk::ObjectPtr&)>& fn) {
  if (!o) return;
  fn(o);
  for (const auto& c : o->Children()) walk(c, fn);
}
template <class T>
std::vector<std::shared_ptr<T>> findAll(const tk::ObjectPtr& root) {
  std::vector<std::shared_ptr<T>> out;
  walk(root, [&](const tk::ObjectPtr& o) {
    if (auto t = std::dynamic_pointer_cast<T>(o)) out.push_back(t);
  });
  return out;
}
std::vector<std::string> texts(const tk::ObjectPtr& root) {
  std::vector<std::string> out;
  for (auto& t : findAll<tk::Text>(root)) out.push_back(t->text);
  return out;
}
bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

class App : public ::testing::Test {
 protected:
  void SetUp() override {
    u = ui::newUI(nullptr, nullptr, [this](std::function<void()>) {
      auto e = std::make_unique<FakeEngine>();
      fake = e.get();
      return std::unique_ptr<ui::ScanEngine>(std::move(e));
    });
    desk = std::make_shared<FakeDesktop>();
    u->desk = desk;
    u->play = nullptr;
    u->sys.arpMechanism = "Kernel-Nachbartabelle";
    root = u->build();
    root->Resize({1380, 880});
  }
  tk::SelectPtr filterSelect() {
    for (auto& s : findAll<tk::Select>(root))
      if (s != u->sortSel) return s;
    return nullptr;
  }
  tk::EntryPtr searchEntry() { return findAll<tk::Entry>(root).at(0); }
  std::vector<std::string> shownIPs() {
    std::vector<std::string> v;
    for (auto& d : u->shown) v.push_back(d.IP);
    return v;
  }

  std::unique_ptr<ui::UI> u;
  FakeEngine* fake = nullptr;
  std::shared_ptr<FakeDesktop> desk;
  tk::ObjectPtr root;
};

// ---------------------------------------------------------------- build

TEST_F(App, FreshWindowTexts) {
  auto all = texts(root);
  for (const char* t : {"ZAR", "VIK", "v1.4.12  // ports :80 :443 :22 :23 :5900", "0%", "NETZWERKE", "GERÄTE",
                        "WAN / ÖFFENTLICHE IP", "GATEWAY", "DIESER PC", "DNS", "ADRESSEN", "ETA", "TEMPO", "STATUS"})
    EXPECT_TRUE(contains(all, t)) << t;
  // The footer names the mechanism in use, not a Windows call.
  EXPECT_TRUE(contains(all, "OUI: IEEE  ·  Typ: HTTP/HTTPS, TLS-Zertifikat, Titel  ·  ARP: Kernel-Nachbartabelle"));
  EXPECT_EQ(u->scanBtn->GetText(), "SCAN");
  EXPECT_EQ(u->scanBtn->GetImportance(), tk::Importance::High);
  EXPECT_EQ(u->count->Text(), "");
  EXPECT_TRUE(u->empty->Visible());
  EXPECT_EQ(u->emptyT->Text(), "Keine Geräte");
  EXPECT_EQ(u->emptyS->Text(), "Netzwerk wählen und Scan starten.");
  EXPECT_EQ(u->phase->Text(), "bereit");
  EXPECT_EQ(u->pubVal->Text(), "…");
  EXPECT_EQ(u->pubVal->ColorName(), "zar-muted");
  EXPECT_EQ(u->gwVal->ColorName(), "zar-accent");
  // Start-up sort: "web" ascending, shown on the "Ports" head and in the select.
  EXPECT_EQ(u->sortSel->Selected(), "Web zuerst");
  EXPECT_EQ(filterSelect()->Selected(), "Alle Geräte");
  ASSERT_EQ(u->heads.size(), 7u);
  EXPECT_EQ(u->heads["web"]->txt->color, ui::rgba(ui::colAccent));
  EXPECT_EQ(u->heads["web"]->arrow->text, "▲");
  EXPECT_EQ(u->heads["ip"]->txt->color, ui::rgba(ui::colMuted));
  EXPECT_EQ(u->heads["ip"]->arrow->color.a, 0);
  EXPECT_EQ(searchEntry()->PlaceHolder(), "Suche: IP, Hersteller, Typ …");
}

// Where obj lies inside the tree below `from`: the sum of the positions on the way down.
bool placeOf(const tk::ObjectPtr& from, const tk::CanvasObject* obj, tk::Point at, tk::Point* out) {
  if (!from) return false;
  at = at + from->Position();
  if (from.get() == obj) {
    *out = at;
    return true;
  }
  for (const auto& c : from->Children())
    if (placeOf(c, obj, at, out)) return true;
  return false;
}

TEST_F(App, WindowLayoutSizesAndStyles) {
  auto at = [&](const tk::ObjectPtr& o) {
    tk::Point p{-1, -1};
    EXPECT_TRUE(placeOf(root, o.get(), {}, &p));
    return p;
  };
  // Root: the background under the content inset by 8 / 6 / 10 / 10.
  auto rootBox = std::dynamic_pointer_cast<tk::Container>(root);
  ASSERT_TRUE(rootBox);
  ASSERT_EQ(rootBox->Objects().size(), 2u);
  auto bg = std::dynamic_pointer_cast<tk::Rectangle>(rootBox->Objects()[0]);
  ASSERT_TRUE(bg);
  EXPECT_EQ(bg->fillColor, ui::rgba(ui::colBg));
  auto inset = std::dynamic_pointer_cast<tk::Container>(rootBox->Objects()[1]);
  ASSERT_TRUE(inset && inset->Objects().size() == 1u);
  EXPECT_EQ(inset->Objects()[0]->Position(), (tk::Point{10, 8}));
  EXPECT_EQ(inset->Objects()[0]->Size(), (tk::Extent{1360, 866}));

  // Header: icon 30 x 30 first; at the right the sound button, "CSV" and SCAN (130 x 32) last.
  auto images = findAll<tk::Image>(root);
  ASSERT_FALSE(images.empty());
  EXPECT_EQ(images[0]->Size(), (tk::Extent{30, 30}));
  tk::ButtonPtr sound, csv, refresh;
  for (auto& b : findAll<tk::Button>(root)) {
    if (b->GetIcon() == tk::themeIcon("volumeUp")) sound = b;
    if (b->GetText() == "CSV") csv = b;
    if (b->GetIcon() == tk::themeIcon("viewRefresh")) refresh = b;
  }
  ASSERT_TRUE(sound && csv && refresh);
  EXPECT_EQ(csv->GetIcon(), tk::themeIcon("download"));
  EXPECT_EQ(csv->GetImportance(), tk::Importance::Medium);
  EXPECT_EQ(refresh->GetImportance(), tk::Importance::Low);
  EXPECT_EQ(refresh->GetText(), "");
  EXPECT_EQ(refresh->Size(), (tk::Extent{20, 18}));
  EXPECT_EQ(u->scanBtn->Size(), (tk::Extent{130, 32}));
  EXPECT_EQ(u->scanBtn->GetIcon(), ui::resourceOf(ui::icoPlay));
  EXPECT_EQ(at(u->scanBtn).x + 130, 1370);
  EXPECT_EQ(at(u->scanBtn).y, 8);
  EXPECT_LT(at(sound).x, at(csv).x);
  EXPECT_LT(at(csv).x, at(u->scanBtn).x);

  // Cards over the two middle panels over the device panel; the footer at the bottom edge.
  EXPECT_LT(at(u->scanBtn).y, at(u->pubVal).y);
  EXPECT_LT(at(u->pubVal).y, at(u->ifSum).y);
  EXPECT_LT(at(u->pubVal).x, at(u->gwVal).x);
  EXPECT_LT(at(u->gwVal).x, at(u->pcVal).x);
  EXPECT_LT(at(u->pcVal).x, at(u->dnsVal).x);
  EXPECT_LT(at(u->ifSum).x, at(u->pct).x);
  EXPECT_EQ(at(u->pct).y < at(u->devHead).y, true);
  tk::TextPtr footer;
  for (auto& t : findAll<tk::Text>(root))
    if (t->text.rfind("OUI: IEEE", 0) == 0) footer = t;
  ASSERT_TRUE(footer);
  EXPECT_EQ(at(footer).y + footer->Size().height, 874);
  EXPECT_EQ(footer->color, ui::rgba(ui::colFaint));
  EXPECT_EQ(footer->textSize, 10);
  EXPECT_FALSE(footer->style.bold);
  EXPECT_TRUE(footer->style.monospace);

  // Plain texts: colour, size, bold.
  struct Plain {
    const char* text;
    ui::Color col;
    float size;
    bool bold;
  } plains[] = {{"ZAR", ui::colFg, 17, true},
                {"VIK", ui::colAccent, 17, true},
                {"v1.4.12  // ports :80 :443 :22 :23 :5900", ui::colFaint, 11, false},
                {"0%", ui::colFg, 22, true}};
  for (const auto& w : plains) {
    tk::TextPtr found;
    for (auto& t : findAll<tk::Text>(root))
      if (t->text == w.text) found = t;
    ASSERT_TRUE(found) << w.text;
    EXPECT_EQ(found->color, ui::rgba(w.col)) << w.text;
    EXPECT_EQ(found->textSize, w.size) << w.text;
    EXPECT_EQ(found->style.bold, w.bold) << w.text;
    EXPECT_TRUE(found->style.monospace) << w.text;
  }

  // Labels: initial text, colour and size names, bold, monospace, shortened or not.
  auto placeholder = findAll<ui::RLabel>(u->ifBox).at(0);
  struct Label {
    const char* name;
    ui::RLabelPtr l;
    const char* text;
    const char* color;
    const char* size;
    bool bold, mono, cut;
  } labels[] = {
      {"pubVal", u->pubVal, "…", "zar-muted", "subHeadingText", true, true, true},
      {"pubSub", u->pubSub, " ", "zar-muted", "helperText", false, false, true},
      {"gwVal", u->gwVal, "…", "zar-accent", "subHeadingText", true, true, true},
      {"gwSub", u->gwSub, " ", "zar-muted", "helperText", false, false, true},
      {"pcVal", u->pcVal, "…", "foreground", "subHeadingText", true, true, true},
      {"pcSub", u->pcSub, " ", "zar-muted", "helperText", false, true, true},
      {"dnsVal", u->dnsVal, "…", "foreground", "subHeadingText", true, true, true},
      {"dnsSub", u->dnsSub, " ", "zar-muted", "helperText", false, true, true},
      {"phase", u->phase, "bereit", "zar-muted", "helperText", false, true, true},
      {"stAddr", u->stAddr, "–", "foreground", "text", true, true, true},
      {"stEta", u->stEta, "–", "zar-accent", "text", true, true, true},
      {"stRate", u->stRate, "–", "foreground", "text", true, true, true},
      {"stFound", u->stFound, "–", "foreground", "text", true, true, true},
      {"count", u->count, "", "zar-muted", "helperText", false, true, false},
      {"ifSum", u->ifSum, "", "zar-muted", "helperText", false, true, true},
      {"placeholder", placeholder, "lese Netzwerkinterfaces …", "zar-muted", "text", false, true, true},
      {"emptyT", u->emptyT, "Keine Geräte", "foreground", "text", true, true, false},
      {"emptyS", u->emptyS, "Netzwerk wählen und Scan starten.", "zar-muted", "helperText", false, false, false},
  };
  for (const auto& w : labels) {
    ASSERT_TRUE(w.l) << w.name;
    EXPECT_EQ(w.l->Text(), w.text) << w.name;
    EXPECT_EQ(w.l->ColorName(), w.color) << w.name;
    EXPECT_EQ(w.l->seg().style.sizeName, w.size) << w.name;
    EXPECT_EQ(w.l->seg().style.textStyle.bold, w.bold) << w.name;
    EXPECT_EQ(w.l->seg().style.textStyle.monospace, w.mono) << w.name;
    EXPECT_EQ(w.l->Trunc == tk::Truncation::Ellipsis, w.cut) << w.name;
  }

  // Progress panel: the dot 7 x 7 in the faint colour, left of the phase line.
  EXPECT_EQ(u->dot->Size(), (tk::Extent{7, 7}));
  EXPECT_EQ(u->dot->fillColor, ui::rgba(ui::colFaint));
  EXPECT_LT(at(u->pct).x, at(u->dot).x);
  EXPECT_LT(at(u->dot).x, at(u->phase).x);
  EXPECT_EQ(u->bar->Size().height, 4);

  // Networks: the adapter area at least 82 high.
  auto scrolls = findAll<tk::VScroll>(root);
  ASSERT_EQ(scrolls.size(), 1u);
  EXPECT_EQ(scrolls[0]->MinSize().height, 82);
  EXPECT_GE(scrolls[0]->Size().height, 82);

  // Device panel head: filter select 220 x 30 then sort select 150 x 30, right of the search.
  EXPECT_EQ(filterSelect()->Size(), (tk::Extent{220, 30}));
  EXPECT_EQ(u->sortSel->Size(), (tk::Extent{150, 30}));
  EXPECT_LT(at(searchEntry()).x, at(filterSelect()).x);
  EXPECT_LT(at(filterSelect()).x, at(u->sortSel).x);
  EXPECT_EQ(filterSelect()->Options(),
            (std::vector<std::string>{"Alle Geräte", "Online", "Neu / wieder online", "Offline", "Web (80/443)",
                                      "Fernzugriff (SSH/Telnet/VNC)", "Mit offenen Ports"}));
  EXPECT_EQ(u->sortSel->Options(), (std::vector<std::string>{"Web zuerst", "IP-Adresse", "Hostname", "Gerätetyp",
                                                              "Hersteller", "MAC-Adresse", "Status", "Zuerst gefunden"}));
  // Column heads in their order, captions in capitals.
  std::pair<const char*, const char*> headLabels[] = {{"status", "●"},         {"type", "TYP"}, {"ip", "IP"},
                                                      {"host", "HOST"},        {"vendor", "HERSTELLER"},
                                                      {"mac", "MAC"},          {"web", "PORTS"}};
  float lastX = -1;
  for (auto [key, label] : headLabels) {
    ASSERT_TRUE(u->heads.count(key)) << key;
    EXPECT_EQ(u->heads[key]->txt->text, label) << key;
    EXPECT_GT(at(u->heads[key]).x, lastX) << key;
    lastX = at(u->heads[key]).x;
  }
  // Column heads inset by 2 like the rows, under the head; a 1-high line in colLine under them.
  EXPECT_LT(at(u->devHead).y, at(u->heads["status"]).y);
  tk::RectanglePtr sep;
  for (auto& r : findAll<tk::Rectangle>(root))
    if (r->fillColor == ui::rgba(ui::colLine) && r->Size().height == 1 && r->Size().width > 1000) sep = r;
  ASSERT_TRUE(sep);
  EXPECT_LT(at(u->heads["status"]).y, at(sep).y);
  EXPECT_EQ(at(u->heads["status"]).x, at(sep).x + 2);
  EXPECT_LT(at(sep).y, at(u->list).y);
  EXPECT_EQ(at(u->list).y, at(u->empty).y);
  EXPECT_EQ(u->list->Size(), u->empty->Size());
}

// ---------------------------------------------------------------- scan control

TEST_F(App, ToggleScanTakesFirstSelectedAdapterPerNetwork) {
  u->ifaces = {iface("a|192.0.2.10", "eth0", "192.0.2.10", "192.0.2.0/24", "192.0.2.1", true),
               iface("b|192.0.2.11", "eth0:1", "192.0.2.11", "192.0.2.0/24", "", true),
               iface("c|198.51.100.5", "wlan0", "198.51.100.5", "198.51.100.0/24", "", false),
               iface("d|203.0.113.5", "tap0", "203.0.113.5", "203.0.113.0/24", "", true)};
  u->selected = {{"a|192.0.2.10", true}, {"b|192.0.2.11", true}, {"c|198.51.100.5", false}, {"d|203.0.113.5", true}};
  u->renderIfaces();
  u->toggleScan();
  ASSERT_EQ(fake->starts.size(), 1u);
  std::vector<std::string> ids;
  for (auto& f : fake->starts[0]) ids.push_back(f.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"a|192.0.2.10", "d|203.0.113.5"}));
  EXPECT_TRUE(u->running);
  EXPECT_EQ(u->scanBtn->GetText(), "STOP");
  EXPECT_EQ(u->scanBtn->GetImportance(), tk::Importance::Danger);
  for (auto& c : u->ifChecks) EXPECT_TRUE(c->Disabled());
  // STOP only asks the engine; the button waits for the final record.
  u->toggleScan();
  EXPECT_EQ(fake->stops, 1);
  EXPECT_EQ(u->scanBtn->GetText(), "STOP");
  Progress end;
  end.Cancelled = true;
  end.Round = 3;
  end.Online = 4;
  end.Offline = 1;
  u->renderProgress(end);
  EXPECT_EQ(u->scanBtn->GetText(), "SCAN");
  EXPECT_EQ(u->scanBtn->GetImportance(), tk::Importance::High);
  for (auto& c : u->ifChecks) EXPECT_FALSE(c->Disabled());
  EXPECT_EQ(u->phase->Text(), "gestoppt nach 3 Runden · 4 online, 1 offline");
  EXPECT_EQ(u->stEta->Text(), "gestoppt");
  EXPECT_EQ(u->dot->fillColor, ui::rgba(ui::colWarn));
}

TEST_F(App, ToggleScanWithoutSelectionAsksForANetwork) {
  u->ifaces = {iface("a|192.0.2.10", "eth0", "192.0.2.10", "192.0.2.0/24", "192.0.2.1", false)};
  u->toggleScan();
  EXPECT_TRUE(fake->starts.empty());
  EXPECT_EQ(desk->infos, (std::vector<std::string>{"Zarvik|Bitte mindestens ein Netzwerk auswählen."}));
  EXPECT_FALSE(u->running);
}

TEST_F(App, RefusedStartChangesNothing) {
  u->ifaces = {iface("a|192.0.2.10", "eth0", "192.0.2.10", "192.0.2.0/24", "192.0.2.1", true)};
  u->selected["a|192.0.2.10"] = true;
  fake->startResult = false;
  u->toggleScan();
  EXPECT_EQ(fake->starts.size(), 1u);
  EXPECT_FALSE(u->running);
  EXPECT_EQ(u->scanBtn->GetText(), "SCAN");
}

TEST_F(App, RefreshAppliesTheSnapshot) {
  fake->devices = {device(1, "online", {80}), device(5, "new"), device(7, "offline", {22}),
                   device(9, "back", {443, 22})};
  Progress p;
  p.Running = true;
  p.Round = 2;
  p.Phase = "Ping-Sweep";
  p.Total = 1000;
  p.Done = 35;
  p.Rate = 1234.5;
  p.ETA = 75.2;
  p.Alive = 3;
  p.Online = 3;
  p.New = 2;
  p.Offline = 1;
  fake->progress = p;
  u->refresh();
  EXPECT_EQ(u->all.size(), 4u);
  // "web" ascending: web devices, then other open ports, then none; address order inside.
  EXPECT_EQ(shownIPs(), (std::vector<std::string>{"192.0.2.1", "192.0.2.9", "192.0.2.7", "192.0.2.5"}));
  EXPECT_EQ(u->count->Text(), "  4/4 · 2 web · 2 remote");
  EXPECT_FALSE(u->empty->Visible());
  EXPECT_EQ(u->pct->text, "3.5%");
  EXPECT_DOUBLE_EQ(u->bar->Value(), 0.035);
  EXPECT_EQ(u->stAddr->Text(), "35/1'000");
  EXPECT_EQ(u->stEta->Text(), "1:15");
  EXPECT_EQ(u->stRate->Text(), "1'235/s");
  EXPECT_EQ(u->stFound->Text(), "ON 3 NEU 2 OFF 1");
  EXPECT_EQ(u->phase->Text(), "Runde 2 · Ping-Sweep");
  EXPECT_EQ(u->dot->fillColor, ui::rgba(ui::colAccent));
  EXPECT_TRUE(u->running);  // a running record switches the button too
  EXPECT_EQ(u->scanBtn->GetText(), "STOP");
  EXPECT_EQ(u->list->Length(), 4);

  // The countdown: full bar in the "ok" colour, pause ETA; labels not set keep their text.
  p.Pausing = true;
  p.PauseLeft = 4;
  p.Rate = 0.4;
  p.Total = 0;
  p.Done = 0;
  p.Alive = 0;
  fake->progress = p;
  u->refresh();
  EXPECT_EQ(u->stEta->Text(), "Pause 4s");
  EXPECT_DOUBLE_EQ(u->bar->Value(), 1.0);
  EXPECT_EQ(u->bar->fill->fillColor, ui::rgba(ui::colOk));
  EXPECT_EQ(u->pct->text, "0%");
  EXPECT_EQ(u->stAddr->Text(), "35/1'000");
  EXPECT_EQ(u->stRate->Text(), "1'235/s");
  EXPECT_EQ(u->stFound->Text(), "ON 3 NEU 2 OFF 1");
}

TEST_F(App, WholePercentFromIntegers) {
  Progress p;
  p.Running = true;
  p.Total = 100;
  p.Done = 29;
  u->renderProgress(p);
  EXPECT_EQ(u->pct->text, "29%");
}

TEST_F(App, EmptyListTexts) {
  Progress p;
  p.Running = true;
  fake->progress = p;
  u->ifaces = {iface("a|192.0.2.10", "eth0", "192.0.2.10", "192.0.2.0/24", "192.0.2.1", true)};
  u->selected["a|192.0.2.10"] = true;
  u->toggleScan();
  u->refresh();
  EXPECT_EQ(u->emptyT->Text(), "Scanne …");
  EXPECT_EQ(u->emptyS->Text(), "Gefundene Geräte erscheinen sofort.");
  fake->devices = {device(1, "online")};
  u->refresh();
  filterSelect()->SetSelected("Offline");
  EXPECT_EQ(u->filter, "offline");
  EXPECT_TRUE(u->empty->Visible());
  EXPECT_EQ(u->emptyT->Text(), "Keine Treffer");
  EXPECT_EQ(u->emptyS->Text(), "Noch kein Gerät mit passenden Ports.");
  EXPECT_EQ(u->count->Text(), "  0/1 · 0 web · 0 remote");
  filterSelect()->SetSelected("Alle Geräte");
  searchEntry()->SetText("nichts");
  EXPECT_EQ(u->emptyS->Text(), "Suche oder Filter anpassen.");
}

TEST_F(App, EmptyListTextsFollowTheRunFlag) {
  u->ifaces = {iface("a|192.0.2.10", "eth0", "192.0.2.10", "192.0.2.0/24", "192.0.2.1", true)};
  u->selected["a|192.0.2.10"] = true;
  EXPECT_EQ(u->emptyT->Text(), "Keine Geräte");
  u->toggleScan();
  EXPECT_EQ(u->emptyT->Text(), "Scanne …");
  EXPECT_EQ(u->emptyS->Text(), "Gefundene Geräte erscheinen sofort.");
  Progress p;
  p.Running = true;
  p.Phase = "ARP/Ping/TCP";
  fake->progress = p;
  u->refresh();
  EXPECT_EQ(u->emptyT->Text(), "Scanne …");
  // The run ends before any device answered: its final record is the last refresh.
  u->toggleScan();
  EXPECT_EQ(fake->stops, 1);
  p.Running = false;
  p.Cancelled = true;
  p.Phase = "Gestoppt";
  fake->progress = p;
  u->refresh();
  EXPECT_EQ(u->scanBtn->GetText(), "SCAN");
  EXPECT_TRUE(u->empty->Visible());
  EXPECT_EQ(u->emptyT->Text(), "Keine Geräte");
  EXPECT_EQ(u->emptyS->Text(), "Netzwerk wählen und Scan starten.");
}

// ---------------------------------------------------------------- filter, search and sort controls

TEST_F(App, SearchIsTrimmedAndLowerCased) {
  fake->devices = {device(1, "online", {}, "Drucker-Büro"), device(2, "online", {}, "nas")};
  u->refresh();
  searchEntry()->SetText("  DRUCKER ");
  EXPECT_EQ(u->query, "drucker");
  EXPECT_EQ(shownIPs(), (std::vector<std::string>{"192.0.2.1"}));
  searchEntry()->SetText("   ");
  EXPECT_EQ(u->query, "");
  EXPECT_EQ(u->shown.size(), 2u);
}

TEST_F(App, HeadsAndSelectFollowTheSort) {
  fake->devices = {device(3, "online", {}, "beta"), device(1, "online", {}, ""), device(2, "online", {80}, "alpha")};
  u->refresh();
  struct Step {
    std::function<void()> act;
    std::string key;
    bool desc;
    std::string select;
    std::vector<std::string> order;
  } steps[] = {
      {[&] { u->heads["ip"]->Tapped({}); }, "ip", false, "IP-Adresse", {"192.0.2.1", "192.0.2.2", "192.0.2.3"}},
      {[&] { u->heads["ip"]->Tapped({}); }, "ip", true, "IP-Adresse", {"192.0.2.3", "192.0.2.2", "192.0.2.1"}},
      // Choosing the active option again never reverses the direction.
      {[&] { u->sortSel->SetSelected("IP-Adresse"); }, "ip", true, "IP-Adresse", {"192.0.2.3", "192.0.2.2", "192.0.2.1"}},
      // Another option sorts ascending; missing host names last.
      {[&] { u->sortSel->SetSelected("Hostname"); }, "host", false, "Hostname", {"192.0.2.2", "192.0.2.3", "192.0.2.1"}},
      {[&] { u->heads["host"]->Tapped({}); }, "host", true, "Hostname", {"192.0.2.3", "192.0.2.2", "192.0.2.1"}},
      {[&] { u->sortSel->SetSelected("Zuerst gefunden"); }, "first", false, "Zuerst gefunden",
       {"192.0.2.1", "192.0.2.2", "192.0.2.3"}},
  };
  for (auto& s : steps) {
    s.act();
    EXPECT_EQ(u->sortKey, s.key);
    EXPECT_EQ(u->sortDesc, s.desc);
    EXPECT_EQ(u->sortSel->Selected(), s.select);
    EXPECT_EQ(shownIPs(), s.order) << s.key;
    for (auto& [key, h] : u->heads) {
      const bool active = key == s.key;
      EXPECT_EQ(h->txt->color, ui::rgba(active ? ui::colAccent : ui::colMuted)) << key;
      EXPECT_EQ(h->arrow->text, active && s.desc ? "▼" : "▲") << key;
    }
  }
}

TEST_F(App, ListCallbacksIgnoreStaleIndices) {
  fake->devices = {device(1, "online")};
  u->refresh();
  auto row = u->list->CreateItem();
  u->list->UpdateItem(5, row);  // beyond the list: the row keeps what it shows
  u->list->OnSelected(5);       // opens nothing, clears the selection
  EXPECT_EQ(u->list->SelectedIndex(), -1);
  u->list->UpdateItem(0, row);
}

// ---------------------------------------------------------------- network information

TEST_F(App, ApplyInfoFillsCardsAndStartsTheFirstScanOnce) {
  std::vector<Iface> list = {iface("v|10.9.0.2", "docker0", "10.9.0.2", "10.9.0.0/24", "", false),
                             iface("a|192.0.2.10", "eth0", "192.0.2.10", "192.0.2.0/24", "192.0.2.1", true, 254)};
  list[0].Virtual = true;
  ui::netState st = ui::buildNetState(list, {}, "werkbank", [](const engine::ArpEntry&) { return ""; });
  st.gwVendor = "AVM";
  u->applyInfo(list, {}, st);
  EXPECT_EQ(u->pcVal->Text(), "werkbank");
  EXPECT_EQ(u->pcSub->Text(), "192.0.2.10/24 · 02:00:00:00:00:0A");
  EXPECT_EQ(u->gwVal->Text(), "192.0.2.1");
  EXPECT_EQ(u->gwSub->Text(), "AVM");
  EXPECT_EQ(u->dnsVal->Text(), "192.0.2.53");
  EXPECT_EQ(u->dnsSub->Text(), "192.0.2.54");
  EXPECT_EQ(u->pubVal->Text(), "…");  // still busy
  ASSERT_EQ(u->ifChecks.size(), 2u);
  EXPECT_EQ(u->ifChecks[0]->GetText(), "docker0 · virt");
  EXPECT_EQ(u->ifChecks[1]->GetText(), "eth0 · GW");
  EXPECT_FALSE(u->ifChecks[0]->Checked());
  EXPECT_TRUE(u->ifChecks[1]->Checked());
  auto rowTexts = findAll<ui::RLabel>(u->ifBox);
  ASSERT_EQ(rowTexts.size(), 2u);
  EXPECT_EQ(rowTexts[1]->Text(), "192.0.2.10/24 · 254");
  // The automatic first scan, once, with the preselected adapter; checks locked.
  ASSERT_EQ(fake->starts.size(), 1u);
  EXPECT_EQ(fake->starts[0].at(0).ID, "a|192.0.2.10");
  EXPECT_TRUE(u->ifChecks[0]->Disabled());
  EXPECT_EQ(u->ifSum->Text(), "  1/2 · 254 IPs");
  // Ticking the other adapter rewrites the summary.
  u->setRunning(false);
  u->ifChecks[0]->Tapped({});
  EXPECT_EQ(u->ifSum->Text(), "  2/2 · 508 IPs");
  u->applyInfo(list, {}, st);
  EXPECT_EQ(fake->starts.size(), 1u);
}

TEST_F(App, NoPreselectedAdapterStartsNoScan) {
  std::vector<Iface> list = {iface("v|10.9.0.2", "docker0", "10.9.0.2", "10.9.0.0/24", "", false)};
  list[0].Virtual = true;
  u->applyInfo(list, {}, ui::buildNetState(list, {}, "werkbank", [](const engine::ArpEntry&) { return ""; }));
  EXPECT_TRUE(u->autoDone);
  EXPECT_TRUE(fake->starts.empty());
  EXPECT_TRUE(desk->infos.empty());
  EXPECT_EQ(u->ifSum->Text(), "  0/1 · 0 IPs");
  // Selecting later only rewrites the summary; no scan starts by itself.
  ASSERT_EQ(u->ifChecks.size(), 1u);
  u->ifChecks[0]->Tapped({});
  EXPECT_EQ(u->ifSum->Text(), "  1/1 · 254 IPs");
  EXPECT_TRUE(fake->starts.empty());
  EXPECT_FALSE(u->running);
}

TEST_F(App, ApplyInfoErrorAndNoAdapters) {
  ui::netState st;
  st.host = "";
  u->applyInfo({}, base::Error("netlink: permission denied"), st);
  EXPECT_EQ(u->ifSum->Text(), "Fehler: netlink: permission denied");
  auto labels = findAll<ui::RLabel>(u->ifBox);
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0]->Text(), "Keine aktiven IPv4-Interfaces.");
  EXPECT_EQ(u->pcVal->Text(), "–");
  EXPECT_EQ(u->pcSub->Text(), "");
  EXPECT_EQ(u->gwVal->Text(), "–");
  EXPECT_EQ(u->gwSub->Text(), "kein Standard-Gateway");
  EXPECT_EQ(u->dnsVal->Text(), "–");
  EXPECT_EQ(u->dnsSub->Text(), "nicht ermittelbar");
  EXPECT_TRUE(fake->starts.empty());
  EXPECT_TRUE(desk->infos.empty());  // no dialog from the automatic start
}

TEST_F(App, PublicAnswerSurvivesTheAdapterInformation) {
  engine::PublicInfo p;
  p.IP = "203.0.113.7";
  p.ISP = "Beispiel AG";
  p.Country = "Deutschland";
  p.Source = "ipify";
  u->applyPublic({p, {}});
  EXPECT_EQ(u->pubVal->Text(), "203.0.113.7");
  EXPECT_EQ(u->pubVal->ColorName(), "foreground");
  EXPECT_EQ(u->pubSub->Text(), "Beispiel AG · Deutschland");
  u->applyInfo({}, {}, ui::netState{});
  EXPECT_EQ(u->pubVal->Text(), "203.0.113.7");
  // A new query: busy and muted, the sub-line keeps the old answer until the new one arrives.
  u->markPublicBusy();
  EXPECT_EQ(u->pubVal->Text(), "…");
  EXPECT_EQ(u->pubVal->ColorName(), "zar-muted");
  EXPECT_EQ(u->pubSub->Text(), "Beispiel AG · Deutschland");
  u->applyPublic(base::Result<engine::PublicInfo>::fail("alle Dienste ohne Antwort"));
  EXPECT_EQ(u->pubVal->Text(), "n/a");
  EXPECT_EQ(u->pubVal->ColorName(), "zar-muted");
  EXPECT_EQ(u->pubSub->Text(), "alle Dienste ohne Antwort");
}

// ---------------------------------------------------------------- details dialog

TEST_F(App, DetailsRowsAndButtons) {
  Device d = device(20, "back", {22, 443}, " nas ");
  d.MAC = "aa:bb:cc:00:11:22";
  d.Banner = "SSH: OpenSSH_9.2 | Telnet: login";
  d.Category = " ";
  d.Type = "NAS";
  auto dlg = ui::detailsDialog(*u, d);
  const auto all = texts(dlg->Root());
  for (const char* t : {"STATUS", "IP", "HOST", "MAC", "PORTS", "BANNER"}) EXPECT_TRUE(contains(all, t)) << t;
  EXPECT_FALSE(contains(all, "TITEL"));  // blank values leave their row out
  std::vector<std::string> values;
  for (auto& l : findAll<tk::Label>(dlg->Root())) values.push_back(l->GetText());
  EXPECT_TRUE(contains(values, "wieder online"));
  EXPECT_TRUE(contains(values, " nas "));
  EXPECT_TRUE(contains(values, "AA:BB:CC:00:11:22"));
  EXPECT_TRUE(contains(values, "22, 443"));
  EXPECT_TRUE(contains(values, "SSH: OpenSSH_9.2\nTelnet: login"));
  for (auto& l : findAll<tk::Label>(dlg->Root()))
    if (l->GetText() == " nas ") {
      EXPECT_TRUE(l->Selectable());
    }
  std::vector<std::string> buttons;
  std::map<std::string, tk::ButtonPtr> byText;
  for (auto& b : findAll<tk::Button>(dlg->Root())) {
    buttons.push_back(b->GetText());
    byText[b->GetText()] = b;
  }
  EXPECT_EQ(buttons, (std::vector<std::string>{"Schliessen", "SSH", "HTTPS", "IP"}));
  EXPECT_EQ(byText["SSH"]->GetIcon(), tk::themeIcon("contentCopy"));
  EXPECT_EQ(byText["HTTPS"]->GetIcon(), ui::resourceOf(ui::icoLock));
  // The heading: the stored category only ("unknown" for a blank one) and the type text.
  bool unknownTile = false;
  for (auto& img : findAll<tk::Image>(dlg->Root()))
    if (img->resource == ui::categoryTile("unknown")) unknownTile = true;
  EXPECT_TRUE(unknownTile);
  byText["IP"]->Tapped({});
  byText["SSH"]->Tapped({});
  EXPECT_EQ(desk->clipboard, (std::vector<std::string>{"192.0.2.20", "ssh 192.0.2.20"}));
  EXPECT_EQ(desk->notes, (std::vector<std::string>{"Zarvik|Kopiert: ssh 192.0.2.20"}));
  byText["HTTPS"]->Tapped({});
  EXPECT_EQ(desk->urls, (std::vector<std::string>{"https://192.0.2.20/"}));
}

TEST_F(App, DetailsWithoutPortsHasOnlyTheAddressButton) {
  auto dlg = ui::detailsDialog(*u, device(4, "online"));
  std::vector<std::string> buttons;
  for (auto& b : findAll<tk::Button>(dlg->Root())) buttons.push_back(b->GetText());
  EXPECT_EQ(buttons, (std::vector<std::string>{"Schliessen", "IP"}));
  EXPECT_FALSE(contains(texts(dlg->Root()), "PORTS"));
}

// ---------------------------------------------------------------- refused background tasks

// Waits for what a background task does; the limit only guards against a hang.
template <class F>
bool waitFor(F cond) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return cond();
}
using testsupport::allowThreads;
using testsupport::childFails;
using testsupport::refuseThreads;
// Under a task limit (in a child process): start-up and the public-IP refresh button get no
// thread; the public-IP card shows why, nothing ends the program, and once threads are free again
// a tap brings the refresh task and the adapter loader back.
TEST_F(App, RefusedBackgroundTasksNeverEndTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::atomic<int> listed{0};
  u->sys.listInterfaces = [&] {
    ++listed;
    return base::Result<std::vector<Iface>>{};
  };
  u->sys.fetchPublicIP = [](const engine::Ctx&) { return base::Result<engine::PublicInfo>::fail("keine Antwort"); };
  tk::ButtonPtr refreshBtn;
  for (auto& b : findAll<tk::Button>(root))
    if (b->GetIcon() == tk::themeIcon("viewRefresh")) refreshBtn = b;
  ASSERT_TRUE(refreshBtn);
  EXPECT_EXIT(
      {
        if (!refuseThreads()) childFails(2, "task limit not in force");
        u->start();
        if (u->pubVal->Text() != "n/a" || u->pubSub->Text() != "Abfrage nicht gestartet: zu viele Threads")
          childFails(3, "start-up: no error on the public-IP card");
        u->info.pubSub.clear();
        refreshBtn->Tapped({});
        if (u->pubSub->Text() != "Abfrage nicht gestartet: zu viele Threads") childFails(4, "tap: no error on the card");
        if (listed.load() != 0) childFails(5, "adapter loader ran without a thread");
        allowThreads();
        refreshBtn->Tapped({});
        // The query's task takes over the refresh task, whose next tick starts the adapter loader.
        if (!waitFor([&] { return listed.load() == 1; })) childFails(6, "adapter loader not tried again");
        u->markDirty();
        if (!waitFor([&] { return !u->dirty.load(); })) childFails(7, "no refresh task");
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------- CSV export

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/zarvik-app-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string path;
};

std::string readFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST_F(App, ExportWithoutDevicesSaysSo) {
  u->exportCSV();
  EXPECT_EQ(desk->infos, (std::vector<std::string>{"CSV-Export|Noch keine Geräte zum Exportieren."}));
}

TEST_F(App, ExportThroughTheFileDialogWritesEveryDevice) {
  fake->devices = {device(1, "online", {80}, "=cmd|' /C calc'!A0"), device(2, "offline"), device(3, "new", {22})};
  u->refresh();
  filterSelect()->SetSelected("Offline");  // the list shows one; the file holds all three
  ASSERT_EQ(u->shown.size(), 1u);
  TempDir dir;
  auto dlg = ui::csvDialog(*u, u->all);
  const std::string proposed = dlg->NameEntry()->GetText();
  EXPECT_EQ(proposed.rfind("zar-scan-", 0), 0u);
  EXPECT_EQ(proposed.substr(proposed.size() - 4), ".csv");
  EXPECT_EQ(proposed.size(), std::string("zar-scan-2025-03-07_0941.csv").size());
  dlg->SetLocation(dir.path);
  dlg->NameEntry()->SetText("geraete.csv");
  dlg->Save();
  const std::string bytes = readFile(dir.path + "/geraete.csv");
  EXPECT_EQ(bytes, ui::csvDocument(u->all));
  EXPECT_EQ(bytes.rfind("\xEF\xBB\xBFStatus;IP;MAC;", 0), 0u);
  EXPECT_NE(bytes.find("online;192.0.2.1;;;'=cmd|' /C calc'!A0;80;"), std::string::npos);
  EXPECT_NE(bytes.find("\noffline;192.0.2.2;"), std::string::npos);
  EXPECT_NE(bytes.find("\nnew;192.0.2.3;;;;22;"), std::string::npos);
}

// Hostile texts in every column a device, the network or the system (the adapter name) fills,
// saved through the dialog: no cell of the file starts a formula, and guarded cells keep their
// quotes.
TEST_F(App, ExportGuardsEveryDeviceSuppliedColumn) {
  struct Row {
    const char* type;
    const char* vendor;
    const char* host;
    const char* title;
    const char* server;
    const char* banner;
    const char* url;
    const char* iface;
    const char* line;  // the row as written
  } rows[] = {
      {"=cmd|' /C calc'!A0", "", "", "=cmd|' /C calc'!A0", "", "", "", "",
       "new;192.0.2.1;;;;80;'=cmd|' /C calc'!A0;'=cmd|' /C calc'!A0;;;;\n"},
      {"", "@ACME", "-x", "", "+1", "", "=HYPERLINK(\"http://198.51.100.9\")", "",
       "new;192.0.2.2;;'@ACME;'-x;80;;;'+1;;\"'=HYPERLINK(\"\"http://198.51.100.9\"\")\";\n"},
      {"\tTab", "", "", "\r=1", "", "SSH: =1;2", "", "",
       "new;192.0.2.3;;;;80;\"'\tTab\";\"'\r'=1\";;\"SSH: =1;2\";;\n"},
      {"", "", "", "", "", "=SSH\nx", "-1", "",
       "new;192.0.2.4;;;;80;;;;\"'=SSH\nx\";'-1;\n"},
      // Leading control characters hide no formula; the adapter name is guarded too.
      {"\x01\x1B=1+1", "", "\x7F-x", "", "", "", "", "=1+1",
       "new;192.0.2.5;;;'\x7F-x;80;'\x01\x1B=1+1;;;;;'=1+1\n"},
      // A spreadsheet may split at "," and tabs as well: such texts are quoted whole. One that
      // splits at "," alone starts a cell after each comma: the text there is guarded too.
      {"Router,=1+1", "ACME,+1", "nas, -1", "Start,=1+1", "nginx\t@x", "SSH: a,\"=1",
       "http://192.0.2.6/p,=3*3,q", "lan,=1+1",
       "new;192.0.2.6;;\"ACME,'+1\";\"nas,' -1\";80;\"Router,'=1+1\";\"Start,'=1+1\";"
       "\"nginx\t@x\";\"SSH: a,'\"\"=1\";\"http://192.0.2.6/p,'=3*3,q\";\"lan,'=1+1\"\n"},
  };
  std::vector<Device> devs;
  for (size_t i = 0; i < std::size(rows); ++i) {
    Device d = device(static_cast<uint32_t>(i + 1), "new", {80});
    d.Type = rows[i].type;
    d.Vendor = rows[i].vendor;
    d.Hostname = rows[i].host;
    d.Title = rows[i].title;
    d.Server = rows[i].server;
    d.Banner = rows[i].banner;
    d.URL = rows[i].url;
    d.Iface = rows[i].iface;
    devs.push_back(d);
  }
  fake->devices = devs;
  u->refresh();
  TempDir dir;
  auto dlg = ui::csvDialog(*u, u->all);
  dlg->SetLocation(dir.path);
  dlg->NameEntry()->SetText("feindlich.csv");
  dlg->Save();
  const std::string bytes = readFile(dir.path + "/feindlich.csv");
  std::string want = "\xEF\xBB\xBFStatus;IP;MAC;Hersteller;Hostname;Ports;Gerätetyp;Titel;Server;Banner;URL;Interface\n";
  for (const auto& r : rows) want += r.line;
  EXPECT_EQ(bytes, want);

  // Read as written, as LibreOffice's import dialog reads it by default (split at ",", ";" and
  // tabs) and split at "," alone: no cell reads as a formula. Split at ",", ";" and tabs, every
  // row keeps its twelve cells and every device text reads back as it was (behind its
  // apostrophes where guarded).
  ASSERT_TRUE(bytes.starts_with("\xEF\xBB\xBF"));
  for (const auto& im : testsupport::kImports) {
    std::vector<std::vector<std::string>> cells;
    ASSERT_TRUE(testsupport::readCells(std::string_view(bytes).substr(3), im.separators, cells,
                                       im.lenient));
    for (size_t i = 0; i < cells.size(); ++i)
      for (const std::string& cell : cells[i])
        EXPECT_FALSE(testsupport::readsAsFormula(cell, im.pastQuotes))
            << "split at " << im.separators << ", line " << i + 1 << ": cell " << cell;
  }
  std::vector<std::vector<std::string>> read;
  ASSERT_TRUE(testsupport::readCells(std::string_view(bytes).substr(3), ",;\t", read));
  ASSERT_EQ(read.size(), std::size(rows) + 1);
  for (size_t i = 0; i < std::size(rows); ++i) {
    const auto& cells = read[i + 1];
    ASSERT_EQ(cells.size(), 12u) << "row " << i;
    const Row& r = rows[i];
    const std::pair<size_t, const char*> texts[] = {{3, r.vendor}, {4, r.host},   {6, r.type},
                                                    {7, r.title},  {8, r.server}, {9, r.banner},
                                                    {10, r.url},   {11, r.iface}};
    for (const auto& [col, text] : texts)
      EXPECT_TRUE(testsupport::guardedFormOf(cells[col], text))
          << "row " << i << ", column " << col << " reads " << cells[col];
  }
}

TEST(CsvWriter, FailuresAreReportedCancelIsSilent) {
  std::vector<Device> devs = {device(1, "online")};
  std::vector<std::string> reports;
  auto report = [&](const base::Error& e) { reports.push_back(e.text); };

  ui::csvWriterStep(devs, nullptr, {}, report);                           // cancelled
  ui::csvWriterStep(devs, nullptr, base::Error("dialog failed"), report);  // dialog error
  EXPECT_TRUE(reports.empty());

  // A full disk: the write fails.
  int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ui::csvWriterStep(devs, std::make_unique<tk::FileWriter>(fd, "/dev/full"), {}, report);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("Schreiben fehlgeschlagen"), std::string::npos);

  // A close that fails is a failed save as well; a write failure comes first; close always runs.
  struct Case {
    const char* writeErr;
    const char* closeErr;
    const char* want;
  } cases[] = {{"", "", ""}, {"", "Schließen fehlgeschlagen: Input/output error", "Schließen fehlgeschlagen: Input/output error"},
               {"Schreiben fehlgeschlagen: No space left on device", "Schließen fehlgeschlagen: x",
                "Schreiben fehlgeschlagen: No space left on device"}};
  for (const auto& c : cases) {
    std::string written;
    int closes = 0;
    base::Error e = ui::writeCSV(
        devs,
        [&](std::string_view b) {
          written += b;
          return base::Error(c.writeErr);
        },
        [&] {
          ++closes;
          return base::Error(c.closeErr);
        });
    EXPECT_EQ(e.text, c.want);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(written, ui::csvDocument(devs));
  }
}

}  // namespace

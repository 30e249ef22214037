// The window content, built once: header, information cards, networks and progress panels,
// the device panel with its head, column heads, list and empty-state overlay, and the footer.
// Also the filter, search and sort state applied to the list and its heads.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "engine/banner.h"
#include "toolkit/scroll.h"
#include "toolkit/theme.h"
#include "ui/devrow.h"
#include "ui/filter.h"
#include "ui/theme.h"
#include "ui/ui.h"

namespace ui {

namespace {

// Option label of the filter select -> filter key, in option order.
const std::vector<std::pair<std::string, std::string>>& filterLabels() {
  static const std::vector<std::pair<std::string, std::string>> labels = [] {
    std::vector<std::pair<std::string, std::string>> v;
    for (const FilterOption& o : filterOptions) v.emplace_back(o.label, o.key);
    return v;
  }();
  return labels;
}

std::vector<std::string> sortLabels() {
  std::vector<std::string> v;
  for (const SortOption& o : sortOptions) v.emplace_back(o.label);
  return v;
}

}  // namespace

tk::ObjectPtr UI::build() {
  scanBtn = tk::newButtonWithIcon("SCAN", resourceOf(icoPlay), [this] { toggleScan(); });
  scanBtn->SetImportance(tk::Importance::High);

  ifSum = newRL("", "zar-muted", "helperText", false, true);
  ifBox = tk::newVBox(newRL("lese Netzwerkinterfaces …", "zar-muted", "text", false, true));
  dot = tk::newCircle(rgba(colFaint));

  list = tk::newList([this] { return static_cast<int>(shown.size()); },
                     [this]() -> tk::ObjectPtr { return newDeviceRow(this); },
                     [this](int i, const tk::ObjectPtr& item) {
                       if (i < 0 || static_cast<size_t>(i) >= shown.size()) return;
                       if (auto row = std::dynamic_pointer_cast<DeviceRow>(item)) row->set(engine::Device(shown[i]));
                     });
  list->OnSelected = [this](int i) {
    if (i >= 0 && static_cast<size_t>(i) < shown.size()) showDetails(engine::Device(shown[i]));
    list->UnselectAll();
  };

  emptyT = newRL("Keine Geräte", "foreground", "text", true, true)->noTrunc();
  emptyS = newRL("Netzwerk wählen und Scan starten.", "zar-muted", "helperText", false, false)->noTrunc();
  empty = tk::newCenter(tk::newVBox(tk::newCenter(emptyT), tk::newCenter(emptyS)));

  return buildDesktop();
}

tk::ObjectPtr UI::buildDesktop() {
  // 1. Header: its texts, the CSV and sound buttons, the two groups.
  auto icon = tk::newImageFromResource(appIcon());
  icon->fillMode = tk::ImageFill::Contain;
  auto zar = monoText("ZAR", rgba(colFg), 17, true);
  auto vik = monoText("VIK", rgba(colAccent), 17, true);
  auto version = monoText("v1.4.12  // ports :80 :443 :22 :23 :5900", rgba(colFaint), 11, false);
  auto csvBtn = tk::newButtonWithIcon("CSV", tk::themeIcon("download"), [this] { exportCSV(); });
  csvBtn->SetImportance(tk::Importance::Medium);
  auto sound = soundButton();
  auto headerLeft = tk::newHBox(fixedSize(icon, {30, 30}), tk::newCenter(tk::newHBox(zar, vik)), tk::newCenter(version));
  auto headerRight = tk::newHBox(sound, csvBtn, fixedSize(scanBtn, {130, 32}));
  auto header = tk::newBorder(nullptr, nullptr, headerLeft, headerRight);

  // 2. Information cards.
  pubVal = newRL("…", "zar-muted", "subHeadingText", true, true);
  pubSub = newRL(" ", "zar-muted", "helperText", false, false);
  gwVal = newRL("…", "zar-accent", "subHeadingText", true, true);
  gwSub = newRL(" ", "zar-muted", "helperText", false, false);
  pcVal = newRL("…", "foreground", "subHeadingText", true, true);
  pcSub = newRL(" ", "zar-muted", "helperText", false, true);
  dnsVal = newRL("…", "foreground", "subHeadingText", true, true);
  dnsSub = newRL(" ", "zar-muted", "helperText", false, true);
  auto refreshBtn = tk::newButtonWithIcon("", tk::themeIcon("viewRefresh"), [this] {
    // Every tap starts one more query, also while one is running.
    startPublicLoader();
  });
  refreshBtn->SetImportance(tk::Importance::Low);
  auto cards = tk::newGridWithColumns(4, infoCard(resourceOf(icoGlobe), "WAN / Öffentliche IP", pubVal, pubSub,
                                                  fixedSize(refreshBtn, {20, 18})),
                                      infoCard(resourceOf(icoGw), "Gateway", gwVal, gwSub),
                                      infoCard(resourceOf(icoPc), "Dieser PC", pcVal, pcSub),
                                      infoCard(resourceOf(icoDns), "DNS", dnsVal, dnsSub));

  // 3. Networks panel.
  auto ifScroll = tk::newVScroll(ifBox);
  ifScroll->SetMinSize({0, 82});
  auto netPanel = panel(tk::newBorder(tk::newBorder(nullptr, nullptr, caption("Netzwerke"), nullptr, ifSum), nullptr,
                                      nullptr, nullptr, ifScroll),
                        7);

  // 4. Progress panel.
  pct = monoText("0%", rgba(colFg), 22, true);
  phase = newRL("bereit", "zar-muted", "helperText", false, true);
  bar = newThinBar(4);
  stAddr = newRL("–", "foreground", "text", true, true);
  stEta = newRL("–", "zar-accent", "text", true, true);
  stRate = newRL("–", "foreground", "text", true, true);
  stFound = newRL("–", "foreground", "text", true, true);
  auto dotGroup = tk::newBorder(nullptr, nullptr, tk::newCenter(fixedSize(dot, {7, 7})), nullptr, phase);
  progTop = tk::newBorder(nullptr, nullptr, pct, nullptr, pad(dotGroup, 0, 0, 8, 0));
  auto figures = tk::newGridWithColumns(4, stat("Adressen", stAddr), stat("ETA", stEta), stat("Tempo", stRate),
                                        stat("Status", stFound));
  auto progPanel = panel(tk::newVBox(progTop, bar, figures), 7);

  // 5. Device count.
  count = newRL("", "zar-muted", "helperText", false, true)->noTrunc();

  // 6. Filter select; its first selection runs the filter once (before the head exists).
  std::vector<std::string> filterOpts;
  for (const auto& [label, key] : filterLabels()) filterOpts.push_back(label);
  auto filterSel = tk::newSelect(filterOpts, [this](const std::string& label) {
    for (const auto& [l, key] : filterLabels())
      if (l == label) filter = key;
    applyFilter();
  });
  filterSel->SetSelected("Alle Geräte");

  // 7. Sort select, nothing selected yet.
  sortSel = tk::newSelect(sortLabels(), [this](const std::string& label) {
    for (const SortOption& o : sortOptions)
      if (label == o.label && sortKey != o.key) setSort(o.key, false);
  });

  // 8. Search entry.
  auto search = tk::newEntry();
  search->SetPlaceHolder("Suche: IP, Hersteller, Typ …");
  search->OnChanged = [this](const std::string& text) {
    query = base::toLowerStr(base::trimSpace(text));
    applyFilter();
  };

  // 9. The device panel head.
  devHead = tk::newBorder(nullptr, nullptr,
                          tk::newHBox(tk::newCenter(caption("Geräte")), tk::newCenter(count)),
                          tk::newHBox(fixedSize(filterSel, {220, 30}), fixedSize(sortSel, {150, 30})), search);

  // 10. Column heads.
  auto head = [this](const std::string& label, const std::string& key) {
    auto h = newSortHead(label, [this, key] { setSort(key, true); });
    heads[key] = h;
    return h;
  };
  auto hStatus = head("●", "status");
  auto hType = head("Typ", "type");
  auto hIP = head("IP", "ip");
  auto hHost = head("Host", "host");
  auto hVendor = head("Hersteller", "vendor");
  auto hMAC = head("MAC", "mac");
  auto hWeb = head("Ports", "web");
  auto headRow = tk::newContainer(rowCols, {tk::newHBox(hStatus), tk::newHBox(hType),
                                            tk::newHBox(hIP, caption("/"), hHost),
                                            tk::newHBox(hVendor, caption("/"), hMAC), tk::newHBox(hWeb)});

  // 11. Heads and sort select show the start-up sort.
  showSort();

  // 12. Device panel.
  auto sep = tk::newRectangle(rgba(colLine));
  sep->SetMinSize({0, 1});
  auto devTop = tk::newVBox(devHead, pad(headRow, 2, 0, 2, 2), sep);
  auto devPanel = panel(tk::newBorder(devTop, nullptr, nullptr, nullptr, tk::newStack(list, empty)), 7);

  // 13. Footer, top area, root.
  auto footer = monoText("OUI: IEEE  ·  Typ: HTTP/HTTPS, TLS-Zertifikat, Titel  ·  ARP: " + sys.arpMechanism,
                         rgba(colFaint), 10, false);
  auto middle = tk::newGridWithColumns(2, netPanel, progPanel);
  auto top = tk::newVBox(header, cards, middle);
  auto bg = tk::newRectangle(rgba(colBg));
  return tk::newStack(bg, pad(tk::newBorder(top, footer, nullptr, nullptr, devPanel), 8, 6, 10, 10));
}

void UI::applyFilter() {
  if (!list) return;
  FilterResult r = ui::applyFilter(all, filter, query, sortKey, sortDesc);
  shown = std::move(r.shown);
  list->Refresh();
  if (count) {
    const std::string text = countText(shown.size(), all.size(), r.web, r.remote);
    if (text != count->Text()) {
      count->Set(text);
      if (devHead) devHead->Refresh();
    }
  }
  renderEmpty();
}

void UI::renderEmpty() {
  if (!shown.empty()) {
    if (empty) showIf(empty, false);
    return;
  }
  auto [title, sub] = emptyTexts(!all.empty(), filter, query, running);
  if (emptyT) emptyT->Set(title);
  if (emptyS) emptyS->Set(sub);
  if (empty) showIf(empty, true);
}

void UI::setSort(const std::string& key, bool toggle) {
  if (toggle && key == sortKey) {
    sortDesc = !sortDesc;
  } else {
    sortKey = key;
    sortDesc = false;
  }
  showSort();
  applyFilter();
}

void UI::showSort() {
  for (auto& [key, h] : heads) h->setState(key == sortKey, sortDesc);
  if (!sortSel) return;
  const std::string name = sortName(sortKey);
  if (!name.empty() && sortSel->Selected() != name) sortSel->SetSelected(name);
}

}  // namespace ui

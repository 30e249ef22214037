#include "ui/filter.h"

#include <algorithm>
#include <cstdio>

#include "base/text.h"
#include "engine/banner.h"
#include "engine/classify.h"
#include "oui/short.h"
#include "ui/devtext.h"

namespace ui {

const std::vector<FilterOption> filterOptions = {
    {"all", "Alle Geräte"},
    {"online", "Online"},
    {"new", "Neu / wieder online"},
    {"offline", "Offline"},
    {"web", "Web (80/443)"},
    {"remote", "Fernzugriff (SSH/Telnet/VNC)"},
    {"ports", "Mit offenen Ports"},
};

const std::vector<SortOption> sortOptions = {
    {"web", "Web zuerst"},   {"ip", "IP-Adresse"}, {"host", "Hostname"},
    {"type", "Gerätetyp"},   {"vendor", "Hersteller"}, {"mac", "MAC-Adresse"},
    {"status", "Status"},    {"first", "Zuerst gefunden"},
};

bool passesFilter(std::string_view filter, const engine::Device& d) {
  if (filter == "online") return d.Status != "offline";
  if (filter == "new") return d.Status == "new" || d.Status == "back";
  if (filter == "offline") return d.Status == "offline";
  if (filter == "web") return d.Web;
  if (filter == "remote") return engine::hasRemotePort(d.Ports);
  if (filter == "ports") return !d.Ports.empty();
  return true;
}

std::string searchText(const engine::Device& d) {
  std::string ports;
  for (size_t i = 0; i < d.Ports.size(); ++i) {
    if (i) ports += ' ';
    ports += std::to_string(d.Ports[i]);
  }
  std::string s;
  for (const std::string* f : std::initializer_list<const std::string*>{&d.IP, &d.MAC, &d.Vendor, &d.Hostname, &d.Type, &d.Title,
                               &d.Server, &d.Banner, &ports}) {
    if (f != &d.IP) s += ' ';
    s += *f;
  }
  return base::toLowerStr(s);
}

bool visible(std::string_view filter, std::string_view query, const engine::Device& d) {
  if (!passesFilter(filter, d)) return false;
  if (query.empty()) return true;
  return searchText(d).find(query) != std::string::npos;
}

sortVal sortValue(std::string_view key, const engine::Device& d) {
  sortVal v;
  if (key == "web") {
    v.num = d.Web ? 0 : (!d.Ports.empty() ? 1 : 2);
  } else if (key == "host") {
    v.text = base::toLowerStr(engine::shortHost(d.Hostname));
    v.missing = v.text.empty();
  } else if (key == "type") {
    v.text = base::toLowerStr(deviceTypeText(d));
    v.missing = vendorGuess(d).first.empty() && !d.Self && !d.Web;
  } else if (key == "vendor") {
    v.text = base::toLowerStr(oui::Short(d.Vendor));
    v.missing = v.text.empty();
  } else if (key == "mac") {
    v.text = base::toLowerStr(d.MAC);
    v.missing = v.text.empty();
  } else if (key == "status") {
    v.num = d.Status == "new" ? 0 : d.Status == "back" ? 1 : d.Status == "offline" ? 3 : 2;
  } else if (key == "first") {
    v.num = d.FirstSeen;
  } else {
    v.num = d.IPNum;
  }
  return v;
}

namespace {
int compareVals(const sortVal& a, const sortVal& b) {
  // Byte order of the UTF-8 forms: std::string compares as unsigned char.
  if (int c = a.text.compare(b.text); c != 0) return c < 0 ? -1 : 1;
  if (a.num != b.num) return a.num < b.num ? -1 : 1;
  return 0;
}

bool lessByValues(const sortVal& va, const sortVal& vb, bool desc, uint32_t ipA, uint32_t ipB) {
  if (va.missing != vb.missing) return vb.missing;
  int c = compareVals(va, vb);
  if (c == 0) return ipA < ipB;
  return desc ? c > 0 : c < 0;
}
}  // namespace

bool sortLess(std::string_view key, bool desc, const engine::Device& a, const engine::Device& b) {
  return lessByValues(sortValue(key, a), sortValue(key, b), desc, a.IPNum, b.IPNum);
}

std::string sortName(std::string_view key) {
  for (const auto& o : sortOptions)
    if (key == o.key) return o.label;
  return "";
}

FilterResult applyFilter(const std::vector<engine::Device>& all, std::string_view filter,
                         std::string_view query, std::string_view sortKey, bool sortDesc) {
  FilterResult r;
  std::vector<std::pair<sortVal, size_t>> keyed;
  keyed.reserve(all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    const auto& d = all[i];
    if (d.Web) ++r.web;
    if (engine::hasRemotePort(d.Ports)) ++r.remote;
    if (visible(filter, query, d)) keyed.emplace_back(sortValue(sortKey, d), i);
  }
  // Each sort value is computed once per pass; the order equals comparing afresh each time.
  std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& x, const auto& y) {
    return lessByValues(x.first, y.first, sortDesc, all[x.second].IPNum, all[y.second].IPNum);
  });
  r.shown.reserve(keyed.size());
  for (const auto& k : keyed) r.shown.push_back(all[k.second]);
  return r;
}

std::string countText(size_t shown, size_t all, int64_t web, int64_t remote) {
  if (all == 0) return "";
  char buf[128];
  std::snprintf(buf, sizeof buf, "  %zu/%zu · %lld web · %lld remote", shown, all,
                static_cast<long long>(web), static_cast<long long>(remote));
  return buf;
}

std::pair<std::string, std::string> emptyTexts(bool anyDevices, std::string_view filter,
                                               std::string_view query, bool running) {
  if (anyDevices && filter != "all" && query.empty())
    return {"Keine Treffer", "Noch kein Gerät mit passenden Ports."};
  if (anyDevices) return {"Keine Treffer", "Suche oder Filter anpassen."};
  if (running) return {"Scanne …", "Gefundene Geräte erscheinen sofort."};
  return {"Keine Geräte", "Netzwerk wählen und Scan starten."};
}

}  // namespace ui

#include "ui/netview.h"

#include <cstdio>

#include "base/text.h"
#include "ui/devtext.h"
#include "ui/progress_view.h"

namespace ui {

namespace {
std::string dotted(const std::array<uint8_t, 4>& ip) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", ip[0], ip[1], ip[2], ip[3]);
  return buf;
}
std::string withPrefix(const engine::Iface& f) {
  return f.IP + "/" + std::to_string(f.Prefix);
}
}  // namespace

std::string macUpper(const engine::ArpEntry& e) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", e.MAC[0], e.MAC[1], e.MAC[2],
                e.MAC[3], e.MAC[4], e.MAC[5]);
  return buf;
}

netState buildNetState(const std::vector<engine::Iface>& ifaces,
                       const std::vector<engine::ArpEntry>& arp, const std::string& host,
                       const std::function<std::string(const engine::ArpEntry&)>& vendorOf) {
  netState s;
  for (const auto& f : ifaces) {
    if (f.Gateway.empty()) continue;
    s.gw = f.Gateway;
    s.dns = f.DNS;
    s.ip = withPrefix(f);
    s.mac = f.MAC;
    s.ifname = f.Name;
    break;
  }
  if (s.ip.empty() && !ifaces.empty()) {
    s.ip = withPrefix(ifaces.front());
    s.mac = ifaces.front().MAC;
    s.ifname = ifaces.front().Name;
  }
  if (!s.gw.empty()) {
    for (const auto& e : arp)
      if (dotted(e.IP) == s.gw) s.gwVendor = firstNonEmpty({vendorOf(e), macUpper(e)});
  }
  s.host = host;
  return s;
}

std::string publicSubLine(const engine::PublicInfo& p) {
  std::string place = join(nonEmpty({p.City, p.Country}), ", ");
  std::string provider = join(nonEmpty({p.ISP, place}), " · ");
  return firstNonEmpty({provider, "via " + p.Source});
}

CardTexts cardTexts(const netState& s) {
  CardTexts t;
  t.pubVal = s.pubBusy ? "…" : firstNonEmpty({s.pubIP, "…"});
  t.pubMuted = s.pubBusy || s.pubErr;
  // A single blank when nothing is stored, so the line keeps its height (the blank itself does
  // not count as a text for firstNonEmpty, hence the explicit fall-back).
  t.pubSub = firstNonEmpty({s.pubSub});
  if (t.pubSub.empty()) t.pubSub.assign(1, ' ');
  if (!s.loaded) return t;
  t.adaptersShown = true;
  t.pcVal = firstNonEmpty({s.host, "–"});
  t.pcSub = join(nonEmpty({s.ip, base::toUpperStr(s.mac)}), " · ");
  t.gwVal = firstNonEmpty({s.gw, "–"});
  t.gwSub = s.gw.empty() ? "kein Standard-Gateway" : firstNonEmpty({s.gwVendor, s.ifname});
  if (s.dns.empty()) {
    t.dnsVal = "–";
    t.dnsSub = "nicht ermittelbar";
  } else {
    t.dnsVal = s.dns.front();
    std::vector<std::string> rest(s.dns.begin() + 1, s.dns.end());
    t.dnsSub = firstNonEmpty({join(rest, " · "), "primär"});
  }
  return t;
}

std::string ifaceCheckText(const engine::Iface& f) {
  std::string t = f.Name;
  if (!f.Gateway.empty()) t += " · GW";
  if (f.Virtual) t += " · virt";
  return t;
}

std::string ifaceDetail(const engine::Iface& f) {
  std::string t = withPrefix(f) + " · " + fmtInt(f.Hosts);
  if (f.Limited) t += " · max /16";
  return t;
}

bool anySelected(const std::vector<engine::Iface>& ifaces,
                 const std::map<std::string, bool>& selected) {
  for (const auto& f : ifaces)
    if (auto it = selected.find(f.ID); it != selected.end() && it->second) return true;
  return false;
}

std::string ifSumText(const std::vector<engine::Iface>& ifaces,
                      const std::map<std::string, bool>& selected) {
  long long n = 0, hosts = 0;
  for (const auto& f : ifaces)
    if (auto it = selected.find(f.ID); it != selected.end() && it->second) ++n, hosts += f.Hosts;
  return "  " + std::to_string(n) + "/" + std::to_string(ifaces.size()) + " · " + fmtInt(hosts) +
         " IPs";
}

}  // namespace ui

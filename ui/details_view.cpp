#include "ui/details_view.h"

#include <ctime>

#include "base/text.h"
#include "ui/devtext.h"

namespace ui {

std::string fmtDayTime(int64_t unixMs) {
  std::time_t t = static_cast<std::time_t>(unixMs / 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%d.%m. %H:%M:%S", &tm);
  return buf;
}

namespace {
std::string statusText(const std::string& s) {
  if (s == "new") return "neu online";
  if (s == "online") return "online";
  if (s == "back") return "wieder online";
  if (s == "offline") return "OFFLINE";
  return "";
}

// Built by appending, not by replacing in place: g++ 12 misreads in-place replace as an
// overlapping copy (-Wrestrict).
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  size_t at = 0;
  for (size_t pos; (pos = s.find(from, at)) != std::string_view::npos; at = pos + from.size()) {
    out.append(s.substr(at, pos - at));
    out.append(to);
  }
  out.append(s.substr(at));
  return out;
}
}  // namespace

std::vector<std::pair<std::string, std::string>> detailRows(const engine::Device& d) {
  std::string ports;
  for (size_t i = 0; i < d.Ports.size(); ++i) {
    if (i) ports += ", ";
    ports += std::to_string(d.Ports[i]);
  }
  std::vector<std::pair<std::string, std::string>> all = {
      {"Status", statusText(d.Status)},
      {"Zuletzt", fmtDayTime(d.LastSeen)},
      {"Erstmals", fmtDayTime(d.FirstSeen)},
      {"IP", d.IP},
      {"Host", d.Hostname},
      {"MAC", base::toUpperStr(d.MAC)},
      {"Hersteller", d.Vendor},
      {"Ports", ports},
      {"Titel", d.Title},
      {"Server", d.Server},
      {"Banner", replaceAll(d.Banner, " | ", "\n")},
      {"HTTP", d.Detail},
      {"Quelle", join(d.Sources, ", ")},
      {"Netz", d.Iface},
  };
  std::vector<std::pair<std::string, std::string>> rows;
  for (auto& r : all)
    if (!base::trimSpace(r.second).empty()) rows.push_back(std::move(r));
  return rows;
}

std::string portButtonLabel(int64_t port) {
  switch (port) {
    case 80: return "HTTP";
    case 443: return "HTTPS";
    case 22: return "SSH";
    case 23: return "Telnet";
    case 5900: return "VNC";
  }
  return std::to_string(port);
}

PortAction portAction(const std::string& ip, int64_t port) {
  PortAction a;
  if (port == 80 || port == 443) {
    a.openURL = true;
    a.text = (port == 80 ? "http://" : "https://") + ip + "/";
    return a;
  }
  if (port == 22)
    a.text = "ssh " + ip;
  else if (port == 23)
    a.text = "telnet " + ip;
  else
    a.text = ip + ":5900";
  a.note = "Kopiert: " + a.text;
  return a;
}

}  // namespace ui

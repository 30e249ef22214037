#include "ui/csv.h"

#include "base/text.h"

namespace ui {

std::string csvField(std::string_view s) {
  if (s.empty()) return "";
  bool quote = s == "\\." || s.find_first_of(";\"\r\n") != std::string_view::npos;
  if (!quote) {
    auto cps = base::decodeUtf8(s.substr(0, 4));
    quote = !cps.empty() && base::isSpace(cps.front());
  }
  if (!quote) return std::string(s);
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string guardFormula(std::string_view s) {
  if (!s.empty() && (s[0] == '=' || s[0] == '+' || s[0] == '-' || s[0] == '@' || s[0] == '\t' ||
                     s[0] == '\r'))
  {
    std::string out;
    out.reserve(s.size() + 1);
    out += '\'';
    out += s;
    return out;
  }
  return std::string(s);
}

std::string csvDocument(const std::vector<engine::Device>& devices) {
  std::string out = "\xEF\xBB\xBF";
  out += "Status;IP;MAC;Hersteller;Hostname;Ports;Gerätetyp;Titel;Server;Banner;URL;Interface\n";
  for (const auto& d : devices) {
    std::string ports;
    for (size_t i = 0; i < d.Ports.size(); ++i) {
      if (i) ports += ',';
      ports += std::to_string(d.Ports[i]);
    }
    const std::string fields[] = {d.Status,
                                  d.IP,
                                  d.MAC,
                                  d.Vendor,
                                  guardFormula(d.Hostname),
                                  ports,
                                  d.Type,
                                  guardFormula(d.Title),
                                  guardFormula(d.Server),
                                  guardFormula(d.Banner),
                                  d.URL,
                                  d.Iface};
    for (size_t i = 0; i < std::size(fields); ++i) {
      if (i) out += ';';
      out += csvField(fields[i]);
    }
    out += '\n';
  }
  return out;
}

std::string csvFileName(std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "zar-scan-%Y-%m-%d_%H%M.csv", &tm);
  return buf;
}

}  // namespace ui

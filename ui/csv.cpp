#include "ui/csv.h"

#include "base/text.h"

namespace ui {

namespace {

bool needsQuotes(std::string_view s) {
  if (s == "\\." || s.find_first_of(";\"\r\n") != std::string_view::npos) return true;
  auto cps = base::decodeUtf8(s.substr(0, 4));
  return !cps.empty() && base::isSpace(cps.front());
}

std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

std::string csvField(std::string_view s) {
  if (s.empty()) return "";
  return needsQuotes(s) ? quoted(s) : std::string(s);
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

std::string csvCell(std::string_view s, bool fromOutside) {
  if (!fromOutside) return csvField(s);
  const std::string guarded = guardFormula(s);
  // The apostrophe hides a leading tab from the white-space rule; a guarded text with a tab
  // stays quoted.
  if (guarded.size() != s.size() && guarded.find('\t') != std::string::npos) return quoted(guarded);
  return csvField(guarded);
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
    struct Cell {
      const std::string& text;
      bool fromOutside;  // supplied by a device or the network: formula-guarded
    };
    const Cell cells[] = {{d.Status, false},  {d.IP, false},    {d.MAC, false},    {d.Vendor, true},
                          {d.Hostname, true}, {ports, false},   {d.Type, true},    {d.Title, true},
                          {d.Server, true},   {d.Banner, true}, {d.URL, true},     {d.Iface, false}};
    for (size_t i = 0; i < std::size(cells); ++i) {
      if (i) out += ';';
      out += csvCell(cells[i].text, cells[i].fromOutside);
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

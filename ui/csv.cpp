#include "ui/csv.h"

#include "base/text.h"

namespace ui {

namespace {

// A spreadsheet's import may split at "," and tabs as well as at ";" (LibreOffice ticks all
// three by default), and it takes a double quote for the start of a quoted cell only at a
// cell's start. A field holding any of them is quoted whole, so that every reader takes it for
// one cell and no piece of it starts a cell of its own.
bool needsQuotes(std::string_view s) {
  if (s == "\\." || s.find_first_of(";,\t\"\r\n") != std::string_view::npos) return true;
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

// Characters a spreadsheet may pass over before it looks for a formula: LibreOffice drops
// every NUL of the file and can trim blanks from a cell, other readers strip further control
// characters. Judged broadly: every control character (U+0000-U+001F, U+007F-U+009F) and every
// white-space character.
bool skippedBeforeFormula(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || base::isSpace(c);
}

// Whether a cell that starts at byte `i` reads as a formula: "=", "+", "-", "@", a tab or a
// carriage return, once the characters a spreadsheet passes over are passed over. Inside a
// field (`inside`), double quotes are passed over too, and a line feed ends the look: the next
// cell starts behind it.
bool startsFormula(std::string_view s, size_t i, bool inside) {
  while (i < s.size()) {
    const char c = s[i];
    if (c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r') return true;
    if (inside && c == '\n') return false;
    if (inside && c == '"') {
      ++i;
      continue;
    }
    if (!skippedBeforeFormula(base::decodeRune(s, i))) return false;
  }
  return false;
}

}  // namespace

std::string csvField(std::string_view s) {
  if (s.empty()) return "";
  return needsQuotes(s) ? quoted(s) : std::string(s);
}

// A reader that splits at "," alone (a spreadsheet in a locale whose list separator is the
// comma) does not see the field's opening quote at a cell's start, so it starts a cell after
// every comma and every line break of the field, and there a double quote may open a quoted
// cell or be taken for an empty one. So the text after each of them is judged like a field's
// start, double quotes passed over too, and gets its apostrophe right there. CR LF is one
// break.
std::string guardFormula(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 1);
  if (startsFormula(s, 0, false)) out += '\'';
  for (size_t i = 0; i < s.size(); ++i) {
    out += s[i];
    const bool cellStart =
        s[i] == ',' || s[i] == '\n' || (s[i] == '\r' && (i + 1 == s.size() || s[i + 1] != '\n'));
    if (cellStart && startsFormula(s, i + 1, true)) out += '\'';
  }
  return out;
}

std::string csvCell(std::string_view s, bool fromOutside) {
  return fromOutside ? csvField(guardFormula(s)) : csvField(s);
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
      bool fromOutside;  // supplied by a device, the network or the system: formula-guarded
    };
    const Cell cells[] = {{d.Status, false},  {d.IP, false},    {d.MAC, false},    {d.Vendor, true},
                          {d.Hostname, true}, {ports, false},   {d.Type, true},    {d.Title, true},
                          {d.Server, true},   {d.Banner, true}, {d.URL, true},     {d.Iface, true}};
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

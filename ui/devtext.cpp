#include "ui/devtext.h"

#include <ctime>

#include "base/text.h"
#include "engine/classify.h"

namespace ui {

std::pair<std::string, std::string> vendorGuess(const engine::Device& d) {
  if (!d.Type.empty() || d.Self) return {d.Type, d.Category};
  if (auto g = engine::classifyVendor(d.Vendor, false); !g.first.empty()) return g;
  if (auto g = engine::classifyHostname(d.Hostname); !g.first.empty()) return g;
  if (auto g = engine::classifyVendor(d.Vendor, true); !g.first.empty()) return g;
  if (auto s = engine::shortHost(d.Hostname); !s.empty()) return {s, "device"};
  return {"", ""};
}

std::string deviceTypeText(const engine::Device& d) {
  if (d.Self) return "Dieser PC";
  std::string text = vendorGuess(d).first;
  if (text.empty()) {
    if (d.Probing)
      text = "erkenne …";
    else if (d.Web)
      text = "Web-Gerät";
    else
      text = "Unbekanntes Gerät";
  }
  if (d.Gateway && text.find("Gateway") == std::string::npos) text += " · GW";
  return text;
}

std::string firstNonEmpty(std::initializer_list<std::string_view> texts) {
  for (auto t : texts)
    if (!base::trimSpace(t).empty()) return std::string(t);
  return "";
}

std::vector<std::string> nonEmpty(std::initializer_list<std::string_view> texts) {
  std::vector<std::string> out;
  for (auto t : texts)
    if (!t.empty()) out.emplace_back(t);
  return out;
}

Color statusColor(std::string_view status) {
  if (status == "new" || status == "back") return colNew;
  if (status == "offline") return colOffline;
  return colOnline;
}

std::string rowCategory(const engine::Device& d) {
  if (!d.Category.empty()) return d.Category;
  std::string guessed = vendorGuess(d).second;
  if (!guessed.empty()) return guessed;
  return d.Web ? "web" : "unknown";
}

std::string clockTime(int64_t unixMs) {
  std::time_t secs = static_cast<std::time_t>(unixMs / 1000);
  if (unixMs < 0 && unixMs % 1000 != 0) --secs;  // floor, so times before 1970 stay exact
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  return buf;
}

std::string rowDetailText(const engine::Device& d) {
  if (d.Status == "offline") return "offline seit " + clockTime(d.LastSeen);
  if (!d.Web) {
    if (!base::trimSpace(d.Banner).empty()) return d.Banner;
    if (d.Ports.empty()) return "keine offenen Ports";
    return "";
  }
  return firstNonEmpty({d.Title, d.Server, d.Banner, d.Detail});
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace ui

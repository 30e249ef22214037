#include "ui/devtext.h"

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

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace ui

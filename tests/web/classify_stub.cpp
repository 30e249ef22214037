// Stand-in for the classifier while the real rule tables are not part of the tree: no web,
// banner or host-name rule matches, and the vendor rules know one strong and one weak row.
#include "engine/classify.h"

namespace engine {

bool matchKW(std::string_view s, std::string_view kw) { return s.find(kw) != std::string_view::npos; }
bool containsAny(std::string_view s, const std::vector<std::string_view>& kws) {
  for (auto k : kws)
    if (matchKW(s, k)) return true;
  return false;
}
bool isAlnum(unsigned char b) { return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }
TypeGuess classify(std::string_view, std::string_view) { return {"", ""}; }
TypeGuess classifyVendor(std::string_view vendor, bool weak) {
  std::string v(vendor);
  for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!weak && v.find("synology") != std::string::npos) return {"Synology NAS", "nas"};
  if (weak && v.find("apple") != std::string::npos) return {"Apple Gerät", "pc"};
  return {"", ""};
}
TypeGuess classifyBanner(std::string_view, std::string_view) { return {"", ""}; }
TypeGuess classifyHostname(std::string_view) { return {"", ""}; }
std::string shortHost(std::string_view host) { return std::string(host); }

}  // namespace engine

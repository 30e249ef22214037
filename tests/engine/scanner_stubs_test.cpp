// Stand-ins for the port-scan helpers and the banner classifier, linked only into the
// tests until those land in the tree (then this file is deleted). The scanner tests take
// their expectations from these same functions, so they hold for the real ones as well.
#include <string>

#include "engine/banner_stub.h"
#include "engine/classify.h"

namespace engine {

std::string formatBanners(const std::map<int64_t, std::string>& banners) {
  std::string out;
  const std::pair<int64_t, const char*> names[] = {{22, "SSH"}, {23, "Telnet"}, {5900, "VNC"}};
  for (const auto& [port, name] : names) {
    auto it = banners.find(port);
    if (it == banners.end()) continue;
    if (!out.empty()) out += " | ";
    out += std::string(name) + ": " + it->second;
  }
  return out;
}

bool hasWebPort(const std::vector<int64_t>& ports) {
  for (int64_t p : ports)
    if (p == 80 || p == 443) return true;
  return false;
}

bool hasRemotePort(const std::vector<int64_t>& ports) {
  for (int64_t p : ports)
    if (p == 22 || p == 23 || p == 5900) return true;
  return false;
}

TypeGuess classifyBanner(std::string_view banner, std::string_view) {
  if (banner.find("SSH") != std::string_view::npos) return {"SSH-Server", "server"};
  return {"", ""};
}

}  // namespace engine

#include "engine/names.h"

#include <string_view>

namespace engine {

std::string pickDnsName(const std::vector<std::string>& names) {
  constexpr std::string_view arpa = ".in-addr.arpa";
  for (std::string_view n : names) {
    if (!n.empty() && n.back() == '.') n.remove_suffix(1);
    if (n.empty()) continue;
    if (n.size() >= arpa.size() && n.substr(n.size() - arpa.size()) == arpa) continue;
    return std::string(n);
  }
  return "";
}

}  // namespace engine

#include "engine/names.h"

#include <algorithm>
#include <string_view>

namespace engine {

namespace {

// Whether name ends in ".in-addr.arpa"; DNS names compare without regard to ASCII case.
bool reverseName(std::string_view name) {
  constexpr std::string_view arpa = ".in-addr.arpa";
  if (name.size() < arpa.size()) return false;
  return std::equal(arpa.begin(), arpa.end(), name.end() - arpa.size(), [](char a, char c) {
    return a == (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  });
}

}  // namespace

std::string pickDnsName(const std::vector<std::string>& names) {
  for (std::string_view n : names) {
    if (!n.empty() && n.back() == '.') n.remove_suffix(1);
    if (n.empty() || reverseName(n)) continue;
    return std::string(n);
  }
  return "";
}

}  // namespace engine

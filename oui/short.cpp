#include "oui/short.h"

#include <re2/re2.h>

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/text.h"

namespace oui {

namespace {

struct alias {
  std::string_view prefix;  // lower case; the first row whose prefix begins the name decides
  std::string_view short_;
};

// A more specific prefix stands before a shorter one that it extends.
constexpr std::array<alias, 54> kAliases{{
    {"avm audiovisuelles", "AVM"},
    {"avm gmbh", "AVM"},
    {"samsung electro", "Samsung"},
    {"lg electronics", "LG"},
    {"lg innotek", "LG Innotek"},
    {"hon hai precision", "Foxconn"},
    {"cloud network technology", "Foxconn"},
    {"hewlett packard enterprise", "HPE"},
    {"hewlett packard", "HP"},
    {"hp inc", "HP"},
    {"huawei", "Huawei"},
    {"xiaomi", "Xiaomi"},
    {"amazon technologies", "Amazon"},
    {"amazon.com", "Amazon"},  // "Amazon.com, LLC", "Amazon.com Services LLC"
    {"murata manufacturing", "Murata"},
    {"liteon", "Lite-On"},
    {"lite-on", "Lite-On"},
    {"intel corporate", "Intel"},
    {"tp-link", "TP-Link"},
    {"routerboard", "MikroTik"},
    {"mikrotik", "MikroTik"},
    {"ubiquiti", "Ubiquiti"},
    {"raspberry pi", "Raspberry Pi"},
    {"seiko epson", "Epson"},
    {"sonos", "Sonos"},
    {"google", "Google"},
    {"microsoft", "Microsoft"},
    {"apple", "Apple"},
    {"sony interactive", "Sony PlayStation"},
    {"sony", "Sony"},
    {"nintendo", "Nintendo"},
    {"espressif", "Espressif"},
    {"azurewave", "AzureWave"},
    {"realtek", "Realtek"},
    {"super micro", "Supermicro"},
    {"giga-byte", "Gigabyte"},
    {"asustek", "ASUS"},
    {"micro-star", "MSI"},
    {"oneplus", "OnePlus"},
    {"guangdong oppo", "Oppo"},
    {"vivo mobile", "vivo"},
    {"motorola mobility", "Motorola"},
    {"nokia", "Nokia"},
    {"sagemcom", "Sagemcom"},
    {"arcadyan", "Arcadyan"},
    {"compal broadband", "Compal"},
    {"technicolor", "Technicolor"},
    {"zte", "ZTE"},
    {"d-link", "D-Link"},
    {"netgear", "Netgear"},
    {"synology", "Synology"},
    {"qnap", "QNAP"},
    {"hikvision", "Hikvision"},
    {"dahua", "Dahua"},
}};

// Legal forms and filler words dropped from the end of a name (compared without dots and
// commas at the word's ends, lower-cased).
constexpr std::array<std::string_view, 69> kSuffixWords{
    "inc",         "incorporated", "corp",          "corporation",    "co",
    "company",     "ltd",          "limited",       "llc",            "gmbh",
    "ag",          "kg",           "sa",            "s.a",            "bv",
    "b.v",         "nv",           "n.v",           "oy",             "ab",
    "as",          "a/s",          "plc",           "pte",            "pty",
    "srl",         "spa",          "s.p.a",         "sas",            "ltda",
    "technology",  "technologies", "tech",          "electronics",    "electronic",
    "electric",    "systems",      "system",        "solutions",      "communications",
    "communication", "computer",   "computers",     "networks",       "networking",
    "international", "industries", "industrial",    "industry",       "group",
    "holdings",    "holding",      "manufacturing", "trading",        "products",
    "enterprise",  "enterprises",  "information",   "intelligent",    "digital",
    "science",     "sciences",     "mobile",        "telecom",        "global",
    "&",           "and",          "shenzhen",      "&co",
};

constexpr bool allFilled() {
  for (const alias& a : kAliases) {
    if (a.prefix.empty() || a.short_.empty()) return false;
  }
  for (std::size_t i = 0; i < kSuffixWords.size(); ++i) {
    if (kSuffixWords[i].empty()) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (kSuffixWords[i] == kSuffixWords[j]) return false;
    }
  }
  return true;
}
static_assert(allFilled(), "every alias row and suffix word is given, each word once");

// Fixed rules, built once and read-only afterwards.
struct Rules {
  std::unordered_set<std::string_view> suffixWords{kSuffixWords.begin(), kSuffixWords.end()};
  // An opening parenthesis (ASCII or full-width), everything up to the next closing one, and
  // that closing parenthesis when there is one.
  RE2 reParens{"[(（][^)）]*[)）]?"};
  // A web domain ending at the very end of the text.
  RE2 reDomainSuffix{R"((?i)\.(com|net|org|de|ch|io|cn)$)"};
};

const Rules& rules() {
  static const Rules r;
  return r;
}

// Built while the program starts, before main.
[[maybe_unused]] const bool rulesReady = (rules(), true);

std::mutex shortMu;
std::unordered_map<std::string, std::string> shortCache;  // guarded by shortMu
std::atomic<std::size_t> computed{0};

std::string_view trimChars(std::string_view s, std::string_view chars) {
  std::size_t b = s.find_first_not_of(chars);
  if (b == std::string_view::npos) return {};
  std::size_t e = s.find_last_not_of(chars);
  return s.substr(b, e - b + 1);
}

}  // namespace

std::string shorten(std::string_view n) {
  const Rules& r = rules();
  const std::string lower = base::toLowerStr(n);
  for (const alias& a : kAliases) {
    if (lower.starts_with(a.prefix)) return std::string(a.short_);
  }

  std::string s(n);
  RE2::GlobalReplace(&s, r.reParens, " ");

  // Cut before the first comma, ASCII or full-width, unless it is the first character.
  std::size_t comma = std::min(s.find(','), s.find("\uFF0C"));
  if (comma != std::string::npos && comma > 0) s.resize(comma);

  s = std::string(base::trimSpace(s));
  RE2::Replace(&s, r.reDomainSuffix, "");

  std::vector<std::string_view> words = base::splitSpace(s);
  if (words.size() >= 2 && base::equalFold(words.front(), "shenzhen")) words.erase(words.begin());
  while (words.size() >= 2 &&
         r.suffixWords.contains(base::toLowerStr(trimChars(words.back(), ".,")))) {
    words.pop_back();
  }
  if (words.size() > 3) words.resize(3);

  std::string joined;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i) joined += ' ';
    joined += words[i];
  }
  std::string out(trimChars(joined, " .,-"));
  if (out.empty()) return std::string(n);

  if (base::runeCount(out) > 24) {
    out = std::string(base::trimSpace(base::prefixRunes(out, 23))) + "\u2026";
  }
  if (out.size() > 5 && base::toUpperStr(out) == out) {
    std::size_t i = 0;
    char32_t first = base::decodeRune(out, i);
    std::string dec;
    base::appendUtf8(dec, base::toUpper(first));
    dec += base::toLowerStr(std::string_view(out).substr(i));
    out = std::move(dec);
  }
  return out;
}

std::string Short(std::string_view name) {
  const std::string_view trimmed = base::trimSpace(name);
  if (trimmed.empty() || trimmed.starts_with("Private MAC")) return std::string(trimmed);
  std::string key(trimmed);
  {
    std::lock_guard lock(shortMu);
    if (auto it = shortCache.find(key); it != shortCache.end()) return it->second;
  }
  std::string value = shorten(trimmed);
  computed.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard lock(shortMu);
  shortCache.insert_or_assign(std::move(key), value);
  return value;
}

std::size_t shortenCount() { return computed.load(std::memory_order_relaxed); }

}  // namespace oui

#pragma once
// Device classification: ordered keyword rules that turn page text, vendor names, service
// banners and host names into a German type text and a category key. All pure.
#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

// (type text, category key); ("", "") when no rule matched.
using TypeGuess = std::pair<std::string, std::string>;

bool matchKW(std::string_view s, std::string_view kw);
bool containsAny(std::string_view s, std::span<const std::string_view> kws);
bool containsAny(std::string_view s, const std::vector<std::string_view>& kws);
bool isAlnum(unsigned char b);

// Web rules; both arguments already lower-cased by the caller.
TypeGuess classify(std::string_view text, std::string_view vendor);
// Vendor rules of one pass: weak=false the strong rows, weak=true the weak rows.
TypeGuess classifyVendor(std::string_view vendor, bool weak);
TypeGuess classifyBanner(std::string_view banner, std::string_view vendor);
TypeGuess classifyHostname(std::string_view host);
std::string shortHost(std::string_view host);

// ---- Rule tables (constant data, in match order; the first matching row wins) ----

// A short keyword list that fits in a constant table row.
class KeywordList {
 public:
  static constexpr std::size_t kMax = 12;
  constexpr KeywordList() = default;
  constexpr KeywordList(std::initializer_list<std::string_view> kws) {
    // More than kMax entries fails constant evaluation of the table (out-of-bounds write).
    for (std::string_view k : kws) items_[n_++] = k;
  }
  constexpr std::span<const std::string_view> view() const { return {items_.data(), n_}; }
  constexpr std::size_t size() const { return n_; }
  constexpr bool empty() const { return n_ == 0; }
  constexpr const std::string_view* begin() const { return items_.data(); }
  constexpr const std::string_view* end() const { return items_.data() + n_; }

 private:
  std::array<std::string_view, kMax> items_{};
  std::size_t n_ = 0;
};

// One web rule: some anyOf keyword and every allOf keyword in the page text, and, when
// vendorAny is non-empty, one of its keywords in the vendor name.
struct WebRule {
  KeywordList anyOf;
  KeywordList allOf;
  KeywordList vendorAny;
  std::string_view typeText;
  std::string_view categoryKey;
};

// One vendor rule; weak rows belong to the later fall-back pass.
struct VendorRule {
  KeywordList keywords;
  std::string_view typeText;
  std::string_view categoryKey;
  bool weak;
};

// One banner or host-name rule.
struct KeywordRule {
  KeywordList keywords;
  std::string_view typeText;
  std::string_view categoryKey;
};

extern const std::span<const WebRule> webRules;
extern const std::span<const VendorRule> vendorRules;
extern const std::span<const KeywordRule> bannerRules;
extern const std::span<const KeywordRule> hostRules;

// The fifteen category keys the rules may yield.
inline constexpr std::array<std::string_view, 15> kCategoryKeys = {
    "router", "network", "nas", "server", "printer", "camera", "iot",   "energy",
    "power",  "media",   "tv",  "phone",  "pc",      "device", "web"};

}  // namespace engine

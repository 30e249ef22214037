// Classification rules: four fields separated by 0x1E: page text, vendor name, banner text
// and host name.
#include <algorithm>

#include "base/text.h"
#include "engine/classify.h"
#include "tests/fuzz/fuzz.h"

namespace {

void checkGuess(const engine::TypeGuess& g) {
  if (g.first.empty()) {
    FUZZ_CHECK(g.second.empty(), "no type, no category");
    return;
  }
  FUZZ_CHECK(std::find(engine::kCategoryKeys.begin(), engine::kCategoryKeys.end(), g.second) !=
                 engine::kCategoryKeys.end(),
             "a known category key");
  FUZZ_CHECK(base::validUtf8(g.first), "a type text is well-formed UTF-8");
}

}  // namespace

FUZZ_TARGET(classify) {
  const auto f = fuzz::fields(fuzz::text(data, size), 4);
  const std::string_view text = f[0], vendor = f[1], banner = f[2], host = f[3];
  const std::string lowText = base::toLowerStr(text), lowVendor = base::toLowerStr(vendor);

  checkGuess(engine::classify(lowText, lowVendor));
  checkGuess(engine::classifyVendor(vendor, false));
  checkGuess(engine::classifyVendor(vendor, true));
  checkGuess(engine::classifyBanner(banner, vendor));
  checkGuess(engine::classifyHostname(host));
  FUZZ_CHECK(engine::classifyVendor(vendor, false) == engine::classifyVendor(lowVendor, false),
             "vendor rules ignore case");

  const std::string shortName = engine::shortHost(host);
  FUZZ_CHECK(host.find(shortName) != std::string_view::npos, "a short host name is a piece of the name");
  FUZZ_CHECK(!engine::matchKW(text, ""), "an empty keyword matches nothing");
  return 0;
}

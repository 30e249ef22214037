// Banner cleaning: the first byte picks the port (22, 23, 5900 or another), the rest is what
// the service sent.
#include "base/text.h"
#include "engine/banner.h"
#include "tests/fuzz/fuzz.h"

FUZZ_TARGET(banner) {
  if (size == 0) return 0;
  static constexpr std::int64_t kPorts[] = {22, 23, 5900, 80};
  const std::int64_t port = kPorts[data[0] % 4];
  const std::string_view raw = fuzz::text(data + 1, size - 1);

  const std::string iac = engine::stripTelnetIAC(raw);
  FUZZ_CHECK(iac.size() <= raw.size(), "command removal only removes");
  FUZZ_CHECK(iac.find('\xff') == std::string::npos, "no command byte is left");

  const std::string banner = engine::cleanBanner(port, raw);
  FUZZ_CHECK(banner.size() <= engine::bannerMaxBytes, "a banner is at most 80 bytes");
  FUZZ_CHECK(base::validUtf8(banner), "a banner is well-formed UTF-8");
  for (char32_t c : base::decodeUtf8(banner))
    FUZZ_CHECK(c >= 0x20 && c != 0x7F && c != base::kReplacementChar, "no control or replacement characters");
  // A cut (of a text over 80 bytes) leaves at least 77; a shorter banner was trimmed last.
  if (port != 22 && banner.size() + 3 < engine::bannerMaxBytes)
    FUZZ_CHECK(base::trimSpace(banner) == banner, "no white space at the ends");

  const std::string text = engine::formatBanners({{22, banner}, {23, banner}, {5900, banner}});
  FUZZ_CHECK(base::validUtf8(text), "the banner text is well-formed UTF-8");
  engine::bannerComplete(port, raw);
  return 0;
}

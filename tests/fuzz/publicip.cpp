// The public-IP answer: the first byte picks a JSON service or a plain-text one, the rest is
// the body it answered. An accepted answer is the address and nothing else.
#include <arpa/inet.h>

#include "base/text.h"
#include "engine/publicip.h"
#include "tests/fuzz/fuzz.h"

namespace {

namespace pi = engine::publicip_internal;

void checkAddress(const std::string& ip) {
  FUZZ_CHECK(!ip.empty() && ip.find('\0') == std::string::npos, "an address has no NUL byte");
  FUZZ_CHECK(ip.find_first_not_of("0123456789abcdefABCDEF.:") == std::string::npos,
             "an address holds only digits, dots and colons");
  FUZZ_CHECK(ip.size() <= 45, "an address is at most 45 characters");
  unsigned char buf[16];
  FUZZ_CHECK(inet_pton(AF_INET, ip.c_str(), buf) == 1 || inet_pton(AF_INET6, ip.c_str(), buf) == 1,
             "the whole text is the address");
}

}  // namespace

FUZZ_TARGET(publicip) {
  if (size == 0) return 0;
  const bool json = data[0] & 1;
  const std::string_view body = fuzz::text(data + 1, size - 1);
  if (json) {
    pi::geoReply g;
    if (!pi::decodeGeo(body, &g)) return 0;
    for (const std::string* f : {&g.IP, &g.City, &g.Country, &g.Org})
      FUZZ_CHECK(base::validUtf8(*f), "decoded JSON texts are well-formed UTF-8");
    const std::string isp = pi::ispFromOrg(g.Org);
    FUZZ_CHECK(g.Org.ends_with(isp), "the provider is the end of the organisation text");
    if (pi::isIPAddress(g.IP)) checkAddress(g.IP);
  } else {
    const std::string ip = pi::trimAnswer(body);
    FUZZ_CHECK(base::trimSpace(ip) == ip, "the answer is trimmed");
    if (pi::isIPAddress(ip)) checkAddress(ip);
  }
  return 0;
}

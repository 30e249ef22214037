// Redirect targets: three fields separated by 0x1E, a base URL, a reference (a Location
// header or a page-declared target) and an address of this computer (a URL host), split,
// resolved and checked against this computer. The third field is also read as a prefix that
// lies inside this computer ("address/length", as a local route; an address alone is one
// address), and the redirect rule is checked with this computer given as that test.
#include <arpa/inet.h>

#include <cstring>

#include "engine/fingerprint.h"
#include "engine/fingerprint_rule.h"
#include "engine/uri.h"
#include "tests/fuzz/fuzz.h"

namespace {

// Both texts are IPv4 addresses in dotted-decimal form, and the same one.
bool sameDotted(std::string_view a, std::string_view b, bool* same) {
  in_addr x{}, y{};
  if (a.find('\0') != a.npos || b.find('\0') != b.npos) return false;
  if (inet_pton(AF_INET, std::string(a).c_str(), &x) != 1 ||
      inet_pton(AF_INET, std::string(b).c_str(), &y) != 1)
    return false;
  *same = x.s_addr == y.s_addr;
  return true;
}

// An address in the text inet_ntop writes: IPv4 dotted-decimal, or IPv6 that is no
// IPv4-mapped address.
bool canonicalAddress(const std::string& text) {
  unsigned char b[16] = {};
  char back[INET6_ADDRSTRLEN] = {};
  static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  const int family = text.find(':') == std::string::npos ? AF_INET : AF_INET6;
  return inet_pton(family, text.c_str(), b) == 1 && inet_ntop(family, b, back, sizeof back) &&
         text == back && (family == AF_INET || std::memcmp(b, mapped, 12) != 0);
}

// Whether `address` (canonical text) lies in `prefix` ("address/length" or an address alone,
// both as inet_pton reads them); false when the prefix is neither.
bool inPrefix(std::string_view prefix, const std::string& address) {
  if (prefix.find('\0') != prefix.npos) return false;
  const std::string text(prefix.substr(0, prefix.find('/')));
  const int family = text.find(':') == std::string::npos ? AF_INET : AF_INET6;
  const int bits = family == AF_INET ? 32 : 128;
  int length = bits;
  if (prefix.find('/') != prefix.npos) {
    const std::string_view n = prefix.substr(prefix.find('/') + 1);
    if (n.empty() || n.size() > 3 || n.find_first_not_of("0123456789") != n.npos) return false;
    length = std::stoi(std::string(n));
    if (length > bits) return false;
  }
  unsigned char p[16] = {}, a[16] = {};
  if (inet_pton(family, text.c_str(), p) != 1 || inet_pton(family, address.c_str(), a) != 1)
    return false;
  for (int i = 0; i < length; ++i)
    if (((p[i / 8] ^ a[i / 8]) >> (7 - i % 8)) & 1) return false;
  return true;
}

}  // namespace

FUZZ_TARGET(uri) {
  namespace u = engine::uri;
  const auto f = fuzz::fields(fuzz::text(data, size), 3);
  const std::string_view base = f[0], ref = f[1], own = f[2];

  const u::Reference r = u::parse(ref);
  FUZZ_CHECK(u::compose(r) == ref, "splitting and composing give the text back");
  const std::string path = u::removeDotSegments(r.path);
  FUZZ_CHECK(u::removeDotSegments(path) == path, "dot-segment removal is idempotent");
  FUZZ_CHECK(path.size() <= r.path.size() + 1, "dot-segment removal does not grow the path");
  FUZZ_CHECK(u::withoutFragment(ref).size() <= ref.size(), "dropping the fragment only shortens");

  // A reference resolved against an absolute base: an absolute result whose path holds no
  // dot segments (an empty path keeps the base's path as it is), and whose text reads back as
  // the same components: it names the resolved host, or none when it has none.
  if (!u::parse(base).scheme.empty()) {
    const u::Reference t = u::resolve(u::parse(base), r);
    FUZZ_CHECK(!t.scheme.empty(), "a resolved reference has a scheme");
    if (!r.path.empty())
      FUZZ_CHECK(u::removeDotSegments(t.path) == t.path, "a resolved path has no dot segments");
    const std::string text = u::compose(t);
    const u::Reference back = u::parse(text);
    FUZZ_CHECK(back.scheme == t.scheme && back.hasAuthority == t.hasAuthority &&
                   back.authority == t.authority,
               "the text of a resolved reference names its authority, or none");
    FUZZ_CHECK(back.hasAuthority || back.path.compare(0, 2, "//") != 0,
               "a path without an authority never starts with //");
    FUZZ_CHECK(back.path == t.path || (!t.hasAuthority && back.path == "/." + t.path),
               "the text keeps the path");
    FUZZ_CHECK(back.hasQuery == t.hasQuery && back.query == t.query &&
                   back.hasFragment == t.hasFragment && back.fragment == t.fragment,
               "the text keeps query and fragment");
  }

  // The redirect rule, with `own` as this computer's address: addresses of this computer are
  // refused unless the device is that address, and the device is allowed whenever any is.
  const std::vector<std::string> none, mine{std::string(own)};
  const bool allowed = engine::redirectAllowed(base, ref, mine);
  FUZZ_CHECK(!allowed || engine::redirectAllowed(base, ref, none),
             "own addresses only take permissions away");
  FUZZ_CHECK(engine::redirectAllowed(ref, ref, mine) || !engine::redirectAllowed(base, ref, mine),
             "a device may always go where any device may");
  bool same = false;
  if (sameDotted(base, own, &same))
    FUZZ_CHECK(engine::redirectAllowed(base, own, mine) == same,
               "an own address only for the device itself");

  // The rule with this computer given as a test (as the kernel's routes give it): the test is
  // asked at most once, about an address literal in canonical text, never about the device;
  // what it calls inside is refused, what it calls outside is judged by the fixed checks alone.
  std::vector<std::string> asked;
  bool saidInside = false;
  const bool byTest = engine::redirectAllowed(base, ref, [&](const std::string& a) {
    asked.push_back(a);
    saidInside = inPrefix(own, a);
    return saidInside;
  });
  FUZZ_CHECK(asked.size() <= 1, "one question per target");
  const bool byNone = engine::redirectAllowed(base, ref, none);
  if (!asked.empty()) {
    FUZZ_CHECK(canonicalAddress(asked[0]), "the test is asked in canonical address text");
    bool device = false;
    FUZZ_CHECK(!sameDotted(base, asked[0], &device) || !device, "the device is never asked about");
  }
  FUZZ_CHECK(!(saidInside && byTest), "an address inside this computer is refused");
  FUZZ_CHECK(saidInside || byTest == byNone,
             "an address outside is judged by the fixed checks alone");
  // All of it inside: only names and the device itself remain.
  const bool allInside =
      engine::redirectAllowed(base, ref, [](const std::string&) { return true; });
  FUZZ_CHECK(allInside == (byNone && asked.empty()),
             "with everything inside only names and the device pass");
  // An own address given as a list or as the test of one address is the same rule.
  in_addr one{};
  if (own.find('\0') == own.npos && inet_pton(AF_INET, std::string(own).c_str(), &one) == 1)
    FUZZ_CHECK(allowed == engine::redirectAllowed(base, ref,
                                                  [&](const std::string& a) { return a == own; }),
               "an address list and the test of its address agree");
  return 0;
}

// Redirect targets: three fields separated by 0x1E, a base URL, a reference (a Location
// header or a page-declared target) and an address of this computer (a URL host), split,
// resolved and checked against this computer.
#include <arpa/inet.h>

#include "engine/fingerprint.h"
#include "engine/uri.h"
#include "tests/fuzz/fuzz.h"

namespace {

// Both texts are IPv4 addresses in dotted-decimal form, and the same one.
bool sameDotted(std::string_view a, std::string_view b, bool* same) {
  in_addr x{}, y{};
  if (a.find('\0') != a.npos || b.find('\0') != b.npos) return false;
  if (inet_pton(AF_INET, std::string(a).c_str(), &x) != 1 || inet_pton(AF_INET, std::string(b).c_str(), &y) != 1)
    return false;
  *same = x.s_addr == y.s_addr;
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
    if (!r.path.empty()) FUZZ_CHECK(u::removeDotSegments(t.path) == t.path, "a resolved path has no dot segments");
    const std::string text = u::compose(t);
    const u::Reference back = u::parse(text);
    FUZZ_CHECK(back.scheme == t.scheme && back.hasAuthority == t.hasAuthority && back.authority == t.authority,
               "the text of a resolved reference names its authority, or none");
    FUZZ_CHECK(back.hasAuthority || back.path.compare(0, 2, "//") != 0,
               "a path without an authority never starts with //");
    FUZZ_CHECK(back.path == t.path || (!t.hasAuthority && back.path == "/." + t.path),
               "the text keeps the path");
    FUZZ_CHECK(back.hasQuery == t.hasQuery && back.query == t.query && back.hasFragment == t.hasFragment &&
                   back.fragment == t.fragment,
               "the text keeps query and fragment");
  }

  // The redirect rule, with `own` as this computer's address: addresses of this computer are
  // refused unless the device is that address, and the device is allowed whenever any is.
  const std::vector<std::string> none, mine{std::string(own)};
  const bool allowed = engine::redirectAllowed(base, ref, mine);
  FUZZ_CHECK(!allowed || engine::redirectAllowed(base, ref, none), "own addresses only take permissions away");
  FUZZ_CHECK(engine::redirectAllowed(ref, ref, mine) || !engine::redirectAllowed(base, ref, mine),
             "a device may always go where any device may");
  bool same = false;
  if (sameDotted(base, own, &same))
    FUZZ_CHECK(engine::redirectAllowed(base, own, mine) == same, "an own address only for the device itself");
  return 0;
}

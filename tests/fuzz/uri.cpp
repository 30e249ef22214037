// Redirect targets: two fields separated by 0x1E, a base URL and a reference (a Location
// header or a page-declared target), split, resolved and checked against this computer.
#include "engine/fingerprint.h"
#include "engine/uri.h"
#include "tests/fuzz/fuzz.h"

FUZZ_TARGET(uri) {
  namespace u = engine::uri;
  const auto f = fuzz::fields(fuzz::text(data, size), 2);
  const std::string_view base = f[0], ref = f[1];

  const u::Reference r = u::parse(ref);
  FUZZ_CHECK(u::compose(r) == ref, "splitting and composing give the text back");
  const std::string path = u::removeDotSegments(r.path);
  FUZZ_CHECK(u::removeDotSegments(path) == path, "dot-segment removal is idempotent");
  FUZZ_CHECK(path.size() <= r.path.size() + 1, "dot-segment removal does not grow the path");
  FUZZ_CHECK(u::withoutFragment(ref).size() <= ref.size(), "dropping the fragment only shortens");

  // A reference with a path, resolved against an absolute base: an absolute result whose
  // path holds no dot segments (an empty path keeps the base's path as it is).
  if (!u::parse(base).scheme.empty() && !r.path.empty()) {
    const u::Reference out = u::parse(u::resolve(base, ref));
    FUZZ_CHECK(!out.scheme.empty(), "a resolved reference has a scheme");
    FUZZ_CHECK(u::removeDotSegments(out.path) == out.path, "a resolved path has no dot segments");
  }
  FUZZ_CHECK(engine::redirectAllowed(base, base), "a device may redirect to itself");
  engine::redirectAllowed(base, ref);
  return 0;
}

// Reference resolution: every example of RFC 3986 section 5.4, plus component splitting.
#include <gtest/gtest.h>

#include "engine/uri.h"

namespace engine::uri {
namespace {

TEST(URIResolve, ExamplesOfTheStandard) {
  const char* base = "http://a/b/c/d;p?q";
  struct Case {
    const char* ref;
    const char* want;
  } cases[] = {
      // Normal examples (5.4.1).
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      // Abnormal examples (5.4.2), the strict form for "http:g".
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve(base, c.ref), c.want) << c.ref;
}

TEST(URIResolve, DeviceURLs) {
  struct Case {
    const char* base;
    const char* ref;
    const char* want;
  } cases[] = {
      {"http://192.0.2.1", "login.html", "http://192.0.2.1/login.html"},  // empty base path
      {"http://192.0.2.1/dir/page.html", "#top", "http://192.0.2.1/dir/page.html#top"},
      {"http://192.0.2.1/dir/page.html#old", "#top", "http://192.0.2.1/dir/page.html#top"},
      {"http://192.0.2.1/dir/page.html#old", "", "http://192.0.2.1/dir/page.html"},
      {"http://192.0.2.1/a?x=1", "?", "http://192.0.2.1/a?"},
      {"https://192.0.2.1:8443/", "/cgi-bin/../login", "https://192.0.2.1:8443/login"},
      {"http://192.0.2.1/", "HTTPS://192.0.2.1/", "HTTPS://192.0.2.1/"},
      {"http://192.0.2.1/", "1a:b", "http://192.0.2.1/1a:b"},  // no scheme: a path
      {"http://192.0.2.1/", "//[fe80::1%25eth0]:81/x", "http://[fe80::1%25eth0]:81/x"},
      // A path that starts with "//" without an authority does not become one.
      {"http://192.0.2.10/a/b", "http:x/..//127.0.0.1:631/admin", "http:/.//127.0.0.1:631/admin"},
  };
  for (const auto& c : cases) {
    const std::string got = resolve(c.base, c.ref);
    EXPECT_EQ(got, c.want) << c.base << " + " << c.ref;
    // The text names the host of the resolved reference, or none when it has none.
    const Reference want = resolve(parse(c.base), parse(c.ref)), back = parse(got);
    EXPECT_EQ(back.hasAuthority, want.hasAuthority) << c.base << " + " << c.ref;
    EXPECT_EQ(back.authority, want.authority) << c.base << " + " << c.ref;
  }
}

TEST(URIResolve, ComponentsAndFragment) {
  Reference r = parse("https://u:p@host:8443/p/a?q=1#frag");
  EXPECT_EQ(r.scheme, "https");
  EXPECT_TRUE(r.hasAuthority);
  EXPECT_EQ(r.authority, "u:p@host:8443");
  EXPECT_EQ(r.path, "/p/a");
  EXPECT_TRUE(r.hasQuery);
  EXPECT_EQ(r.query, "q=1");
  EXPECT_TRUE(r.hasFragment);
  EXPECT_EQ(r.fragment, "frag");
  Reference f = parse("#");
  EXPECT_TRUE(f.hasFragment);
  EXPECT_FALSE(f.hasQuery);
  EXPECT_EQ(compose(f), "#");
  EXPECT_EQ(withoutFragment("http://a/b?c#d#e"), "http://a/b?c");
  EXPECT_EQ(withoutFragment("http://a/b"), "http://a/b");
  EXPECT_EQ(removeDotSegments("/a/b/c/./../../g"), "/a/g");
  EXPECT_EQ(removeDotSegments("mid/content=5/../6"), "mid/6");
}

}  // namespace
}  // namespace engine::uri

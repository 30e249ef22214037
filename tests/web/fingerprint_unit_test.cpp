// Pure rules of the web fingerprint: text cleaning, shortening, the generic type and the
// detail text.
#include <gtest/gtest.h>

#include "engine/fingerprint.h"
#include "engine/fingerprint_rule.h"

namespace engine {
namespace {

TEST(CleanText, DecodesReferencesAndFoldsWhiteSpace) {
  using namespace std::string_literals;
  struct Case {
    std::string in;
    const char* want;
  } cases[] = {
      {"  Hello\n\t World \r\n", "Hello World"},
      {"A &amp; B", "A & B"},
      {"&lt;b&gt; &quot;x&quot; &apos;y&apos;", "<b> \"x\" 'y'"},
      {"&#65;&#x42;&#X43;&#68", "ABCD"},
      {"&euro; &copy; &Auml;&ouml;", "\u20ac \u00a9 \u00c4\u00f6"},
      {"&Aacute x", "\u00c1 x"},                      // legacy name without ';'
      {"&ampx", "&x"},                                // legacy prefix of a longer word
      {"&notit;", "\u00acit;"},                       // longest legacy prefix
      {"&notin;", "\u2209"},
      {"&NotEqualTilde;", "\u2242\u0338"},            // two code points
      {"&zwnj;&ffllig;&bernou;", "\u200c\ufb04\u212c"},
      {"&unknownname; &; & x &#; &#x;", "&unknownname; &; & x &#; &#x;"},
      {"&#128;&#150;", "\u20ac\u2013"},               // C1 numbers read as browsers do
      {"&#0;&#xD800;&#x110000;&#99999999999;", "\ufffd\ufffd\ufffd\ufffd"},
      {"&nbsp;Router&nbsp;", "Router"},               // trimmed as white space at the ends
      {"a&nbsp;b", "a\u00a0b"},                       // but not folded inside
      {"a&#10;&#9;b", "a b"},                          // decoded white space folds too
      // Control characters fold like white space, written or decoded from a reference.
      {"\0=HYPERLINK(\"http://x\";\"Klick\")"s, "=HYPERLINK(\"http://x\";\"Klick\")"},
      {"a\x01\x02 \x1B" "b\x7F", "a b"},
      {"\vVertical\v tab\x1F", "Vertical tab"},
      {"&#1;x&#x7f;y&#27;z&#x1F;", "x y z"},
      {"a\xC2\x85" "b", "a\xC2\x85" "b"},              // U+0085 only trimmed at the ends
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanText(c.in), c.want) << c.in;
}

// A page title with control characters: the title and the type taken from it hold none.
TEST(PageTitle, ControlCharactersFoldAsWhiteSpace) {
  using namespace std::string_literals;
  const std::string title = pageTitle("<html><title>\0=HYPERLINK(\"http://x\";\"Klick\")</title>"s);
  EXPECT_EQ(title, "=HYPERLINK(\"http://x\";\"Klick\")");
  EXPECT_EQ(pageTitle("<title>\x01Router\x1B\x7F Admin\r\n</title>"), "Router Admin");
}

TEST(Truncate, CutsByCodePoints) {
  const std::string hundred(100, 'x');
  struct Case {
    std::string in;
    size_t n;
    std::string want;
  } cases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "ab\u2026"},
      {"\u00e4\u00f6\u00fc\u00df", 4, "\u00e4\u00f6\u00fc\u00df"},
      {"\u00e4\u00f6\u00fc\u00df", 3, "\u00e4\u00f6\u2026"},
      {hundred, 90, std::string(89, 'x') + "\u2026"},
      {std::string(41, 'C'), 40, std::string(39, 'C') + "\u2026"},
      {"", 5, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate(c.in, c.n), c.want) << c.in << " " << c.n;
}

httpInfo rec(long status, std::string server = "", std::string realm = "", std::string title = "") {
  httpInfo h;
  h.url = "http://192.0.2.1/";
  h.status = status;
  h.server = std::move(server);
  h.realm = std::move(realm);
  h.title = std::move(title);
  return h;
}

TEST(GenericType, Table) {
  struct Case {
    std::vector<httpInfo> in;
    TypeGuess want;
  } cases[] = {
      {{rec(200, "nginx"), rec(401)}, {"Ger\u00e4t mit Login", "device"}},
      {{rec(200, "", "Basic realm=\"x\"")}, {"Ger\u00e4t mit Login", "device"}},
      {{rec(200, "", "DIGEST realm=\"x\"")}, {"Ger\u00e4t mit Login", "device"}},
      {{rec(200, "Microsoft-IIS/10.0")}, {"Windows IIS-Server", "server"}},
      {{rec(200, "nginx/1.2 (Apache)")}, {"nginx Webserver", "server"}},
      {{rec(200, "Apache/2.4")}, {"Apache Webserver", "server"}},
      {{rec(200, "Caddy")}, {"Caddy Webserver", "server"}},
      {{rec(200, "Traefik")}, {"Traefik Proxy", "server"}},
      {{rec(200, "openresty")}, {"OpenResty Webserver", "server"}},
      {{rec(200, "GoAhead-Webs")}, {"Embedded-Ger\u00e4t", "device"}},
      {{rec(200, "Allegro-Software-RomPager/4.07")}, {"Embedded-Ger\u00e4t", "device"}},
      {{rec(200, "Jetty(9)")}, {"Java-Webdienst", "server"}},
      {{rec(200, "Werkzeug/2.0 Python/3.11")}, {"Web-Anwendung", "server"}},
      // The first record's Server header is tested fully before the second's.
      {{rec(200, "uvicorn"), rec(200, "nginx")}, {"Web-Anwendung", "server"}},
      {{rec(200, "", "", "Welcome to the Web Configuration Utility of Device")},
       {"Welcome to the", "web"}},
      {{rec(200, "", "",
            pageTitle("<title>\x01Router\x02\x02"
                      "Admin\x7FSeite Start</title>"))},
       {"Router Admin Seite", "web"}},
      {{rec(200), rec(200, "", "", "Konfigurationsoberfl\u00e4che Hauptseite Netzwerk")},
       {"Konfigurationsoberfl\u00e4che Ha\u2026", "web"}},
      {{rec(200, "unknown-server")}, {"Web-Dienst", "web"}},
      {{}, {"Web-Dienst", "web"}},
  };
  for (const auto& c : cases) {
    TypeGuess got = genericType(c.in);
    EXPECT_EQ(got, c.want) << (c.in.empty() ? "" : c.in.front().server + c.in.back().title);
  }
  // 27 code points of the first three words, then the ellipsis.
  EXPECT_EQ(
      genericType({rec(200, "", "", "Konfigurationsoberfl\u00e4che Hauptseite Netzwerk")}).first,
      "Konfigurationsoberfl\u00e4che Ha\u2026");
}

TEST(DetailText, SchemesStatusesAndCertificates) {
  httpInfo a = rec(200);
  a.url = "https://192.0.2.1/";
  a.certCN = "Device Certificate";
  httpInfo b = rec(302);
  httpInfo c = rec(200);
  c.url = "https://192.0.2.1/";
  c.certCN = std::string(41, 'N');
  httpInfo d = rec(404);
  d.url = "not a url";
  EXPECT_EQ(detailText({a, b}), "HTTPS 200 \u00b7 Zertifikat: Device Certificate | HTTP 302");
  EXPECT_EQ(detailText({c}), "HTTPS 200 \u00b7 Zertifikat: " + std::string(39, 'N') + "\u2026");
  EXPECT_EQ(detailText({d}), "HTTP 404");
}

// Redirect targets inside the scanning computer (loopback, its own adapters' addresses),
// link-local or unspecified are refused unless the device is that very address; a name is
// never the device. Hosts are given as libcurl reports them.
TEST(RedirectTargets, NeverIntoThisComputer) {
  const std::vector<std::string> own = {"192.0.2.7", "198.51.100.1", "[2001:db8::7]"};
  struct Case {
    const char* start;
    const char* target;
    bool allowed;
  } cases[] = {
      {"192.0.2.10", "192.0.2.20", true},  // another LAN host
      {"192.0.2.10", "192.0.2.10", true},
      {"192.0.2.10", "printer.lan", true},
      {"192.0.2.10", "10.1.2.3", true},
      {"192.0.2.10", "128.0.0.1", true},
      {"192.0.2.10", "169.255.0.1", true},
      {"192.0.2.10", "1.0.0.0", true},
      {"192.0.2.10", "[2001:db8::1]", true},
      {"192.0.2.10", "[fec0::1]", true},
      {"192.0.2.10", "[::2]", true},
      {"192.0.2.10", "localhost.example", true},
      {"192.0.2.10", "notlocalhost", true},
      {"192.0.2.10", "127.0.0.1", false},
      {"192.0.2.10", "127.255.255.254", false},
      {"192.0.2.10", "127.1", false},
      {"192.0.2.10", "0x7f.1", false},
      {"192.0.2.10", "2130706433", false},
      {"192.0.2.10", "0177.0.0.1", false},
      {"192.0.2.10", "localhost", false},
      {"192.0.2.10", "LocalHost", false},
      {"192.0.2.10", "localhost.", false},
      {"192.0.2.10", "admin.localhost", false},
      {"192.0.2.10", "[::1]", false},
      {"192.0.2.10", "[0:0:0:0:0:0:0:1]", false},
      {"192.0.2.10", "[::ffff:127.0.0.1]", false},
      {"192.0.2.10", "[::ffff:169.254.1.1]", false},
      {"192.0.2.10", "169.254.0.1", false},
      {"192.0.2.10", "169.254.255.255", false},
      {"192.0.2.10", "[fe80::1]", false},
      {"192.0.2.10", "[febf::1]", false},
      {"192.0.2.10", "[fe80::1%25eth0]", false},
      {"192.0.2.10", "0.0.0.0", false},
      {"192.0.2.10", "0", false},
      {"192.0.2.10", "[::]", false},
      {"169.254.9.9", "169.254.9.9", true},  // the device itself
      {"169.254.9.9", "169.254.9.10", false},
      {"127.0.0.5", "127.5", true},
      {"127.0.0.5", "127.0.0.1", false},
      {"127.0.0.5", "localhost", false},
      {"192.0.2.10", "192.0.2.8", true},     // a neighbour of this computer
      {"192.0.2.10", "203.0.113.5", true},   // off the LAN
      {"192.0.2.10", "192.0.2.7", false},    // this computer's own addresses
      {"192.0.2.10", "198.51.100.1", false},
      {"192.0.2.10", "3221225991", false},
      {"192.0.2.10", "[::ffff:192.0.2.7]", false},
      {"192.0.2.10", "[2001:db8::7]", false},
      {"192.0.2.7", "192.0.2.7", true},      // the device is that address
      {"192.0.2.7", "[::ffff:c000:207]", true},
      {"[2001:db8::7]", "[2001:db8::7]", true},
      {"192.0.2.7", "198.51.100.1", false},
      {"localhost", "localhost", false},     // a name is never the device
      {"both.example", "127.0.0.1", false},
      {"both.example", "both.example", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(redirectAllowed(c.start, c.target, own), c.allowed) << c.start << " -> " << c.target;
}

}  // namespace
}  // namespace engine

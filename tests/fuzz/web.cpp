// The web answer of a device: header lines as libcurl hands them over (up to the blank line),
// then the page. Checks the header reading, the page patterns (title with its character
// references, meta refresh, script location, the declared target resolved against the page),
// the texts the fingerprint stores from them (a title holds no control character) and the type
// guessed from them.
#include <algorithm>

#include "base/text.h"
#include "engine/classify.h"
#include "engine/fingerprint.h"
#include "engine/fingerprint_curl.h"
#include "engine/htmlent.h"
#include "engine/uri.h"
#include "tests/fuzz/fuzz.h"

namespace {

namespace cx = engine::curlx;
namespace u = engine::uri;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool knownCategory(const std::string& c) {
  return std::find(engine::kCategoryKeys.begin(), engine::kCategoryKeys.end(), c) !=
         engine::kCategoryKeys.end();
}

// Reads the header block; returns where the body starts.
std::size_t readHeaders(std::string_view in, cx::Response& r) {
  std::size_t at = 0;
  while (at < in.size()) {
    std::size_t nl = in.find('\n', at);
    std::size_t end = nl == std::string_view::npos ? in.size() : nl + 1;
    std::string_view line = in.substr(at, end - at);
    at = end;
    cx::HeaderLine kind = cx::readHeaderLine(r, line, 0);
    if (kind == cx::HeaderLine::Status) {
      const std::string& s = r.statusLine;
      FUZZ_CHECK(s.empty() || (!blank(s.front()) && !blank(s.back())), "status text is trimmed");
      FUZZ_CHECK(r.headers.empty(), "a status line starts a new response");
    }
    if (kind == cx::HeaderLine::End && r.status >= 200) break;
  }
  for (const auto& h : r.headers) {
    const std::string &name = h.first, &value = h.second;
    FUZZ_CHECK(cx::canonicalHeader(name) == name, "header names are stored in canonical form");
    FUZZ_CHECK(value.empty() || (!blank(value.front()) && !blank(value.back())),
               "header values have no blanks at their ends");
    FUZZ_CHECK(value.find('\n') == std::string::npos, "a header value is one line");
    auto first = std::find_if(r.headers.begin(), r.headers.end(),
                              [&](const auto& g) { return g.first == name; });
    FUZZ_CHECK(cx::headerValue(r, name) == first->second, "headerValue gives the first value");
  }
  return at;
}

// No C0 control character (U+0000-U+001F) and no U+007F.
bool noControls(std::string_view s) {
  return std::none_of(s.begin(), s.end(), [](unsigned char b) { return b < 0x20 || b == 0x7F; });
}

void checkTitle(std::string_view body, const std::string& title) {
  FUZZ_CHECK(base::trimSpace(title) == title, "a title has no white space at its ends");
  FUZZ_CHECK(title.find_first_of("\t\n\f\r") == std::string::npos, "white space runs become blanks");
  FUZZ_CHECK(noControls(title), "control characters, also from references, fold like white space");
  FUZZ_CHECK(title.find("  ") == std::string::npos, "no two blanks in a row");
  if (base::validUtf8(body)) FUZZ_CHECK(base::validUtf8(title), "well-formed pages give well-formed titles");
}

}  // namespace

FUZZ_TARGET(web) {
  const std::string_view in = fuzz::text(data, size);
  cx::Response r;
  const std::string_view body = in.substr(readHeaders(in, r));

  // The page patterns.
  const std::string title = engine::pageTitle(body);
  checkTitle(body, title);
  const std::string target = engine::softRedirectTarget(body);
  if (!target.empty()) {
    FUZZ_CHECK(body.size() <= 6000, "only short pages are searched");
    FUZZ_CHECK(body.find(target) != std::string_view::npos, "the target is text of the page");
    FUZZ_CHECK(target.find_first_of("\"'") == std::string::npos, "the target stops at a quote");
    // Resolved against the page as a Location header is, it names the host it resolves to
    // and no other: a path never turns into an authority.
    const u::Reference t = u::resolve(u::parse("http://192.0.2.1/a/b"), u::parse(base::trimSpace(target)));
    const u::Reference back = u::parse(u::compose(t));
    FUZZ_CHECK(back.hasAuthority == t.hasAuthority && back.authority == t.authority,
               "a declared target names the host it resolves to");
  }
  // Character references and white space of any text, as for titles.
  checkTitle(body, engine::cleanText(body));
  if (body.size() > 1 && body.size() < 40) {
    if (const char* v = engine::lookupHtmlEntity(body.substr(1)))
      FUZZ_CHECK(base::validUtf8(v) && *v != '\0', "entity texts are well-formed");
  }

  // What the fingerprint stores from one such answer.
  engine::httpInfo info;
  info.url = "http://192.0.2.1/";
  info.status = r.status;
  info.server = cx::headerValue(r, "Server");
  info.realm = cx::headerValue(r, "Www-Authenticate");
  info.title = title;
  info.body = std::string(body);
  const std::string stored = engine::truncate(base::encodeUtf8(base::decodeUtf8(title)), 90);
  FUZZ_CHECK(base::validUtf8(stored) && base::runeCount(stored) <= 90, "stored title");
  const engine::TypeGuess g = engine::genericType({info});
  FUZZ_CHECK(!g.first.empty() && knownCategory(g.second), "a generic type always has a name");
  FUZZ_CHECK(base::runeCount(g.first) <= 28, "a type from the title has at most 28 characters");
  FUZZ_CHECK(noControls(g.first), "a type from the title holds no control character");
  // The type keeps the title's raw bytes (the device table repairs what it stores).
  if (base::validUtf8(title)) FUZZ_CHECK(base::validUtf8(g.first), "a well-formed title gives a well-formed type");
  const engine::TypeGuess c = engine::classify(base::toLowerStr(in), "");
  FUZZ_CHECK(c.first.empty() == c.second.empty() && (c.second.empty() || knownCategory(c.second)),
             "a web rule gives a type and a known category");
  return 0;
}

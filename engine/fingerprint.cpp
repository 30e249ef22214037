#include "engine/fingerprint.h"

#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>

#include "base/netlink.h"
#include "base/text.h"
#include "engine/fingerprint_curl.h"
#include "engine/fingerprint_rule.h"
#include "engine/htmlent.h"
#include "engine/hostjudge.h"
#include "engine/uri.h"

namespace engine {

namespace {

using namespace std::chrono_literals;

// Compiled once at start-up, shared read-only. Pages arrive as raw bytes in any character
// set (many device pages are ISO-8859-1), so the patterns match byte by byte: in UTF-8 mode
// a byte that is not well-formed UTF-8 would match neither "." nor a negated class, and a
// title such as "Ger\xe4t" would be lost. All literals of the patterns are ASCII, so on UTF-8
// text the byte-wise match spans the same text.
RE2::Options bytewise() {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingLatin1);
  return o;
}
const RE2 reTitle("(?is)<title[^>]*>(.*?)</title>", bytewise());
const RE2 reMetaRefresh(
    "(?is)<meta[^>]+http-equiv=[\"']?refresh[\"']?[^>]*"
    "content=[\"']?\\s*\\d+\\s*;\\s*url=([^\"'>\\s]+)",
    bytewise());
const RE2 reJSLocation(
    "(?is)(?:window\\.|document\\.|top\\.)?location(?:\\.href)?\\s*=\\s*[\"']([^\"']+)[\"']",
    bytewise());
const RE2 reSpace("\\s+", bytewise());

constexpr const char* kUserAgent =
    "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) Zarvik/1.0";
constexpr const char* kAccept = "Accept: text/html,application/xhtml+xml,*/*;q=0.8";

constexpr auto kConnectLimit = 3s;
constexpr auto kTLSLimit = 4s;
constexpr auto kHeaderLimit = 5s;
constexpr auto kExchangeLimit = 8s;
constexpr int kMaxRequests = 4;             // a chain ends at the fourth request
constexpr size_t kSoftRedirectMax = 6000;   // only short pages are searched for soft redirects
constexpr size_t kClassifyBodyMax = 120000;

// ---- character references ----

// Code points that numeric references in 0x80..0x9F stand for (Windows-1252 as browsers read it).
const char32_t kC1Replacement[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr size_t kLongestLegacyName = 6;  // longest reference accepted without ';'

bool isAlnumASCII(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Decodes the reference at s[i] == '&'; appends its text and returns the bytes consumed,
// or 0 when it is no reference (the '&' then stands for itself).
size_t decodeReference(std::string_view s, size_t i, std::string& out) {
  size_t j = i + 1;
  if (j < s.size() && s[j] == '#') {
    ++j;
    bool hex = false;
    if (j < s.size() && (s[j] == 'x' || s[j] == 'X')) {
      hex = true;
      ++j;
    }
    size_t digitsAt = j;
    uint64_t v = 0;
    while (j < s.size()) {
      char c = s[j];
      int d = -1;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      if (d < 0) break;
      v = v * (hex ? 16 : 10) + static_cast<uint64_t>(d);
      if (v > 0x10FFFF) v = 0x110000;  // stays out of range without overflowing
      ++j;
    }
    if (j == digitsAt) return 0;
    if (j < s.size() && s[j] == ';') ++j;
    char32_t cp = static_cast<char32_t>(v);
    if (cp >= 0x80 && cp <= 0x9F) cp = kC1Replacement[cp - 0x80];
    else if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    base::appendUtf8(out, cp);
    return j - i;
  }
  while (j < s.size() && isAlnumASCII(s[j])) ++j;
  if (j < s.size() && s[j] == ';') ++j;
  std::string_view name = s.substr(i + 1, j - i - 1);
  if (name.empty()) return 0;
  if (const char* v = lookupHtmlEntity(name)) {
    out += v;
    return j - i;
  }
  // A legacy reference written without ';' and followed by more letters ("&ampx").
  size_t maxLen = std::min(name.size() - 1, kLongestLegacyName);
  for (size_t k = maxLen; k > 1; --k) {
    if (const char* v = lookupHtmlEntity(name.substr(0, k))) {
      out += v;
      return k + 1;
    }
  }
  return 0;
}

std::string unescapeHTML(std::string_view s) {
  if (s.find('&') == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '&') {
      size_t used = decodeReference(s, i, out);
      if (used > 0) {
        i += used;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

// ---- client ----

void sslCtxSetup(void* sslctx) {
  auto* c = static_cast<SSL_CTX*>(sslctx);
  // Old device pages: accept weak keys and ciphers and servers without secure renegotiation.
  SSL_CTX_set_security_level(c, 0);
  SSL_CTX_set_options(c, SSL_OP_LEGACY_SERVER_CONNECT | SSL_OP_ALLOW_UNSAFE_LEGACY_RENEGOTIATION);
}

bool isFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// ---- redirect targets ----

// An IP address parsed from a URL's host, brackets and an IPv6 zone removed; an IPv4-mapped
// IPv6 address is taken as its IPv4 address.
struct HostAddress {
  int family = 0;  // AF_INET, AF_INET6 or 0 when the host is a name
  unsigned char bytes[16] = {};
};

HostAddress unmapped(HostAddress a) {
  static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (a.family == AF_INET6 && std::memcmp(a.bytes, mapped, 12) == 0) {
    std::memmove(a.bytes, a.bytes + 12, 4);
    std::memset(a.bytes + 4, 0, 12);
    a.family = AF_INET;
  }
  return a;
}

HostAddress parseHostAddress(std::string_view host) {
  HostAddress a;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    std::string inner(host.substr(1, host.size() - 2));
    inner = inner.substr(0, inner.find('%'));
    if (inet_pton(AF_INET6, inner.c_str(), a.bytes) == 1) a.family = AF_INET6;
    return unmapped(a);
  }
  // Every numeric form the resolver would take as an IPv4 address ("127.1", "0x7f.1",
  // "2130706433"); only those characters, so that inet_aton sees the whole host.
  if (host.empty() || host.size() > 64 ||
      host.find_first_not_of("0123456789abcdefABCDEFxX.") != host.npos)
    return a;
  in_addr v4{};
  if (inet_aton(std::string(host).c_str(), &v4) != 0) {
    a.family = AF_INET;
    std::memcpy(a.bytes, &v4, 4);
  }
  return a;
}

// The address of a socket address (family 0 for any other kind).
HostAddress socketAddress(const sockaddr* sa) {
  HostAddress a;
  if (sa->sa_family == AF_INET) {
    a.family = AF_INET;
    std::memcpy(a.bytes, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, 4);
  } else if (sa->sa_family == AF_INET6) {
    a.family = AF_INET6;
    std::memcpy(a.bytes, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, 16);
  }
  return unmapped(a);
}

bool sameAddress(const HostAddress& a, const HostAddress& b) {
  return a.family != 0 && a.family == b.family &&
         std::memcmp(a.bytes, b.bytes, a.family == AF_INET ? 4 : 16) == 0;
}

// Loopback, link-local or unspecified.
bool internalAddress(const HostAddress& a) {
  const unsigned char* b = a.bytes;
  if (a.family == AF_INET)
    return b[0] == 127 || (b[0] == 169 && b[1] == 254) || (b[0] | b[1] | b[2] | b[3]) == 0;
  if (a.family != AF_INET6) return false;
  static const unsigned char zero[16] = {};
  if (std::memcmp(b, zero, 15) == 0 && (b[15] == 0 || b[15] == 1)) return true;  // :: and ::1
  return b[0] == 0xfe && (b[1] & 0xc0) == 0x80;                                    // fe80::/10
}

bool localhostName(std::string_view host) {
  std::string h = base::toLowerStr(std::string(host));
  if (!h.empty() && h.back() == '.') h.pop_back();
  return h == "localhost" || (h.size() > 10 && h.compare(h.size() - 10, 10, ".localhost") == 0);
}

// The addresses of this computer's own adapters; `known` is false when they could not be
// read, and then nothing but the device counts as outside this computer.
struct OwnAddresses {
  bool known = false;
  std::vector<HostAddress> list;
};

bool listed(const OwnAddresses& own, const HostAddress& a) {
  return std::any_of(own.list.begin(), own.list.end(),
                     [&](const HostAddress& o) { return sameAddress(o, a); });
}

// Whether an address lies inside this computer (beyond the loopback, link-local and
// unspecified addresses, which always do).
using InsideTest = std::function<bool(const HostAddress&)>;

// Who answers the questions of one fetch about this computer, and until when.
struct Judging {
  const HostJudge* judge;  // none: nothing can be asked
  Ctx ctx;
  HostJudge::Deadline deadline;
};

// This computer's own addresses as the kernel lists them, asked within the fetch's deadline
// and context: one address dump, read again while changes interrupt it (an interrupted dump
// may have left addresses out) and never kept so. The local address of each entry: on a
// point-to-point link the other address is the peer's.
OwnAddresses readOwnAddresses(const Judging& j) {
  OwnAddresses own;
  base::nl::Wait wait;
  wait.deadline = j.ctx->hasDeadline() ? std::min(j.deadline, j.ctx->deadline()) : j.deadline;
  wait.cancelFd = j.ctx->fd();
  ifaddrmsg req{};
  req.ifa_family = AF_UNSPEC;
  const base::Error err = base::nl::wholeDump(
      RTM_GETADDR, &req, sizeof req, {}, [&] { own.list.clear(); },
      [&](const nlmsghdr* m) {
        if (m->nlmsg_type != RTM_NEWADDR || m->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg)))
          return;
        const auto* ifa = static_cast<const ifaddrmsg*>(NLMSG_DATA(m));
        const size_t len = ifa->ifa_family == AF_INET ? 4 : ifa->ifa_family == AF_INET6 ? 16 : 0;
        if (len == 0) return;
        const base::nl::Attrs attrs =
            base::nl::parseAttrs(IFA_RTA(ifa), m->nlmsg_len - NLMSG_LENGTH(sizeof(ifaddrmsg)));
        const unsigned type = attrs.get(IFA_LOCAL) ? IFA_LOCAL : IFA_ADDRESS;
        if (attrs.len(type) < len) return;
        HostAddress a;
        a.family = ifa->ifa_family;
        std::memcpy(a.bytes, attrs.data(type), len);
        own.list.push_back(unmapped(a));
      },
      wait);
  own.known = !err;
  return own;
}

// This computer as the kernel sees it when asked: an address of a local route, also one that
// no adapter lists or that has only just appeared, or one of the adapter addresses, read when
// the fetch first asks (`own`, read into once). Unread adapter addresses or a kernel that
// cannot be asked (in time) make every address count as inside; an address without any route
// counts as outside (nothing can reach it).
bool insideThisComputer(const HostAddress& a, std::optional<OwnAddresses>& own, const Judging& j) {
  if (!j.judge) return true;
  if (!own) own = readOwnAddresses(j);
  if (!own->known || listed(*own, a)) return true;
  return j.judge->route(j.ctx, j.deadline, a.family, a.bytes) != RouteKind::Elsewhere;
}

// Whether the connection of socket `fd` may carry the probe's request for `device`: its peer is
// the device, or the judge finds no socket of this computer at its other end. "" when it may,
// else the refusal's text.
std::string connectionRefusal(int fd, const HostAddress& device, const Judging& j) {
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0)
    return "connection refused: not open when it was to be used";
  if (sameAddress(device, socketAddress(reinterpret_cast<const sockaddr*>(&peer)))) return "";
  switch (j.judge ? j.judge->peer(j.ctx, j.deadline, fd) : RouteKind::Unknown) {
    case RouteKind::Elsewhere: return "";
    case RouteKind::Local: return "connection refused: its other end is this computer";
    case RouteKind::Unknown: break;
  }
  return "connection refused: the kernel could not say where its other end is";
}

// Whether the probe of `device` may reach address `a`: the device itself always; never
// anything else inside this computer.
bool mayReach(const HostAddress& device, const HostAddress& a, const InsideTest& inside) {
  if (sameAddress(device, a)) return true;
  return !internalAddress(a) && !inside(a);
}

// The rule of redirectAllowed for a device given as an address.
bool targetAllowed(const HostAddress& device, std::string_view target, const InsideTest& inside) {
  if (localhostName(target)) return false;
  HostAddress to = parseHostAddress(target);
  return to.family == 0 || mayReach(device, to, inside);
}

// The device a chain is for: the client's, else the chain's first host when that is an address.
HostAddress chainDevice(const webClient& client, std::string_view startHost) {
  return parseHostAddress(client.device.empty() ? startHost : std::string_view(client.device));
}

// `ref` resolved against the absolute URL `base` as RFC 3986 defines it, in the form libcurl
// requests it; false when the result is no URL libcurl can request.
bool resolveReference(const std::string& base, const std::string& ref, std::string* out) {
  if (ref.find('\0') != std::string::npos) return false;
  return curlx::normalizeURL(uri::resolve(base, ref), out);
}

// What a response means for the chain: the result, a redirect to follow, or a Location
// header that gives no usable URL.
enum class Hop { Result, Follow, BadLocation };

// A redirect status without a Location header, or whose target lies in the scanning
// computer itself (see redirectAllowed), is not followed: it is the result, body included.
Hop nextHop(const curlx::Response& r, const std::string& current, const HostAddress& device,
            const InsideTest& inside, std::string* next) {
  if (!isFollowedRedirect(r.status)) return Hop::Result;
  std::string location = curlx::headerValue(r, "Location");
  if (location.empty()) return Hop::Result;
  std::string host;
  if (!resolveReference(current, location, next) || !curlx::urlParts(*next, nullptr, &host))
    return Hop::BadLocation;
  return targetAllowed(device, host, inside) ? Hop::Follow : Hop::Result;
}

struct EasyHandle {
  CURL* h = nullptr;
  curl_slist* headers = nullptr;
  EasyHandle() : h(curl_easy_init()) {}
  ~EasyHandle() {
    if (h) curl_easy_cleanup(h);
    curl_slist_free_all(headers);
  }
};

void setupProbe(EasyHandle& e, const std::string& url) {
  CURL* h = e.h;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
  // Never through a proxy, whatever the environment says.
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  // Device certificates are self-signed, expired or for other names: accept any.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_0));
  curl_easy_setopt(h, CURLOPT_SSL_CIPHER_LIST, "DEFAULT:@SECLEVEL=0");
  curl_easy_setopt(h, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  // Backstops only; the poll loop enforces each limit itself.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
  e.headers = curl_slist_append(e.headers, kUserAgent);
  e.headers = curl_slist_append(e.headers, kAccept);
  e.headers = curl_slist_append(e.headers, "Connection: close");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, e.headers);
}

std::string joinHeaders(const curlx::Response& r) {
  std::vector<std::pair<std::string, std::string>> grouped;
  for (const auto& h : r.headers) {
    auto it = std::find_if(grouped.begin(), grouped.end(),
                           [&](const auto& g) { return g.first == h.first; });
    if (it == grouped.end()) grouped.emplace_back(h.first, h.second);
    else it->second += "," + h.second;
  }
  std::string out;
  for (size_t i = 0; i < grouped.size(); ++i) {
    if (i) out += '\n';
    out += grouped[i].first + ": " + grouped[i].second;
  }
  return out;
}

fetchFail mapFail(curlx::Fail f) {
  switch (f) {
    case curlx::Fail::None: return fetchFail::None;
    case curlx::Fail::Timeout: return fetchFail::Timeout;
    case curlx::Fail::Cancelled: return fetchFail::Cancelled;
    case curlx::Fail::Refused: return fetchFail::Refused;
    default: return fetchFail::Other;
  }
}

}  // namespace

std::string cleanText(std::string_view s) {
  std::string t = unescapeHTML(s);
  // Control characters, written or decoded from a reference such as "&#1;", count as white
  // space: a NUL before "=" is folded away with the blanks around it.
  base::blankControls(t);
  RE2::GlobalReplace(&t, reSpace, " ");
  return std::string(base::trimSpace(t));
}

std::string truncate(std::string_view s, size_t n) { return base::cutRunes(s, n); }

std::string pageTitle(std::string_view body) {
  re2::StringPiece cap;
  if (RE2::PartialMatch(body, reTitle, &cap))
    return cleanText(std::string_view(cap.data(), cap.size()));
  return "";
}

std::string softRedirectTarget(std::string_view body) {
  if (body.size() > kSoftRedirectMax) return "";
  re2::StringPiece cap;
  std::string target;
  if (RE2::PartialMatch(body, reMetaRefresh, &cap)) target.assign(cap.data(), cap.size());
  else if (RE2::PartialMatch(body, reJSLocation, &cap)) target.assign(cap.data(), cap.size());
  return target;
}

bool redirectAllowed(std::string_view start, std::string_view target,
                     const std::vector<std::string>& ownAddresses) {
  OwnAddresses own;
  own.known = true;
  for (const std::string& o : ownAddresses) own.list.push_back(parseHostAddress(o));
  return targetAllowed(parseHostAddress(start), target,
                       [&own](const HostAddress& a) { return listed(own, a); });
}

bool redirectAllowed(std::string_view start, std::string_view target,
                     const std::function<bool(const std::string& address)>& inside) {
  return targetAllowed(parseHostAddress(start), target, [&inside](const HostAddress& a) {
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(a.family, a.bytes, text, sizeof text);
    return inside(text);
  });
}

webClient newClient() { return webClient{}; }

webClient noRedirect(const webClient& c) {
  webClient copy = c;
  copy.followRedirects = false;
  return copy;
}

fetchResult fetch(const Ctx& ctx, const webClient& client, const std::string& url) {
  curlx::globalInit();
  fetchResult res;
  std::string current;
  if (url.find('\0') != std::string::npos || !curlx::normalizeURL(url, &current)) {
    res.fail = fetchFail::Other;
    res.error = "invalid URL: " + url;
    return res;
  }
  // Neither the chain's redirects nor any of its connections may lead into this computer,
  // but to the device itself.
  std::string startHost;
  curlx::urlParts(current, nullptr, &startHost);
  const HostAddress device = chainDevice(client, startHost);
  const auto deadline = std::chrono::steady_clock::now() + kExchangeLimit;
  // Every question to the system is answered within the fetch's own time and context; the
  // adapters' addresses are read only when a question needs them (the fetch of the device
  // alone asks none).
  const Judging judging{client.judge, ctx, deadline};
  std::optional<OwnAddresses> own;
  const InsideTest inside = [&](const HostAddress& a) {
    return insideThisComputer(a, own, judging);
  };
  for (int request = 1;; ++request) {
    const bool mayFollow = client.followRedirects && request < kMaxRequests;
    EasyHandle e;
    if (!e.h) {
      res.fail = fetchFail::Other;
      res.error = "curl_easy_init failed";
      return res;
    }
    setupProbe(e, current);
    curlx::RunOptions opt;
    opt.limits.connect = kConnectLimit;
    opt.limits.tls = kTLSLimit;
    opt.limits.header = kHeaderLimit;
    opt.limits.deadline = deadline;
    opt.bodyCap = kBodyCap;
    opt.readCert = true;
    opt.sslSetup = sslCtxSetup;
    // The body of a redirect that will be followed is not read.
    if (mayFollow) {
      opt.skipBody = [&](const curlx::Response& r) {
        std::string ignored;
        return nextHop(r, current, device, inside, &ignored) != Hop::Result;
      };
    }
    // Every address a connection is opened to passes the same rule, also for the first
    // request and for names that resolve into this computer (the request then fails like any
    // unreachable target); the kernel is asked about it as the connection opens.
    opt.mayConnect = [&device, &inside](const sockaddr* sa) {
      HostAddress a = socketAddress(sa);
      return a.family != 0 && mayReach(device, a, inside);
    };
    // The route asked above is the destination's alone; the connection itself may go elsewhere
    // (policy routes by source, port or mark, a route that changed in between). Once it is open
    // and before anything is sent, it must not have a socket of this computer at its other end,
    // unless that is the device; a kernel that cannot tell counts as "this computer".
    opt.judgeUse = [&](int fd) { return connectionRefusal(fd, device, judging); };
    curlx::Outcome o = curlx::run(ctx, e.h, opt);
    if (o.fail != curlx::Fail::None) {
      res.fail = mapFail(o.fail);
      res.error = o.error;
      return res;
    }
    const curlx::Response& r = o.resp;
    if (mayFollow) {
      std::string next;
      Hop hop = nextHop(r, current, device, inside, &next);
      if (hop == Hop::BadLocation) {
        res.fail = fetchFail::Other;
        res.error = "failed to parse Location header: " + curlx::headerValue(r, "Location");
        return res;
      }
      if (hop == Hop::Follow) {
        current = next;
        continue;
      }
    }
    httpInfo& info = res.info;
    info.url = current;
    info.status = r.status;
    info.server = curlx::headerValue(r, "Server");
    info.powered = curlx::headerValue(r, "X-Powered-By");
    info.realm = curlx::headerValue(r, "Www-Authenticate");
    info.body = r.body;
    info.headers = joinHeaders(r);
    info.title = pageTitle(info.body);
    if (r.haveCert) {
      info.certCN = r.certCN;
      info.certOrg = r.certOrg;
      info.certIss = r.certIss;
    }
    return res;
  }
}

httpInfo followSoftRedirect(const Ctx& ctx, const webClient& client, const httpInfo& info) {
  std::string target = softRedirectTarget(info.body);
  if (target.empty()) return info;
  std::string baseHost, resolved, resolvedHost;
  if (!curlx::urlParts(info.url, nullptr, &baseHost)) return info;
  std::string ref(base::trimSpace(target));
  if (ref.empty() || !resolveReference(info.url, ref, &resolved)) return info;
  if (!curlx::urlParts(resolved, nullptr, &resolvedHost)) return info;
  // A target that differs only in its fragment ("#top") is the page itself.
  if (resolvedHost != baseHost || uri::withoutFragment(resolved) == uri::withoutFragment(info.url))
    return info;
  // The target has the page's own host name, which the page was reached by; fetch judges every
  // address it connects to as for any redirect.
  fetchResult next = fetch(ctx, client, resolved);
  if (!next.ok()) return info;
  httpInfo merged = std::move(next.info);
  merged.body = info.body + "\n" + merged.body;
  if (merged.title.empty()) merged.title = info.title;
  if (merged.server.empty()) merged.server = info.server;
  if (merged.certCN.empty()) {
    merged.certCN = info.certCN;
    merged.certOrg = info.certOrg;
    merged.certIss = info.certIss;
  }
  return merged;
}

TypeGuess genericType(const std::vector<httpInfo>& results) {
  for (const auto& r : results) {
    std::string realm = base::toLowerStr(r.realm);
    if (r.status == 401 || realm.find("basic") != std::string::npos ||
        realm.find("digest") != std::string::npos)
      return {"Gerät mit Login", "device"};
  }
  struct Row {
    std::vector<const char*> keys;
    const char* type;
    const char* cat;
  };
  static const std::vector<Row> rows = {
      {{"microsoft-iis"}, "Windows IIS-Server", "server"},
      {{"nginx"}, "nginx Webserver", "server"},
      {{"apache"}, "Apache Webserver", "server"},
      {{"caddy"}, "Caddy Webserver", "server"},
      {{"traefik"}, "Traefik Proxy", "server"},
      {{"openresty"}, "OpenResty Webserver", "server"},
      {{"lighttpd", "boa", "goahead", "mini_httpd", "micro_httpd", "thttpd", "uhttpd", "httpd/",
        "embedthis", "rompager", "allegro"},
       "Embedded-Gerät",
       "device"},
      {{"jetty", "tomcat"}, "Java-Webdienst", "server"},
      {{"kestrel", "node", "express", "python", "werkzeug", "uvicorn"}, "Web-Anwendung", "server"},
  };
  for (const auto& r : results) {
    std::string server = base::toLowerStr(r.server);
    for (const auto& row : rows)
      for (const char* k : row.keys)
        if (server.find(k) != std::string::npos) return {row.type, row.cat};
  }
  for (const auto& r : results) {
    if (r.title.empty()) continue;
    auto words = base::splitSpace(r.title);
    std::string t;
    for (size_t i = 0; i < words.size() && i < 3; ++i) {
      if (i) t += ' ';
      t += words[i];
    }
    return {truncate(t, 28), "web"};
  }
  return {"Web-Dienst", "web"};
}

std::string detailText(const std::vector<httpInfo>& results) {
  std::string out;
  for (size_t i = 0; i < results.size(); ++i) {
    const httpInfo& r = results[i];
    std::string scheme;
    if (!curlx::urlParts(r.url, &scheme, nullptr)) scheme = "http";
    for (char& c : scheme)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (i) out += " | ";
    out += scheme + " " + std::to_string(r.status);
    if (!r.certCN.empty()) out += " \u00b7 Zertifikat: " + truncate(r.certCN, 40);
  }
  return out;
}

FingerprintResult Fingerprint(const Ctx& ctx, const std::string& ip,
                              const std::vector<int64_t>& ports, const std::string& vendor,
                              const std::string& banner, const HostJudge& judge) {
  webClient client = newClient();
  client.device = ip;
  client.judge = &judge;
  bool tlsRefused = false;
  std::vector<httpInfo> results;

  auto tryURL = [&](const std::string& u) {
    fetchResult r = fetch(ctx, client, u);
    if (!r.ok()) {
      // A request cut off by the round's cancellation is neither retried nor counted.
      if (ctx->done()) return;
      // Over HTTPS, a failure of the device's (a handshake it reset), not a time limit nor a
      // refusal of this side's own.
      if (u.rfind("https", 0) == 0 && r.fail == fetchFail::Other) tlsRefused = true;
      r = fetch(ctx, noRedirect(client), u);
      if (!r.ok()) return;
    }
    results.push_back(followSoftRedirect(ctx, client, r.info));
  };

  const bool has443 = std::find(ports.begin(), ports.end(), 443) != ports.end();
  const bool has80 = std::find(ports.begin(), ports.end(), 80) != ports.end();
  if (has443) tryURL("https://" + ip + "/");
  if (has80) tryURL("http://" + ip + "/");

  FingerprintResult out;
  // Taken right after the last request: a round still alive let every request finish; a
  // cancelled one has cut them short (a cancellation in this very moment counts alike).
  out.CutShort = ctx->done();
  if (results.empty()) {
    out.URL = has443 ? "https://" + ip + "/" : "http://" + ip + "/";
    TypeGuess g = classifyVendor(vendor, false);
    if (g.first.empty()) g = classifyVendor(vendor, true);
    if (g.first.empty()) g = {"Web-Dienst", "web"};
    out.Type = g.first;
    out.Category = g.second;
    out.Detail = tlsRefused ? "TLS-Verbindung abgelehnt" : "Keine HTTP-Antwort";
    return out;
  }

  std::string text = banner + "\n";
  for (const auto& r : results) {
    for (const std::string* f : {&r.title, &r.server, &r.powered, &r.realm, &r.certCN, &r.certOrg,
                                 &r.certIss, &r.headers, &r.url}) {
      text += *f;
      text += '\n';
    }
    text.append(r.body, 0, std::min(r.body.size(), kClassifyBodyMax));
    text += '\n';
  }

  std::string title, server;
  out.URL = results.front().url;
  for (const auto& r : results) {
    if (title.empty() && !r.title.empty()) {
      title = r.title;
      out.URL = r.url;
    }
    if (server.empty() && !r.server.empty()) server = r.server;
  }

  TypeGuess g = classify(base::toLowerStr(text), base::toLowerStr(vendor));
  if (g.first.empty()) g = classifyVendor(vendor, false);
  if (g.first.empty()) {
    g = genericType(results);
    if (g.second == "web") {
      TypeGuess weak = classifyVendor(vendor, true);
      if (!weak.first.empty()) g = weak;
    }
  }
  out.Type = g.first;
  out.Category = g.second;
  // Pages and headers arrive in any character set; the stored texts are well-formed UTF-8,
  // each byte that is not read as U+FFFD (the page text above keeps the raw bytes).
  out.Title = truncate(base::encodeUtf8(base::decodeUtf8(title)), 90);
  out.Server = base::encodeUtf8(base::decodeUtf8(server));
  out.Detail = detailText(results);
  return out;
}

}  // namespace engine

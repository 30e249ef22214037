#pragma once
// Web fingerprint: fetches a device's root page over HTTPS and HTTP, follows HTTP redirects
// and one redirect the page itself declares, and turns title, headers, authentication,
// certificate names and page text into the six values stored on the device.
//
// Every Fingerprint call builds its own client and reuses no connection. Cancelling the
// scan round's context aborts the request in progress; the result then says it was cut short.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/classify.h"
#include "engine/context.h"
#include "engine/hostjudge.h"
#include "engine/probe_api.h"

namespace engine {

// The result of one successful web request.
struct httpInfo {
  std::string url;      // final URL after the redirects the client followed
  long status = 0;      // status code of the final response
  std::string server;   // first "Server" header value
  std::string powered;  // first "X-Powered-By" header value
  std::string realm;    // whole first "WWW-Authenticate" header value
  std::string title;    // cleanText of the page title, "" without one
  std::string body;     // raw body bytes, at most kBodyCap
  std::string certCN;   // HTTPS: subject common name of the leaf certificate
  std::string certOrg;  // HTTPS: subject organisation values joined with " "
  std::string certIss;  // HTTPS: issuer CN + " " + issuer organisation values
  std::string headers;  // "Name: v1,v2" lines joined with "\n"
};

// The probe client: HTTP/1.1, no keep-alive, fixed limits; follows up to three redirects
// unless made by noRedirect.
struct webClient {
  bool followRedirects = true;
  // The address of the device the requests are for, as a URL host: the one address inside
  // this computer that they may reach (see the redirect rule). Empty: the host of the URL that
  // each fetch starts at, when that is an address (a name is never the device).
  std::string device;
  // Who is asked about this computer (in the program plat::hostJudge()). Without one nothing
  // can be asked: every address but the device's counts as this computer, and so does the
  // other end of every connection that is not the device's.
  const HostJudge* judge = nullptr;
};
webClient newClient();
webClient noRedirect(const webClient& c);

// How a failed fetch ended; a time limit is told apart from other failures, and so is a refusal
// of this side's own, after which nothing of the request was sent and which says nothing about
// the device: a connection or an address that may not be used (this computer's, or one the
// kernel could not judge), or a libcurl that cannot judge connections. Such a refusal is not
// the device's refusal of TLS: a fingerprint whose HTTPS fetch this side refused says
// "Keine HTTP-Antwort", not "TLS-Verbindung abgelehnt".
enum class fetchFail { None, Timeout, Cancelled, Refused, Other };

struct fetchResult {
  httpInfo info;
  fetchFail fail = fetchFail::None;
  std::string error;  // empty on success
  bool ok() const { return fail == fetchFail::None; }
};

inline constexpr size_t kBodyCap = 262144;

// One GET request with the probe headers (redirects per the client's policy).
fetchResult fetch(const Ctx& ctx, const webClient& client, const std::string& url);

// The redirect rule: whether a redirect in a chain for the device at address `start` may lead
// to host `target`
// (host names as in a URL; IPv6 literals in brackets). A page on the LAN must not send the
// probe into the scanning computer itself: never to a loopback address (127.0.0.0/8, ::1,
// "localhost" and names under it), a link-local address (169.254.0.0/16, fe80::/10), an
// unspecified address (0.0.0.0, ::) or any other address inside this computer, unless the
// device itself is that address (a name is never the device).
// Inside this computer is what the kernel routes to it at the moment of the question (a route
// of type local, for IPv6 also anycast: the adapters' addresses, whole prefixes on the loopback
// interface, local routes, addresses added a moment ago), and so are the adapters' addresses as
// read when the chain started. When the kernel gives no answer or the adapters cannot be read,
// every address counts as inside; an address without any route counts as outside.
// Every other host, other LAN hosts and hosts off the LAN included, may be followed; a name
// passes here, and each address it resolves to is judged by the same rule, the kernel asked
// again, when the connection is opened.
// The route asked about is the destination's alone, while a connection may be routed by more
// (its source, port or mark) or by a route that changed in between. So every connection of a
// fetch is judged once more when it is open, before anything is sent on it (over TLS before the
// handshake): when the judge finds a socket of this computer at its other end (on whichever
// interface the kernel delivers it), or the whole flow routed to this computer, or cannot say,
// it is closed and the fetch fails as if it had been refused, unless its peer is the device.
// The refusal's text tells the two apart.
// Out of scope: address translation set up by the computer's owner (an output DNAT rule, a
// NAT64 translator running on this computer), behind which the other end has other addresses;
// and a listener that holds the connection by SYN cookie (forced for every connection, its
// last ACK lost) while the flow's route does not show the way to it: a mark set per packet
// by the firewall, or a local route removed since the handshake.
// A fetch judges this computer as described, asking its client's judge; the adapters'
// addresses are read when a question first needs them, within the fetch's time and context.
// The same rule with this computer given instead of asked: engine/fingerprint_rule.h.

// Character references decoded, runs of white space and control characters (U+0000-U+001F,
// U+007F) turned into one blank, ends trimmed.
std::string cleanText(std::string_view s);

// s when it has at most n code points, else its first n-1 code points and "…".
std::string truncate(std::string_view s, size_t n);

// The cleanText of the first title element of a page, "" without one.
std::string pageTitle(std::string_view body);

// The redirect a short page declares: the target of its meta refresh, else of its script
// location assignment; "" when it declares none or is longer than the pages searched.
std::string softRedirectTarget(std::string_view body);

// Follows one redirect declared by a short page (meta refresh or script) on the same host
// name; every address its fetch connects to is judged as for an HTTP redirect.
httpInfo followSoftRedirect(const Ctx& ctx, const webClient& client, const httpInfo& info);

// The last fall-back: a type from the web answers alone.
TypeGuess genericType(const std::vector<httpInfo>& results);

// The detail text: per result scheme and status, with the certificate name, joined by " | ".
std::string detailText(const std::vector<httpInfo>& results);

// The fingerprint of the device at `ip`; `judge` answers about this computer for its fetches.
FingerprintResult Fingerprint(const Ctx& ctx, const std::string& ip,
                              const std::vector<int64_t>& ports, const std::string& vendor,
                              const std::string& banner, const HostJudge& judge);

}  // namespace engine

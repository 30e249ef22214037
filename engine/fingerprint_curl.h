#pragma once
// One HTTP exchange on a libcurl easy handle, driven by our own poll loop so that the
// context's cancellation descriptor cuts in at once and every time limit (connect, TLS
// handshake, response header, overall) is enforced and reported on its own. Shared by the
// web fingerprint and the public-IP query; each sets up the handle its own way.
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "engine/context.h"

namespace engine::curlx {

// Once per process, before the first handle (curl_global_init).
void globalInit();

// How an exchange ended.
enum class Fail {
  None,       // a complete response (or one cut off while reading its body)
  Timeout,    // one of the time limits expired before the response headers were complete
  Cancelled,  // the context was done before the response headers were complete
  // This side would not go on, and nothing of the request was sent: a connection that judgeUse
  // refused or that is none of this exchange's, every address refused by mayConnect, or a
  // libcurl that cannot judge. It says nothing about the peer.
  Refused,
  Other,      // any other failure (connection refused or reset by the peer, TLS failure, bad URL ...)
};

// Phase limits of one request; zero means no limit of our own for that phase.
struct Limits {
  std::chrono::milliseconds connect{0};
  std::chrono::milliseconds tls{0};
  std::chrono::milliseconds header{0};
  // The exchange ends with Timeout (or, once headers are complete, with a cut body) here.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

struct Response {
  long status = 0;
  std::string statusLine;  // "503 Service Unavailable": code and reason phrase
  // Header lines of the final response in arrival order: canonical name, value.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool bodyCut = false;        // the body limit was reached; the rest was not read
  bool bodyError = false;      // a failure (time limit, cancellation, transport) ended the body
  bool headersDone = false;    // the header block of a final (non-1xx) response was complete
  bool haveCert = false;       // the peer presented a certificate (TLS only)
  std::string certCN, certOrg, certIss;
};

struct Outcome {
  Fail fail = Fail::None;
  std::string error;  // text of the failure
  Response resp;
};

// Canonical form of a header name: first letter and every letter after '-' upper case,
// the rest lower case; names with characters outside token characters stay unchanged.
std::string canonicalHeader(std::string_view name);

// First value of header `name` (canonical form) or "".
std::string headerValue(const Response& r, std::string_view canonicalName);

// What one header line did to the response being read.
enum class HeaderLine { Status, End, Field };
// Reads one header line as libcurl hands it to the header callback (never empty, line end
// included) into r: a status line ("HTTP/...") starts a new response whose status is `code`
// (libcurl's parsed status code) or, when that is 0, the number that begins the reason text;
// a bare line end ends the header block; a line starting with a blank continues the previous
// header; any other line with a colon is one "Name: value" header.
HeaderLine readHeaderLine(Response& r, std::string_view line, long code);

// Runs one transfer on `easy` (URL and options already set by the caller; this sets the
// header/write callbacks and private data). Bodies are read up to `bodyCap` bytes.
// skipBody(response) decides at the end of the header block, with the status and headers
// known, whether the body is wanted at all (a redirect that will be followed is not read).
// mayConnect(address), when set, is asked before each connection is opened; a refused
// address is not connected to. When no address is left, the exchange ends as a connection
// failure: Fail::Refused when every address was refused so, else Fail::Other.
// judgeUse(fd), when set, judges each connection once it is open and before anything is sent
// on it: over TLS before the handshake (in the TLS-context callback, for every connection then
// open), and again for the connection that carries the request, before it is sent (the
// pre-request callback names it by its addresses). It returns "" when the connection may be
// used, else the text of its refusal: the connection is closed with nothing sent, and the
// exchange ends as Fail::Refused with that text. A connection that is none of those this
// exchange opened is refused as well. A libcurl that cannot call back before the TLS handshake
// or before the request refuses HTTPS, or every request, in the same way. A connection that
// has ended by then (its peer reset it) is not used either: the exchange ends as Fail::Other,
// "connection ended before the request" or "... before the TLS handshake", with the socket's
// error.
// sslSetup(SSL_CTX*), when set, adjusts the TLS settings of each connection (in place of
// CURLOPT_SSL_CTX_FUNCTION, which run uses itself).
struct RunOptions {
  Limits limits;
  size_t bodyCap = 0;
  bool readCert = false;
  std::function<bool(const Response& r)> skipBody;
  std::function<bool(const sockaddr* address)> mayConnect;
  std::function<std::string(int fd)> judgeUse;
  std::function<void(void* sslCtx)> sslSetup;
};
Outcome run(const Ctx& ctx, CURL* easy, const RunOptions& opt);

// An absolute URL checked and formatted by libcurl's URL API, the form in which requests are
// made ("http://192.0.2.1" -> "http://192.0.2.1/"); false when libcurl cannot use it.
// References are resolved beforehand (engine/uri.h): libcurl's own resolution is not RFC 3986's.
bool normalizeURL(const std::string& url, std::string* out);
// Scheme and host name of a URL; false when it does not parse.
bool urlParts(const std::string& url, std::string* scheme, std::string* host);

}  // namespace engine::curlx

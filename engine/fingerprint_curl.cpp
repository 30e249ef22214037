#include "engine/fingerprint_curl.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace engine::curlx {

using Clock = std::chrono::steady_clock;

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

bool isTokenChar(unsigned char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

std::string trimBlank(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r' || s[a] == '\n')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n')) --b;
  return std::string(s.substr(a, b - a));
}

// Values of one attribute type in a certificate name, as UTF-8, in order.
std::vector<std::string> nameValues(X509_NAME* name, int nid) {
  std::vector<std::string> out;
  if (!name) return out;
  int idx = -1;
  while ((idx = X509_NAME_get_index_by_NID(name, nid, idx)) >= 0) {
    X509_NAME_ENTRY* e = X509_NAME_get_entry(name, idx);
    ASN1_STRING* data = e ? X509_NAME_ENTRY_get_data(e) : nullptr;
    if (!data) continue;
    unsigned char* utf8 = nullptr;
    int n = ASN1_STRING_to_UTF8(&utf8, data);
    if (n >= 0 && utf8) out.emplace_back(reinterpret_cast<char*>(utf8), static_cast<size_t>(n));
    OPENSSL_free(utf8);
  }
  return out;
}

std::string joinBlank(const std::vector<std::string>& v) {
  std::string s;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) s += ' ';
    s += v[i];
  }
  return s;
}

struct State {
  CURL* easy = nullptr;
  const RunOptions* opt = nullptr;
  Response resp;
  bool sawHeader = false;
  Clock::time_point firstHeader{};
  bool certTried = false;
  bool skipping = false;  // body not wanted: the transfer is ended after the headers
  std::vector<curl_socket_t> sockets;  // open sockets of the transfer
  std::vector<curl_socket_t> judged;   // those of them whose connection judgeUse allowed
  int opened = 0;                      // sockets opened for the transfer
  int addressesRefused = 0;            // addresses mayConnect refused
  std::string refusal;                 // why a connection was not used; "" while none was
  bool refusalOurs = false;            // this side's own judgement, not a connection that ended
  bool connected = false;
  Clock::time_point connectedAt{};
};

// Sockets are opened here so that the poll loop can see when TCP has connected: libcurl
// reports its connect time only after the TLS handshake.
curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* addr) {
  auto* st = static_cast<State*>(user);
  if (st->opt->mayConnect && !st->opt->mayConnect(&addr->addr)) {
    ++st->addressesRefused;
    return CURL_SOCKET_BAD;
  }
  curl_socket_t fd = socket(addr->family, addr->socktype | SOCK_CLOEXEC, addr->protocol);
  if (fd != CURL_SOCKET_BAD) {
    st->sockets.push_back(fd);
    ++st->opened;
  }
  return fd;
}

int onCloseSocket(void* user, curl_socket_t fd) {
  auto* st = static_cast<State*>(user);
  st->sockets.erase(std::remove(st->sockets.begin(), st->sockets.end(), fd), st->sockets.end());
  st->judged.erase(std::remove(st->judged.begin(), st->judged.end(), fd), st->judged.end());
  return close(fd);
}

bool isConnected(curl_socket_t fd) {
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0;
}

// Records a refusal of this side's own.
void refuse(State* st, std::string why) {
  st->refusal = std::move(why);
  st->refusalOurs = true;
}

// Records that the connection of socket `fd` ended before `what` (its peer reset it, or the
// network failed it), with the error the socket holds.
void refuseEnded(State* st, curl_socket_t fd, const char* what) {
  int err = 0;
  socklen_t len = sizeof err;
  st->refusal = std::string("connection ended before ") + what;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err != 0)
    st->refusal += std::string(": ") + std::strerror(err);
  st->refusalOurs = false;
}

// Judges the connection of one open socket of the transfer, once, before `what`; true when it
// may be used, else the refusal is recorded. A connection that ends while it is judged is
// refused for that.
bool judgeSocket(State* st, curl_socket_t fd, const char* what) {
  if (std::find(st->judged.begin(), st->judged.end(), fd) != st->judged.end()) return true;
  std::string why = st->opt->judgeUse(fd);
  if (why.empty()) {
    st->judged.push_back(fd);
    return true;
  }
  if (isConnected(fd)) refuse(st, std::move(why));
  else refuseEnded(st, fd, what);
  return false;
}

// Whether `text` and `port` (as libcurl names an end of its connection) are the address
// `sa`.
bool sameEnd(const sockaddr_storage& sa, const char* text, int port) {
  if (!text) return false;
  std::string addr(text);
  addr = addr.substr(0, addr.find('%'));  // an IPv6 zone is not part of the address
  if (sa.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&sa);
    in_addr b{};
    return inet_pton(AF_INET, addr.c_str(), &b) == 1 && b.s_addr == a->sin_addr.s_addr &&
           ntohs(a->sin_port) == port;
  }
  if (sa.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&sa);
    in6_addr b{};
    return inet_pton(AF_INET6, addr.c_str(), &b) == 1 &&
           std::memcmp(&b, &a->sin6_addr, sizeof b) == 0 && ntohs(a->sin6_port) == port;
  }
  return false;
}

// The socket of the transfer whose ends are these, or CURL_SOCKET_BAD.
curl_socket_t socketOf(const State& st, const char* peerIP, int peerPort, const char* localIP,
                       int localPort) {
  for (curl_socket_t fd : st.sockets) {
    sockaddr_storage local{}, peer{};
    socklen_t localLen = sizeof local, peerLen = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) == 0 &&
        sameEnd(peer, peerIP, peerPort) && sameEnd(local, localIP, localPort))
      return fd;
  }
  return CURL_SOCKET_BAD;
}

// A socket of the transfer whose connection has ended, with the local end `localIP` and
// `localPort` (which a socket keeps), or any such socket when `localIP` is null; else
// CURL_SOCKET_BAD.
curl_socket_t endedSocket(const State& st, const char* localIP, int localPort) {
  for (curl_socket_t fd : st.sockets) {
    if (isConnected(fd)) continue;
    sockaddr_storage local{};
    socklen_t localLen = sizeof local;
    if (!localIP || (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) == 0 &&
                     sameEnd(local, localIP, localPort)))
      return fd;
  }
  return CURL_SOCKET_BAD;
}

// Over TLS: libcurl sets up a connection's TLS context before the handshake sends its first
// byte (the TLS peer of the live tests sees no byte of a refused connection). libcurl does not
// name the socket here, so every connection then open is judged, and there must be one; when
// none is, the connection has ended (its peer reset it at once).
CURLcode onSslContext(CURL*, void* sslctx, void* user) {
  auto* st = static_cast<State*>(user);
  if (st->opt->judgeUse) {
    bool open = false;
    for (curl_socket_t fd : st->sockets) {
      if (!isConnected(fd)) continue;
      open = true;
      if (!judgeSocket(st, fd, "the TLS handshake")) return CURLE_ABORTED_BY_CALLBACK;
    }
    if (!open) {
      const curl_socket_t ended = endedSocket(*st, nullptr, 0);
      if (ended != CURL_SOCKET_BAD) refuseEnded(st, ended, "the TLS handshake");
      else refuse(st, "connection refused: none open to judge before the TLS handshake");
      return CURLE_ABORTED_BY_CALLBACK;
    }
  }
  if (st->opt->sslSetup) st->opt->sslSetup(sslctx);
  return CURLE_OK;
}

// Called once the connection is ready (over TLS after the handshake) and before the request is
// sent, with the addresses of the connection that will carry it: that one must be a socket of
// this transfer, open and judged. A socket of the transfer with its local end whose connection
// has ended (its peer reset it; the peer's end is no longer known) is that connection, gone.
int onPrerequest(void* user, char* peerIP, char* localIP, int peerPort, int localPort) {
  auto* st = static_cast<State*>(user);
  if (!st->opt->judgeUse) return CURL_PREREQFUNC_OK;
  const curl_socket_t fd = socketOf(*st, peerIP, peerPort, localIP, localPort);
  if (fd != CURL_SOCKET_BAD)
    return judgeSocket(st, fd, "the request") ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
  const curl_socket_t ended = endedSocket(*st, localIP, localPort);
  if (ended != CURL_SOCKET_BAD) refuseEnded(st, ended, "the request");
  else refuse(st, "connection refused: the request's connection is none of those opened");
  return CURL_PREREQFUNC_ABORT;
}

bool tcpConnected(const State& st) {
  for (curl_socket_t fd : st.sockets) {
    tcp_info ti{};
    socklen_t len = sizeof ti;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &ti, &len) != 0) continue;
    if (ti.tcpi_state != TCP_SYN_SENT && ti.tcpi_state != TCP_CLOSE) return true;
  }
  return false;
}

void readPeerCert(State* st) {
  st->certTried = true;
  const curl_tlssessioninfo* info = nullptr;
  if (curl_easy_getinfo(st->easy, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || !info) return;
  if (info->backend != CURLSSLBACKEND_OPENSSL || !info->internals) return;
  SSL* ssl = static_cast<SSL*>(info->internals);
  X509* cert = SSL_get1_peer_certificate(ssl);
  if (!cert) return;
  X509_NAME* subj = X509_get_subject_name(cert);
  X509_NAME* iss = X509_get_issuer_name(cert);
  // A name with several common names keeps the last one.
  auto cn = nameValues(subj, NID_commonName);
  auto icn = nameValues(iss, NID_commonName);
  st->resp.haveCert = true;
  st->resp.certCN = cn.empty() ? "" : cn.back();
  st->resp.certOrg = joinBlank(nameValues(subj, NID_organizationName));
  std::string issuer;
  if (!icn.empty()) issuer.append(icn.back());
  issuer.push_back(' ');
  issuer.append(joinBlank(nameValues(iss, NID_organizationName)));
  st->resp.certIss = std::move(issuer);
  X509_free(cert);
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* st = static_cast<State*>(user);
  size_t len = size * n;
  std::string_view line(data, len);
  if (!st->sawHeader) {
    st->sawHeader = true;
    st->firstHeader = Clock::now();
  }
  if (st->opt->readCert && !st->certTried) readPeerCert(st);
  long code = 0;
  if (line.substr(0, 5) == "HTTP/") curl_easy_getinfo(st->easy, CURLINFO_RESPONSE_CODE, &code);
  if (readHeaderLine(st->resp, line, code) == HeaderLine::End && st->resp.status >= 200) {
    st->resp.headersDone = true;
    if (st->opt->skipBody && st->opt->skipBody(st->resp)) {
      st->skipping = true;
      return 0;  // ends the transfer here; the headers are all we need
    }
  }
  return len;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* st = static_cast<State*>(user);
  size_t len = size * n;
  size_t room = st->opt->bodyCap > st->resp.body.size() ? st->opt->bodyCap - st->resp.body.size() : 0;
  if (len <= room) {
    st->resp.body.append(data, len);
    return len;
  }
  st->resp.body.append(data, room);
  st->resp.bodyCut = true;
  return 0;  // limit reached: stop reading, keep what we have
}

curl_off_t timeInfo(CURL* e, CURLINFO what) {
  curl_off_t v = 0;
  if (curl_easy_getinfo(e, what, &v) != CURLE_OK) return 0;
  return v;
}

}  // namespace

std::string canonicalHeader(std::string_view name) {
  std::string s(name);
  for (unsigned char c : s)
    if (!isTokenChar(c)) return s;
  bool upper = true;
  for (char& c : s) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    else if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
  return s;
}

HeaderLine readHeaderLine(Response& r, std::string_view line, long code) {
  if (line.substr(0, 5) == "HTTP/") {
    // A new response (an interim 1xx, or the next one of a redirect chain) starts afresh.
    r.status = 0;
    r.headers.clear();
    r.headersDone = false;
    std::string l = trimBlank(line);
    size_t sp = l.find(' ');
    r.statusLine = sp == std::string::npos ? "" : trimBlank(l.substr(sp + 1));
    if (code == 0 && !r.statusLine.empty()) code = std::atol(r.statusLine.c_str());
    r.status = code;
    return HeaderLine::Status;
  }
  if (line == "\r\n" || line == "\n") return HeaderLine::End;
  if ((line[0] == ' ' || line[0] == '\t') && !r.headers.empty()) {
    // A folded line continues the value after one blank; blanks never start or end it.
    std::string& v = r.headers.back().second;
    std::string more = trimBlank(line);
    if (!v.empty() && !more.empty()) v.push_back(' ');
    v.append(more);
    return HeaderLine::Field;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return HeaderLine::Field;
  r.headers.emplace_back(canonicalHeader(line.substr(0, colon)), trimBlank(line.substr(colon + 1)));
  return HeaderLine::Field;
}

std::string headerValue(const Response& r, std::string_view canonicalName) {
  for (const auto& [k, v] : r.headers)
    if (k == canonicalName) return v;
  return "";
}

Outcome run(const Ctx& ctx, CURL* easy, const RunOptions& opt) {
  globalInit();
  Outcome out;
  State st;
  st.easy = easy;
  st.opt = &opt;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &st);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &st);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &st);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, onCloseSocket);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, &st);
  const bool tlsHook = curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, onSslContext) == CURLE_OK &&
                       curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &st) == CURLE_OK;
  const bool requestHook = curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, onPrerequest) == CURLE_OK &&
                           curl_easy_setopt(easy, CURLOPT_PREREQDATA, &st) == CURLE_OK;
  // A proxy tunnel's own answer is no response of the server.
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  auto finish = [&](Fail f, std::string err) {
    out.resp = std::move(st.resp);
    if (out.resp.headersDone) {
      // Everything after the header block only shortens the body.
      if (f != Fail::None && !st.skipping && !out.resp.bodyCut) out.resp.bodyError = true;
      out.fail = Fail::None;
    } else {
      out.fail = f;
      out.error = std::move(err);
    }
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    return out;
  };

  if (ctx->done()) return finish(Fail::Cancelled, ctx->err());
  // Connections that must be judged before use need both callbacks: without the pre-request
  // one nothing can be judged; without the TLS-context one (another TLS back end) a connection
  // would be judged only after its handshake, so HTTPS is not spoken at all.
  if (opt.judgeUse && !requestHook)
    return finish(Fail::Refused, "request refused: this libcurl cannot judge a connection before its request");
  if (opt.judgeUse && !tlsHook && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http") != CURLE_OK)
    return finish(Fail::Refused, "request refused: this libcurl cannot judge a connection before its TLS handshake");

  CURLM* multi = curl_multi_init();
  if (!multi) return finish(Fail::Other, "curl_multi_init failed");
  const auto start = Clock::now();
  curl_multi_add_handle(multi, easy);

  Fail fail = Fail::None;
  std::string err;
  bool finished = false;
  CURLcode code = CURLE_OK;
  while (true) {
    int running = 0;
    CURLMcode mc = curl_multi_perform(multi, &running);
    if (mc != CURLM_OK) {
      fail = Fail::Other;
      err = curl_multi_strerror(mc);
      break;
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
        finished = true;
        code = msg->data.result;
      }
    }
    if (finished || running == 0) {
      finished = true;
      break;
    }
    if (ctx->done()) {
      fail = Fail::Cancelled;
      err = ctx->err();
      break;
    }
    const auto now = Clock::now();
    if (now >= opt.limits.deadline) {
      fail = Fail::Timeout;
      err = "overall time limit exceeded";
      break;
    }
    const auto elapsed = now - start;
    if (!st.connected && (timeInfo(easy, CURLINFO_CONNECT_TIME_T) > 0 || tcpConnected(st))) {
      st.connected = true;
      st.connectedAt = now;
    }
    const curl_off_t tApp = timeInfo(easy, CURLINFO_APPCONNECT_TIME_T);
    const curl_off_t tPre = timeInfo(easy, CURLINFO_PRETRANSFER_TIME_T);
    const char* scheme = nullptr;
    curl_easy_getinfo(easy, CURLINFO_SCHEME, &scheme);
    const bool tls = scheme && (strcasecmp(scheme, "https") == 0);
    using std::chrono::microseconds;
    if (opt.limits.connect.count() > 0 && !st.connected && elapsed > opt.limits.connect) {
      fail = Fail::Timeout;
      err = "connect time limit exceeded";
      break;
    }
    if (opt.limits.tls.count() > 0 && tls && st.connected && tApp == 0 &&
        now - st.connectedAt > opt.limits.tls) {
      fail = Fail::Timeout;
      err = "TLS handshake time limit exceeded";
      break;
    }
    if (opt.limits.header.count() > 0 && tPre > 0 && !st.sawHeader &&
        elapsed - microseconds(tPre) > opt.limits.header) {
      fail = Fail::Timeout;
      err = "response header time limit exceeded";
      break;
    }
    // Wake at least every 20 ms to check the phase limits; at once on cancellation.
    auto untilDeadline = std::chrono::duration_cast<std::chrono::milliseconds>(
        opt.limits.deadline - now);
    int wait = ctx->pollTimeout(static_cast<int>(std::clamp<long long>(untilDeadline.count(), 0, 20)));
    curl_waitfd extra{};
    extra.fd = ctx->fd();
    extra.events = CURL_WAIT_POLLIN;
    curl_multi_poll(multi, &extra, ctx->fd() >= 0 ? 1 : 0, wait, nullptr);
  }
  curl_multi_remove_handle(multi, easy);
  curl_multi_cleanup(multi);
  // Nothing may call back into this frame's state after it returns.
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, nullptr);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, nullptr);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, nullptr);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, nullptr);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, nullptr);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, nullptr);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, nullptr);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, nullptr);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, nullptr);

  if (!st.refusal.empty()) {
    // A judgement cut short by the context's end is its cancellation, not a refusal.
    if (ctx->done()) return finish(Fail::Cancelled, ctx->err());
    return finish(st.refusalOurs ? Fail::Refused : Fail::Other, st.refusal);
  }
  if (finished) {
    if (code == CURLE_OK) return finish(Fail::None, "");
    if (code == CURLE_UNSUPPORTED_PROTOCOL && opt.judgeUse && !tlsHook)
      return finish(Fail::Refused, "HTTPS refused: this libcurl cannot judge a connection before its TLS handshake");
    std::string text = errbuf[0] ? std::string(errbuf) : curl_easy_strerror(code);
    if (code == CURLE_OPERATION_TIMEDOUT) return finish(Fail::Timeout, text);
    // Every address was refused here and none was connected to: this side's refusal alone.
    if (code == CURLE_COULDNT_CONNECT && st.addressesRefused > 0 && st.opened == 0)
      return finish(Fail::Refused, text);
    return finish(Fail::Other, text);
  }
  return finish(fail, err);
}

bool normalizeURL(const std::string& url, std::string* out) {
  CURLU* h = curl_url();
  if (!h) return false;
  bool ok = curl_url_set(h, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  char* s = nullptr;
  if (ok && curl_url_get(h, CURLUPART_URL, &s, 0) == CURLUE_OK && s) {
    *out = s;
  } else {
    ok = false;
  }
  curl_free(s);
  curl_url_cleanup(h);
  return ok;
}

bool urlParts(const std::string& url, std::string* scheme, std::string* host) {
  CURLU* h = curl_url();
  if (!h) return false;
  bool ok = curl_url_set(h, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  if (ok && scheme) {
    char* s = nullptr;
    ok = curl_url_get(h, CURLUPART_SCHEME, &s, 0) == CURLUE_OK && s;
    if (ok) *scheme = s;
    curl_free(s);
  }
  if (ok && host) {
    char* s = nullptr;
    CURLUcode rc = curl_url_get(h, CURLUPART_HOST, &s, 0);
    if (rc == CURLUE_OK && s) *host = s;
    else if (rc == CURLUE_NO_HOST) host->clear();
    else ok = false;
    curl_free(s);
  }
  curl_url_cleanup(h);
  return ok;
}

}  // namespace engine::curlx

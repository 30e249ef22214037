// The probe's connections are judged in two libcurl callbacks: before a TLS handshake (the
// TLS-context callback) and before a request (the pre-request callback). A libcurl that cannot
// set one of them (another TLS back end, an older version) is played here: this program's own
// curl_easy_setopt stands in front of libcurl's and refuses the option on demand. Without the
// TLS callback no HTTPS connection may be made at all, without the pre-request one no
// connection; plain HTTP goes on without the TLS callback. The same stand-in puts a step of the
// test's in front of either callback, so that a connection can change right before it.
#define CURL_DISABLE_TYPECHECK 1  // so that curl_easy_setopt is no macro here
#include <curl/curl.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "engine/fingerprint.h"

namespace {

std::atomic<CURLoption> refusedOption{static_cast<CURLoption>(0)};

// The probe's pre-request and TLS-context callbacks as it sets them, and the test's step run in
// front of one of them (`inFront`; 0: neither). The step is given the local port that the
// pre-request callback is then told (null in front of the TLS-context callback).
using Prerequest = int (*)(void*, char*, char*, int, int);
using SslContext = CURLcode (*)(CURL*, void*, void*);
Prerequest probePrerequest = nullptr;
SslContext probeSslContext = nullptr;
std::atomic<CURLoption> inFront{static_cast<CURLoption>(0)};
std::function<void(int* localPort)> stepInFront;

int prerequestInFront(void* user, char* peerIP, char* localIP, int peerPort, int localPort) {
  stepInFront(&localPort);
  return probePrerequest(user, peerIP, localIP, peerPort, localPort);
}

CURLcode sslContextInFront(CURL* easy, void* sslCtx, void* user) {
  stepInFront(nullptr);
  return probeSslContext(easy, sslCtx, user);
}

// The callback `f` set for `option`, or the step in front of it.
void (*callbackFor(CURLoption option, void (*f)()))() {
  if (!f || option != inFront.load()) return f;
  if (option == CURLOPT_PREREQFUNCTION) {
    probePrerequest = reinterpret_cast<Prerequest>(f);
    return reinterpret_cast<void (*)()>(prerequestInFront);
  }
  if (option == CURLOPT_SSL_CTX_FUNCTION) {
    probeSslContext = reinterpret_cast<SslContext>(f);
    return reinterpret_cast<void (*)()>(sslContextInFront);
  }
  return f;
}

}  // namespace

extern "C" CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  using Real = CURLcode (*)(CURL*, CURLoption, ...);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "curl_easy_setopt"));
  if (option == refusedOption.load()) return CURLE_NOT_BUILT_IN;
  va_list ap;
  va_start(ap, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT) rc = real(curl, option, va_arg(ap, long));
  else if (option < CURLOPTTYPE_FUNCTIONPOINT) rc = real(curl, option, va_arg(ap, void*));
  else if (option < CURLOPTTYPE_OFF_T) rc = real(curl, option, callbackFor(option, va_arg(ap, void (*)())));
  else if (option < CURLOPTTYPE_BLOB) rc = real(curl, option, va_arg(ap, curl_off_t));
  else rc = real(curl, option, va_arg(ap, void*));
  va_end(ap);
  return rc;
}

namespace engine {
namespace {

// A listener on 127.0.0.1 that counts the connections it accepts and the bytes they bring, and
// answers a request with an empty page. Held, its connections wait for the test; closed, its port
// is taken but refuses every connection.
class Listener {
 public:
  enum Mode { Serve, Hold, Closed };
  explicit Listener(Mode mode = Serve) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (mode != Closed) listen(fd_, 8);
    if (mode == Serve) thread_ = std::thread([this] { serve(); });
  }
  ~Listener() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  int fd() const { return fd_; }
  int port() const { return port_; }
  int connections() const { return connections_; }
  int bytes() const { return bytes_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      ++connections_;
      char buf[4096];
      pollfd q{c, POLLIN, 0};
      // The first bytes, if any come (a hang guard only: a client sends at once or closes).
      if (poll(&q, 1, 30000) > 0) {
        const ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n > 0) {
          bytes_ += static_cast<int>(n);
          if (std::string(buf, static_cast<size_t>(n)).rfind("GET ", 0) == 0) {
            const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            send(c, answer, sizeof answer - 1, MSG_NOSIGNAL);
          }
        }
      }
      close(c);
    }
  }
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0}, bytes_{0};
  std::thread thread_;
};

struct Refuse {
  explicit Refuse(CURLoption o) { refusedOption = o; }
  ~Refuse() { refusedOption = static_cast<CURLoption>(0); }
};

struct InFront {
  InFront(CURLoption o, std::function<void(int* localPort)> step) {
    stepInFront = std::move(step);
    inFront = o;
  }
  ~InFront() {
    inFront = static_cast<CURLoption>(0);
    stepInFront = nullptr;
  }
};

std::string failName(fetchFail f) {
  switch (f) {
    case fetchFail::None: return "none";
    case fetchFail::Timeout: return "time-out";
    case fetchFail::Cancelled: return "cancelled";
    case fetchFail::Refused: return "refused by this side";
    case fetchFail::Other: return "other";
  }
  return "?";
}

// Asked about nothing: in these tests every connection goes to the device, or none is made.
struct NoJudge : HostJudge {
  RouteKind route(const Ctx&, Deadline, int, const unsigned char*) const override { return RouteKind::Unknown; }
  RouteKind peer(const Ctx&, Deadline, int) const override { return RouteKind::Unknown; }
};

TEST(CurlHooks, WithoutTheirCallbacksNothingUnjudgedIsSent) {
  const Ctx ctx = Context::background();
  struct Case {
    CURLoption refused;  // 0: none
    const char* scheme;
    fetchFail fail;      // None: the fetch gets its answer
    bool reached;        // the listener got a connection
    const char* error;   // the start of the error, when it fails
  } cases[] = {
      {static_cast<CURLoption>(0), "http", fetchFail::None, true, ""},
      // The set-up sees a handshake: the TLS client's first bytes arrive, and fail.
      {static_cast<CURLoption>(0), "https", fetchFail::Other, true, ""},
      {CURLOPT_SSL_CTX_FUNCTION, "http", fetchFail::None, true, ""},
      {CURLOPT_SSL_CTX_FUNCTION, "https", fetchFail::Refused, false, "HTTPS refused: this libcurl cannot judge"},
      {CURLOPT_SSL_CTX_DATA, "https", fetchFail::Refused, false, "HTTPS refused: this libcurl cannot judge"},
      {CURLOPT_PREREQFUNCTION, "http", fetchFail::Refused, false, "request refused: this libcurl cannot judge"},
      {CURLOPT_PREREQFUNCTION, "https", fetchFail::Refused, false, "request refused: this libcurl cannot judge"},
  };
  for (const auto& c : cases) {
    Listener l;
    fetchResult f;
    {
      Refuse refuse(c.refused);
      f = fetch(ctx, noRedirect(newClient()), std::string(c.scheme) + "://127.0.0.1:" + std::to_string(l.port()) + "/");
    }
    const std::string what = std::string(c.scheme) + " without option " + std::to_string(c.refused);
    EXPECT_EQ(failName(f.fail), failName(c.fail)) << what << ": " << f.error;
    if (!f.ok()) {
      EXPECT_EQ(f.error.rfind(c.error, 0), 0u) << what << ": " << f.error;
    }
    if (!c.reached) {
      EXPECT_EQ(l.connections(), 0) << what;
      EXPECT_EQ(l.bytes(), 0) << what;
    } else {
      // The exchange is over: the listener has its connection (or gets it in a moment).
      for (int i = 0; i < 3000 && l.bytes() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_GT(l.bytes(), 0) << what;
    }
  }
}

// A libcurl that cannot judge refuses every request itself, HTTP included: the device refused
// nothing, and the fingerprint does not say that it refused TLS. No connection is made.
TEST(CurlHooks, FingerprintTellsOurRefusalFromTheDevices) {
  const Ctx ctx = Context::background();
  const NoJudge judge;
  struct Case {
    CURLoption refused;
    std::vector<int64_t> ports;
  } cases[] = {
      {CURLOPT_PREREQFUNCTION, {80, 443}},
      {CURLOPT_SSL_CTX_FUNCTION, {443}},
  };
  for (const auto& c : cases) {
    Refuse refuse(c.refused);
    const FingerprintResult r = Fingerprint(ctx, "127.0.0.1", c.ports, "", "", judge);
    EXPECT_EQ(r.Detail, "Keine HTTP-Antwort") << "without option " << c.refused;
    EXPECT_EQ(r.URL, "https://127.0.0.1/");
    EXPECT_FALSE(r.CutShort);
  }
}

// Accepts the connection waiting at the listening socket `listener` on 127.0.0.1 and resets it
// at once, as a peer that accepts and resets; returns when the reset has reached the client's
// socket. The limits only guard against a hang.
void resetFromFarEnd(const Listener& listener) {
  int client = -1;
  for (int fd = 0; fd < 1024 && client < 0; ++fd) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0 && peer.sin_family == AF_INET &&
        ntohs(peer.sin_port) == listener.port())
      client = fd;
  }
  ASSERT_GE(client, 0) << "no connection to the listener";
  pollfd waiting{listener.fd(), POLLIN, 0};
  ASSERT_EQ(poll(&waiting, 1, 60000), 1);
  const int c = accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(c, 0);
  const linger resetOnClose{1, 0};
  setsockopt(c, SOL_SOCKET, SO_LINGER, &resetOnClose, sizeof resetOnClose);
  close(c);
  pollfd reset{client, 0, 0};  // a hang-up is always reported
  ASSERT_EQ(poll(&reset, 1, 60000), 1);
  ASSERT_TRUE(reset.revents & POLLHUP);
}

// A connection that is not used says why: reset by its far end right before the TLS handshake or
// the request (a peer that accepts and resets at once), one that the pre-request callback is
// told by the addresses of no connection of the fetch, and an address of this computer other
// than the device, never connected to. Nothing is sent; a refusal of this side's own is told
// apart from what the peer did, also where libcurl reports both alike.
TEST(CurlHooks, ConnectionNotUsedSaysWhatHappened) {
  const Ctx ctx = Context::background();
  enum class Step { None, ResetFromFarEnd, OtherLocalPort };
  struct Case {
    const char* scheme;
    Listener::Mode peer;
    CURLoption inFrontOf;  // 0: none
    Step step;
    const char* host;      // of the URL, on the listener's port
    const char* device;    // "": the URL's host
    fetchFail fail;
    const char* error;     // the start of the error; "" when the fetch gets its answer
  } cases[] = {
      {"http", Listener::Serve, CURLOPT_PREREQFUNCTION, Step::None, "127.0.0.1", "", fetchFail::None, ""},
      {"http", Listener::Hold, CURLOPT_PREREQFUNCTION, Step::ResetFromFarEnd, "127.0.0.1", "", fetchFail::Other,
       "connection ended before the request: Connection reset by peer"},
      {"https", Listener::Hold, CURLOPT_SSL_CTX_FUNCTION, Step::ResetFromFarEnd, "127.0.0.1", "", fetchFail::Other,
       "connection ended before the TLS handshake: Connection reset by peer"},
      {"http", Listener::Serve, CURLOPT_PREREQFUNCTION, Step::OtherLocalPort, "127.0.0.1", "", fetchFail::Refused,
       "connection refused: the request's connection is none of those opened"},
      {"http", Listener::Serve, static_cast<CURLoption>(0), Step::None, "127.0.0.1", "127.0.0.2", fetchFail::Refused,
       "Failed to connect to 127.0.0.1 port"},
      // The same failure when the peer refuses the connection is the peer's, also when this side
      // refused another address of the name: libcurl gives "localhost" ::1 too (where this
      // computer has IPv6), which is not the device.
      {"http", Listener::Closed, static_cast<CURLoption>(0), Step::None, "localhost", "127.0.0.1", fetchFail::Other,
       "Failed to connect to localhost port"},
  };
  for (const auto& c : cases) {
    const bool serve = c.peer == Listener::Serve;
    Listener l(c.peer);
    InFront inFront(c.inFrontOf, [&](int* localPort) {
      if (c.step == Step::ResetFromFarEnd) resetFromFarEnd(l);
      // The fetch has this one connection: the port next to it is the end of none of its.
      if (c.step == Step::OtherLocalPort && localPort) *localPort = *localPort < 65535 ? *localPort + 1 : 1024;
    });
    webClient client = noRedirect(newClient());
    client.device = c.device;
    const fetchResult f = fetch(ctx, client, std::string(c.scheme) + "://" + c.host + ":" + std::to_string(l.port()) + "/");
    const std::string what = std::string(c.scheme) + " in front of option " + std::to_string(c.inFrontOf) +
                             ", step " + std::to_string(static_cast<int>(c.step));
    EXPECT_EQ(failName(f.fail), failName(c.fail)) << what << ": " << f.error;
    EXPECT_EQ(f.error.rfind(c.error, 0), 0u) << what << ": " << f.error;
    if (serve) {
      EXPECT_EQ(l.bytes() > 0, f.ok()) << what;
    }
  }
}

}  // namespace
}  // namespace engine

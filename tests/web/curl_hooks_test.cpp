// The probe's connections are judged in two libcurl callbacks: before a TLS handshake (the
// TLS-context callback) and before a request (the pre-request callback). A libcurl that cannot
// set one of them (another TLS back end, an older version) is played here: this program's own
// curl_easy_setopt stands in front of libcurl's and refuses the option on demand. Without the
// TLS callback no HTTPS connection may be made at all, without the pre-request one no
// connection; plain HTTP goes on without the TLS callback.
#define CURL_DISABLE_TYPECHECK 1  // so that curl_easy_setopt is no macro here
#include <curl/curl.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "engine/fingerprint.h"

namespace {

std::atomic<CURLoption> refusedOption{static_cast<CURLoption>(0)};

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
  else if (option < CURLOPTTYPE_OFF_T) rc = real(curl, option, va_arg(ap, void (*)()));
  else if (option < CURLOPTTYPE_BLOB) rc = real(curl, option, va_arg(ap, curl_off_t));
  else rc = real(curl, option, va_arg(ap, void*));
  va_end(ap);
  return rc;
}

namespace engine {
namespace {

// A listener on 127.0.0.1 that counts the connections it accepts and the bytes they bring, and
// answers a request with an empty page.
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(fd_, 8);
    thread_ = std::thread([this] { serve(); });
  }
  ~Listener() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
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

TEST(CurlHooks, WithoutTheirCallbacksNothingUnjudgedIsSent) {
  const Ctx ctx = Context::background();
  struct Case {
    CURLoption refused;  // 0: none
    const char* scheme;
    bool ok;             // the fetch gets its answer
    bool reached;        // the listener got a connection
    const char* error;   // the start of the error, when it fails
  } cases[] = {
      {static_cast<CURLoption>(0), "http", true, true, ""},
      // The set-up sees a handshake: the TLS client's first bytes arrive, and fail.
      {static_cast<CURLoption>(0), "https", false, true, ""},
      {CURLOPT_SSL_CTX_FUNCTION, "http", true, true, ""},
      {CURLOPT_SSL_CTX_FUNCTION, "https", false, false, "HTTPS refused: this libcurl cannot judge"},
      {CURLOPT_SSL_CTX_DATA, "https", false, false, "HTTPS refused: this libcurl cannot judge"},
      {CURLOPT_PREREQFUNCTION, "http", false, false, "request refused: this libcurl cannot judge"},
      {CURLOPT_PREREQFUNCTION, "https", false, false, "request refused: this libcurl cannot judge"},
  };
  for (const auto& c : cases) {
    Listener l;
    fetchResult f;
    {
      Refuse refuse(c.refused);
      f = fetch(ctx, noRedirect(newClient()), std::string(c.scheme) + "://127.0.0.1:" + std::to_string(l.port()) + "/");
    }
    const std::string what = std::string(c.scheme) + " without option " + std::to_string(c.refused);
    EXPECT_EQ(f.ok(), c.ok) << what << ": " << f.error;
    if (!c.ok) {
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

}  // namespace
}  // namespace engine

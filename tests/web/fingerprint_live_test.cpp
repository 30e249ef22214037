// Web fingerprint against real peers on loopback addresses (127.0.0.x, ports 80 and 443):
// python3 web peers and openssl s_server; for redirects also peers in a second namespace, the
// process's own hosts file and a name server of the test. Needs root to bind the low ports.
#include <gtest/gtest.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "base/netlink.h"
#include "engine/fingerprint.h"
#include "engine/fingerprint_rule.h"
#include "platform/linux/hostjudge.h"
#include "tests/web/netlink_request.h"
#include "tests/web/peers.h"
#include "tests/web/private_netns.h"

namespace engine {

// The judge's answers by name in the tests' messages.
void PrintTo(RouteKind k, std::ostream* os) {
  *os << (k == RouteKind::Local ? "Local" : k == RouteKind::Elsewhere ? "Elsewhere" : "Unknown");
}

namespace {

using namespace std::chrono_literals;
using webtest::Child;

// The probe as the program runs it: this computer judged by the platform layer.
webClient newClient() {
  webClient c = engine::newClient();
  c.judge = &plat::hostJudge();
  return c;
}
FingerprintResult Fingerprint(const Ctx& ctx, const std::string& ip,
                              const std::vector<int64_t>& ports, const std::string& vendor,
                              const std::string& banner) {
  return engine::Fingerprint(ctx, ip, ports, vendor, banner, plat::hostJudge());
}
// The rule of redirectAllowed with this computer as the kernel routes it at the moment of the
// question, asked by the platform layer: an address counts as inside unless it is routed
// elsewhere (no answer counts as inside, as for the probe).
bool redirectAllowed(std::string_view start, std::string_view target) {
  return engine::redirectAllowed(start, target, [](const std::string& address) {
    const int family = address.find(':') == std::string::npos ? AF_INET : AF_INET6;
    unsigned char bytes[16] = {};
    if (inet_pton(family, address.c_str(), bytes) != 1) return true;
    // The limit of a minute only guards against a hang.
    return plat::hostJudge().route(Context::background(), std::chrono::steady_clock::now() + 60s,
                                   family, bytes) != RouteKind::Elsewhere;
  });
}

class FingerprintLive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (geteuid() != 0) return;
    certs_ = new webtest::TempDir();
    certOK_ = webtest::makeSelfSigned(certs_->file("dev.crt"), certs_->file("dev.key"),
                                      "/CN=Device Certificate/O=Acme Devices/O=Unit Two");
  }
  static void TearDownTestSuite() {
    delete certs_;
    certs_ = nullptr;
  }
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "live web tests need root to bind 127.0.0.x:80/443";
    ASSERT_TRUE(certOK_) << "openssl could not make the test certificate";
  }

  // A web peer on ip:port answering from `routes` (JSON), TLS when tls is set; inside the
  // namespace of `other` when given; its socket bound to network device `device` when given
  // (in this namespace), when its start is checked at an address of that device, which the
  // kernel delivers there.
  std::unique_ptr<Child> peer(const std::string& ip, int port, const std::string& routes,
                              bool tls = false, const std::string& mode = "http",
                              const webtest::OtherHosts* other = nullptr,
                              const std::string& device = "") {
    std::string name = ip + "_" + std::to_string(port);
    std::string routesFile = dir_.file(name + ".json");
    webtest::writeFile(routesFile, routes);
    std::vector<std::string> argv = {webtest::python(), webtest::srcDir() + "/webpeer.py",
                                     "--bind",          ip,
                                     "--port",          std::to_string(port),
                                     "--mode",          mode,
                                     "--routes",        routesFile,
                                     "--log",           log(ip, port)};
    if (tls) {
      argv.insert(argv.end(),
                  {"--cert", certs_->file("dev.crt"), "--key", certs_->file("dev.key")});
    }
    std::string checkAt = ip;
    if (!device.empty()) {
      argv.insert(argv.end(), {"--device", device});
      checkAt = webtest::deviceAddress(device);
      EXPECT_NE(checkAt, "") << "no IPv4 address on " << device;
    }
    if (other) argv = other->inside(argv);
    auto c = std::make_unique<Child>();
    EXPECT_TRUE(c->startListening(argv, checkAt, port))
        << "peer did not start on " << ip << ":" << port << " (" << device << ")";
    return c;
  }
  // A name server on 127.0.0.1:53 answering from `names` (JSON, see dnspeer.py).
  std::unique_ptr<Child> nameServer(const std::string& names) {
    webtest::writeFile(dir_.file("names.json"), names);
    auto c = std::make_unique<Child>();
    const std::string logFile = dir_.file("dns.log");
    EXPECT_TRUE(c->start({webtest::python(), webtest::srcDir() + "/dnspeer.py", "--names",
                          dir_.file("names.json"), "--log", logFile}));
    bool ready = false;  // the limit of a minute only guards against a hang
    for (int i = 0; i < 1200 && !ready; ++i) {
      ready = webtest::readFile(logFile).find("READY") != std::string::npos;
      if (!ready) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(ready) << "name server did not start";
    return c;
  }
  std::string log(const std::string& ip, int port) const {
    return dir_.file(ip + "_" + std::to_string(port) + ".log");
  }
  std::string logText(const std::string& ip, int port) const {
    return webtest::readFile(log(ip, port));
  }
  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  }
  // How many connections of a web peer (its log `file`) brought a byte, TLS handshakes
  // included, once the peer has looked at each connection it accepted.
  static int connectionsWithBytes(const std::string& file) {
    std::string text = webtest::readFile(file);
    for (int i = 0; i < 600 && count(text, "FIRST ") < count(text, "CONN"); ++i) {
      std::this_thread::sleep_for(100ms);
      text = webtest::readFile(file);
    }
    EXPECT_EQ(count(text, "FIRST "), count(text, "CONN")) << file << " (after a minute)";
    return count(text, "FIRST ") - count(text, "FIRST none");
  }

  // The redirect tests' lab. `own` (address/prefix each) go on this computer's loopback
  // interface, where the devices answer: they are addresses of this computer (one left by an
  // earlier test of this process stays). The LAN's other hosts (`lanHosts`, address/prefix
  // each) sit in a namespace of their own, this computer at 198.51.100.1 on the link.
  static bool redirectLab(webtest::OtherHosts& lan, const std::vector<std::string>& own,
                          const std::vector<std::string>& lanHosts) {
    for (const auto& a : own) webtest::runQuiet({"ip", "addr", "add", a, "dev", "lo"});
    return lan.start("198.51.100.1/24", lanHosts);
  }
  // A service of this computer on all of its addresses (`any` is 0.0.0.0 or ::), which no
  // probe may reach; its socket bound to network device `device` when given.
  std::unique_ptr<Child> secretService(const std::string& any, int port, bool tls = false,
                                       const std::string& device = "") {
    return peer(any, port, R"({"*": {"body": "<title>Secret Service</title>"}})", tls, "http",
                nullptr, device);
  }
  void flippingRoute(const std::string& flipping, const std::string& device, int minChains,
                     std::chrono::seconds limit);
  // A device's routes (JSON members, without the braces) that redirect each path to its
  // target with a page of their own.
  static std::string redirectRoutes(
      const std::vector<std::pair<std::string, std::string>>& targets) {
    std::string routes;
    for (const auto& [path, to] : targets) {
      routes += std::string(routes.empty() ? "" : ",") + "\"" + path +
                "\": {\"status\": 302, \"headers\": [[\"Location\", \"" + to +
                "\"]], \"body\": \"<title>Moved</title>\"}";
    }
    return routes;
  }

  Ctx ctx_ = Context::withCancel(Context::background()).first;
  webtest::TempDir dir_;
  static inline webtest::TempDir* certs_ = nullptr;
  static inline bool certOK_ = false;
};

TEST_F(FingerprintLive, BasicLoginAnswerAndRequestHeaders) {
  const std::string ip = "127.0.0.21";
  auto p = peer(ip, 80,
                R"({"/": {"status": 401, "headers": [["WWW-Authenticate", "Basic realm=\"box\""]],
                               "body": "denied"}})");
  FingerprintResult r = Fingerprint(ctx_, ip, {80}, "", "");
  EXPECT_EQ(r.Type, "Ger\u00e4t mit Login");
  EXPECT_EQ(r.Category, "device");
  EXPECT_EQ(r.Detail, "HTTP 401");
  EXPECT_EQ(r.URL, "http://127.0.0.21/");
  EXPECT_EQ(r.Title, "");

  // Exactly the probe headers, plus what HTTP/1.1 needs, no keep-alive and gzip offered.
  std::string got = logText(ip, 80);
  EXPECT_EQ(count(got, "REQ GET / HTTP/1.1"), 1) << got;
  std::string headers;
  for (size_t p = got.find("H "); p != std::string::npos; p = got.find("\nH ", p + 1)) {
    size_t s = got[p] == '\n' ? p + 1 : p;
    headers += got.substr(s, got.find('\n', s) - s) + "|";
  }
  EXPECT_EQ(headers,
            "H Host: 127.0.0.21|"
            "H Accept-Encoding: gzip|"
            "H User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) Zarvik/1.0|"
            "H Accept: text/html,application/xhtml+xml,*/*;q=0.8|"
            "H Connection: close|");
}

TEST_F(FingerprintLive, TLSHandshakeResetCountsAsRefused) {
  const std::string ip = "127.0.0.22";
  auto p = peer(ip, 443, "{}", false, "reset");
  struct Case {
    const char* vendor;
    const char* type;
    const char* cat;
  } cases[] = {{"", "Web-Dienst", "web"}, {"Synology Incorporated", "Synology NAS", "nas"}};
  for (const auto& c : cases) {
    FingerprintResult r = Fingerprint(ctx_, ip, {443}, c.vendor, "");
    EXPECT_EQ(r.Detail, "TLS-Verbindung abgelehnt");
    EXPECT_EQ(r.URL, "https://127.0.0.22/");
    EXPECT_EQ(r.Type, c.type);
    EXPECT_EQ(r.Category, c.cat);
    EXPECT_EQ(r.Title, "");
    EXPECT_EQ(r.Server, "");
  }
  // One start-up check, then per call the request and its one retry.
  EXPECT_EQ(count(logText(ip, 443), "CONN"), 1 + 2 * 2);
}

TEST_F(FingerprintLive, SilentServerGivesNoAnswer) {
  const std::string ip = "127.0.0.23";
  auto p = peer(ip, 443, "{}", false, "silent");
  FingerprintResult r = Fingerprint(ctx_, ip, {443}, "", "");
  EXPECT_EQ(r.Detail, "Keine HTTP-Antwort");
  EXPECT_EQ(r.URL, "https://127.0.0.23/");
  EXPECT_FALSE(ctx_->done());
  EXPECT_EQ(count(logText(ip, 443), "CONN"), 1 + 2);  // a time-out is retried once
}

// Each phase limit ends the exchange as a time-out, which never counts as a TLS refusal.
TEST_F(FingerprintLive, PhaseLimitsAreTimeouts) {
  // A listener that never accepts, its queue filled: further connection attempts hang.
  const std::string ip = "127.0.0.36";
  int lst = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(lst, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(443);
  inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  ASSERT_EQ(bind(lst, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(lst, 0), 0);
  std::vector<int> fill;
  for (int i = 0; i < 4; ++i) {
    int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fill.push_back(c);
  }
  // The queue is full once the first of them has connected (a queue of length 0 holds one).
  pollfd connected{fill[0], POLLOUT, 0};
  ASSERT_EQ(poll(&connected, 1, 60000), 1) << "the listener's queue never filled";
  int soError = -1;
  socklen_t soLen = sizeof soError;
  ASSERT_EQ(getsockopt(fill[0], SOL_SOCKET, SO_ERROR, &soError, &soLen), 0);
  ASSERT_EQ(soError, 0) << std::strerror(soError);
  auto silentTLS = peer("127.0.0.37", 443, "{}", false, "silent");
  auto silentHTTP = peer("127.0.0.37", 80, "{}", false, "silent");
  struct Case {
    std::string url;
    const char* phase;
  } cases[] = {{"https://127.0.0.36/", "connect"},
               {"https://127.0.0.37/", "TLS handshake"},
               {"http://127.0.0.37/", "response header"}};
  for (const auto& c : cases) {
    fetchResult f = fetch(ctx_, noRedirect(newClient()), c.url);
    EXPECT_EQ(f.fail, fetchFail::Timeout) << c.url << " " << f.error;
    EXPECT_NE(f.error.find(c.phase), std::string::npos) << c.url << " " << f.error;
  }
  FingerprintResult r = Fingerprint(ctx_, ip, {443}, "", "");
  EXPECT_EQ(r.Detail, "Keine HTTP-Antwort");
  for (int c : fill) close(c);
  close(lst);
}

TEST_F(FingerprintLive, CancelMidRequestIsNotRetried) {
  const std::string ip = "127.0.0.24";
  auto p = peer(ip, 80, "{}", false, "silent");
  auto [ctx, cancel] = Context::withCancel(Context::background());
  // Cancelled once the peer has accepted the request's connection (its start-up check was the
  // first); the limit of a minute only guards against a hang.
  std::thread t([this, ip, c = cancel] {
    for (int i = 0; i < 3000 && count(logText(ip, 80), "CONN") < 2; ++i)
      std::this_thread::sleep_for(20ms);
    c();
  });
  const auto start = std::chrono::steady_clock::now();
  FingerprintResult r = Fingerprint(ctx, ip, {80}, "", "");
  const auto took = std::chrono::steady_clock::now() - start;
  t.join();
  EXPECT_TRUE(ctx->done());
  EXPECT_TRUE(r.CutShort);  // "no answer" says nothing about the device
  EXPECT_EQ(r.Detail, "Keine HTTP-Antwort");
  // Cut at once, a few milliseconds after the connection (at most 35 ms in 30 runs of the
  // sanitizer build on 2 cores kept busy by 2 more loops), not at the header limit 5 s after the
  // request started: the bound lies halfway.
  EXPECT_LT(took, 2500ms);
  // A connection of the test's own after the call, known by its end: the peer logs connections
  // in the order it accepted them, so the lines before this one's are the start-up check's and
  // every connection of the call, a retry too.
  const std::string own = webtest::connectedEnd(ip, 80);
  ASSERT_NE(own, "");
  const std::string ownLine = "CONN " + own + "\n";
  std::string got = logText(ip, 80);
  for (int i = 0; i < 3000 && got.find(ownLine) == std::string::npos; ++i) {
    std::this_thread::sleep_for(20ms);
    got = logText(ip, 80);
  }
  const size_t ownAt = got.find(ownLine);
  ASSERT_NE(ownAt, std::string::npos) << got;
  EXPECT_EQ(count(got.substr(0, ownAt), "CONN "), 1 + 1)
      << got;  // the start-up check and the request
}

// The round cancelled right after the device's answer, once the fingerprint has returned with
// it (Stop pressed as a probe finishes): every request completed, so the result is not cut
// short and stands for the device although its round is over.
TEST_F(FingerprintLive, CancelRightAfterTheAnswerIsNotCutShort) {
  const std::string ip = "127.0.0.41";
  auto p = peer(ip, 80, R"({"/": {"status": 200, "headers": [["Server", "Box"]],
                               "body": "<title>Box Admin</title>"}})");
  auto [ctx, cancel] = Context::withCancel(Context::background());
  FingerprintResult r = Fingerprint(ctx, ip, {80}, "", "");
  cancel();
  EXPECT_TRUE(ctx->done());
  EXPECT_FALSE(r.CutShort);
  EXPECT_EQ(r.Detail, "HTTP 200");
  EXPECT_EQ(r.Title, "Box Admin");
  EXPECT_EQ(r.Server, "Box");
  EXPECT_EQ(count(logText(ip, 80), "REQ GET / "), 1);
}

TEST_F(FingerprintLive, RedirectToHTTPSOnSameDevice) {
  const std::string ip = "127.0.0.25";
  auto plain =
      peer(ip, 80, R"({"/": {"status": 301, "headers": [["Location", "https://127.0.0.25/"]]}})");
  auto tls = peer(ip, 443, R"({"/": {"status": 200, "headers": [["Server", "DevWeb"]],
                                     "body": "<html><title>Device &amp; Login</title></html>"}})",
                  true);
  FingerprintResult r = Fingerprint(ctx_, ip, {80}, "", "");
  EXPECT_EQ(r.URL, "https://127.0.0.25/");
  EXPECT_EQ(r.Detail, "HTTPS 200 \u00b7 Zertifikat: Device Certificate");
  EXPECT_EQ(r.Title, "Device & Login");
  EXPECT_EQ(r.Server, "DevWeb");

  // The certificate names as the record carries them.
  fetchResult f = fetch(ctx_, newClient(), "http://127.0.0.25/");
  ASSERT_TRUE(f.ok()) << f.error;
  EXPECT_EQ(f.info.certCN, "Device Certificate");
  EXPECT_EQ(f.info.certOrg, "Acme Devices Unit Two");
  EXPECT_EQ(f.info.certIss, "Device Certificate Acme Devices Unit Two");
  // noRedirect keeps the redirect itself.
  fetchResult n = fetch(ctx_, noRedirect(newClient()), "http://127.0.0.25/");
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(n.info.status, 301);
  EXPECT_EQ(n.info.url, "http://127.0.0.25/");
  EXPECT_EQ(n.info.certCN, "");
}

TEST_F(FingerprintLive, FourthRedirectIsTheResult) {
  const std::string ip = "127.0.0.26";
  auto p = peer(ip, 80, R"({
    "/":  {"status": 302, "headers": [["Location", "/a"]]},
    "/a": {"status": 301, "headers": [["Location", "http://127.0.0.26/b"]]},
    "/b": {"status": 307, "headers": [["Location", "c"]]},
    "/c": {"status": 308, "headers": [["Location", "/d"], ["Server", "Chain"]],
           "body": "<title>Moved</title>"},
    "/d": {"status": 200, "body": "<title>End</title>"}})");
  fetchResult f = fetch(ctx_, newClient(), "http://127.0.0.26/");
  ASSERT_TRUE(f.ok()) << f.error;
  EXPECT_EQ(f.info.status, 308);
  EXPECT_EQ(f.info.url, "http://127.0.0.26/c");
  EXPECT_EQ(f.info.server, "Chain");
  EXPECT_EQ(f.info.title, "Moved");  // the result's body is read
  std::string got = logText(ip, 80);
  EXPECT_EQ(count(got, "REQ GET "), 4) << got;
  EXPECT_EQ(count(got, "REQ GET /d "), 0);
  FingerprintResult r = Fingerprint(ctx_, ip, {80}, "", "");
  EXPECT_EQ(r.Detail, "HTTP 308");
  EXPECT_EQ(r.URL, "http://127.0.0.26/c");
}

// A redirect status without a Location header is no redirect to follow: it is the answer,
// with its body.
TEST_F(FingerprintLive, RedirectWithoutLocationIsTheResult) {
  const std::string ip = "127.0.0.39";
  auto p = peer(ip, 80, R"({"/": {"status": 302, "headers": [["Server", "NoLoc"]],
                                 "body": "<title>Bitte anmelden</title>"}})");
  fetchResult f = fetch(ctx_, newClient(), "http://127.0.0.39/");
  ASSERT_TRUE(f.ok()) << f.error;
  EXPECT_EQ(f.info.status, 302);
  EXPECT_EQ(f.info.url, "http://127.0.0.39/");
  EXPECT_EQ(f.info.title, "Bitte anmelden");
  EXPECT_EQ(f.info.body, "<title>Bitte anmelden</title>");
  EXPECT_EQ(count(logText(ip, 80), "REQ GET "), 1);
}

TEST_F(FingerprintLive, MetaRefreshMergesBothPages) {
  const std::string ip = "127.0.0.27";
  std::string first =
      "<html><head><title>Start</title><meta http-equiv=\"refresh\" content=\"0; url=/login.html\">"
      "</head><body>";
  first += std::string(300 - first.size() - 14, '.') + "</body></html>";
  ASSERT_EQ(first.size(), 300u);
  struct Case {
    const char* loginBody;
    const char* wantTitle;
  } cases[] = {{"LOGINPAGE", "Start"}, {"<title>Anmeldung</title>LOGINPAGE", "Anmeldung"}};
  for (const auto& c : cases) {
    std::string routes =
        std::string(R"({"/": {"status": 200, "headers": [["Server", "First"]], "body": ")") +
        "__FIRST__" +
        R"("}, "/login.html": {"status": 403, "headers": [["X-Marker", "login"]], "body": ")" +
        c.loginBody + "\"}}";
    std::string esc;
    for (char ch : first) {
      if (ch == '"') esc += "\\\"";
      else esc += ch;
    }
    routes.replace(routes.find("__FIRST__"), 9, esc);
    auto p = peer(ip, 80, routes);
    fetchResult f = fetch(ctx_, newClient(), "http://127.0.0.27/");
    ASSERT_TRUE(f.ok()) << f.error;
    httpInfo m = followSoftRedirect(ctx_, newClient(), f.info);
    EXPECT_EQ(m.url, "http://127.0.0.27/login.html");
    EXPECT_EQ(m.status, 403);
    EXPECT_EQ(m.body, first + "\n" + c.loginBody);
    EXPECT_EQ(m.title, c.wantTitle);
    EXPECT_EQ(m.server, "First");  // the login page has none
    EXPECT_NE(m.headers.find("X-Marker: login"), std::string::npos) << m.headers;
    p->stop();
    std::remove(log(ip, 80).c_str());
  }
}

TEST_F(FingerprintLive, SoftRedirectsNotFollowed) {
  const std::string ip = "127.0.0.28", other = "127.0.0.29";
  auto o = peer(other, 80, R"({"*": {"status": 200, "body": "other"}})");
  const std::string big = std::string(6001, ' ');
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"other host", "<meta http-equiv=refresh content=\"0;url=http://127.0.0.29/login.html\">"},
      {"same url", "<script>window.location.href = '/';</script>"},
      {"same url absolute", "<script>location='http://127.0.0.28/'</script>"},
      {"long page", "<meta http-equiv='refresh' content='0; url=/login.html'>" + big},
  };
  for (const auto& c : cases) {
    std::string esc;
    for (char ch : c.body) esc += ch == '"' ? std::string("\\\"") : std::string(1, ch);
    auto p = peer(ip, 80, R"({"*": {"status": 200, "body": ")" + esc + "\"}}");
    fetchResult f = fetch(ctx_, newClient(), "http://127.0.0.28/");
    ASSERT_TRUE(f.ok()) << c.name << f.error;
    httpInfo m = followSoftRedirect(ctx_, newClient(), f.info);
    EXPECT_EQ(m.body, c.body) << c.name;
    EXPECT_EQ(m.url, "http://127.0.0.28/") << c.name;
    EXPECT_EQ(count(logText(ip, 80), "REQ GET "), 1) << c.name;
    p->stop();
    std::remove(log(ip, 80).c_str());
  }
  EXPECT_EQ(count(logText(other, 80), "REQ GET "), 0);
}

// A target that differs from the page's URL only in its fragment names the page itself: it is
// not fetched again, and never resolved to the page's folder.
TEST_F(FingerprintLive, SoftRedirectToOwnFragmentNotFollowed) {
  const std::string ip = "127.0.0.40";
  auto p = peer(ip, 80, R"({
    "/": {"status": 302, "headers": [["Location", "/dir/page.html"]]},
    "/dir/page.html":
      {"body": "<html><title>Page</title><script>location.href=\"#top\"</script></html>"},
    "/dir/b.html":
      {"body": "<title>B</title><meta http-equiv=refresh content=\"0; url=b.html#x\">"},
    "/dir/c.html?q=1": {"body": "<title>C</title><script>window.location = '#'</script>"},
    "/dir/": {"body": "<title>Directory</title>"}})");
  struct Case {
    const char* url;
    const char* title;
  } cases[] = {{"http://127.0.0.40/dir/page.html", "Page"},
               {"http://127.0.0.40/dir/b.html", "B"},
               {"http://127.0.0.40/dir/c.html?q=1", "C"}};
  for (const auto& c : cases) {
    fetchResult f = fetch(ctx_, newClient(), c.url);
    ASSERT_TRUE(f.ok()) << c.url << ": " << f.error;
    httpInfo m = followSoftRedirect(ctx_, newClient(), f.info);
    EXPECT_EQ(m.url, c.url);
    EXPECT_EQ(m.title, c.title) << c.url;
    EXPECT_EQ(m.body, f.info.body) << c.url;
  }
  FingerprintResult r = Fingerprint(ctx_, ip, {80}, "", "");
  EXPECT_EQ(r.Title, "Page");
  EXPECT_EQ(r.URL, "http://127.0.0.40/dir/page.html");
  EXPECT_EQ(r.Detail, "HTTP 200");
  std::string got = logText(ip, 80);
  EXPECT_EQ(count(got, "REQ GET /dir/ "), 0) << got;
  EXPECT_EQ(count(got, "REQ GET /dir/page.html "), 2)
      << got;  // the direct fetch and the fingerprint
  EXPECT_EQ(count(got, "REQ GET /dir/b.html "), 1) << got;
  EXPECT_EQ(count(got, "REQ GET /dir/c.html?q=1 "), 1) << got;
}

// Commands run at the end of their scope, also when an assertion has ended the test.
struct Undo {
  std::vector<std::vector<std::string>> commands;
  ~Undo() {
    for (const auto& c : commands) webtest::runQuiet(c);
  }
};

// Moves the local table's own rule (pref 0) behind the rules a test adds (to pref 32765), so
// that a rule can lead a flow into the local table for some sources alone; `undo` puts it back.
bool localTableLast(Undo& undo) {
  undo.commands.push_back({"ip", "rule", "add", "pref", "0", "lookup", "local"});
  undo.commands.push_back({"ip", "rule", "del", "pref", "32765"});
  return webtest::runQuiet({"ip", "rule", "add", "pref", "32765", "lookup", "local"}) &&
         webtest::runQuiet({"ip", "rule", "del", "pref", "0"});
}

// The stock HTTP client's request for `url`; true when it got an answer that is no error.
bool plainCurl(const std::string& url) {
  return webtest::runQuiet({"curl", "-s", "-f", "-k", "-o", "/dev/null", "--noproxy", "*",
                            "--max-time", "60", url});
}

// Switches the local route of one IPv4 address (`local <address> dev <device>`, in the local
// table) on and off from a thread of its own, through a netlink socket of its own, until stopped.
// Each change waits for the kernel's acknowledgement before the next, so that nothing queues up and
// every refusal is seen: the first error stops the flipping and is kept as its text. Stop
// leaves the route off.
class RouteFlipper {
 public:
  RouteFlipper(const std::string& address, const std::string& device)
      : address_(address), device_(device) {
    if (inet_pton(AF_INET, address.c_str(), &dst_) != 1) {
      fail("not an IPv4 address: " + address);
      return;
    }
    ifindex_ = if_nametoindex(device.c_str());
    if (ifindex_ == 0) {
      fail("no index of " + device + ": " + std::strerror(errno));
      return;
    }
    fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd_ < 0) {
      fail(std::string("netlink socket: ") + std::strerror(errno));
      return;
    }
    alive_ = true;
    thread_ = std::thread([this] {
      for (bool on = true; !stop_; on = !on) {
        std::string err;
        if (request(on, err) != 0) {
          fail(err);
          break;
        }
        ++(on ? on_ : off_);
        // A short pause after each change: at full speed so many handshake packets meet a
        // changed route that most chains wait for one to be sent again. A chain still meets
        // several changes as a rule.
        std::this_thread::sleep_for(50us);
      }
      alive_ = false;
    });
  }
  RouteFlipper(const RouteFlipper&) = delete;
  RouteFlipper& operator=(const RouteFlipper&) = delete;
  ~RouteFlipper() { stop(); }

  // Flipping: started, and neither stopped nor ended by an error.
  bool alive() const { return alive_; }
  long flipsOn() const { return on_; }
  long flipsOff() const { return off_; }
  // The first error of the flipping or of switching the route off at the stop; "" when none.
  std::string error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ < 0) return;
    // The route is on when the thread stopped after switching it on; a route already off is
    // no error here.
    std::string err;
    const int code = request(false, err);
    if (code != 0 && code != ESRCH) fail(err);
    close(fd_);
    fd_ = -1;
  }

 private:
  void fail(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_.empty()) error_ = text;
  }
  // Switches the route on (RTM_NEWROUTE, created or replaced) or off (RTM_DELROUTE) and reads
  // the kernel's acknowledgement. 0 when done; otherwise the kernel's errno, or -1 for a
  // failure of the socket or no acknowledgement in time, with the text in `err`.
  int request(bool on, std::string& err) {
    const std::string what = std::string(on ? "switching on" : "switching off") + " local " +
                             address_ + " dev " + device_;
    rtmsg r{};
    r.rtm_family = AF_INET;
    r.rtm_dst_len = 32;
    r.rtm_table = RT_TABLE_LOCAL;
    r.rtm_type = RTN_LOCAL;
    // Switched off as `ip route del` asks: any route of this kind, whatever its scope.
    r.rtm_protocol = on ? RTPROT_BOOT : RTPROT_UNSPEC;
    r.rtm_scope = on ? RT_SCOPE_HOST : RT_SCOPE_NOWHERE;
    std::vector<char> attrs;
    base::nl::addAttr(attrs, RTA_DST, &dst_, sizeof dst_);
    const uint32_t oif = ifindex_;
    base::nl::addAttr(attrs, RTA_OIF, &oif, sizeof oif);
    return webtest::netlinkRequest(fd_, ++seq_, on ? RTM_NEWROUTE : RTM_DELROUTE,
                                   on ? NLM_F_CREATE | NLM_F_REPLACE : 0, &r, sizeof r, attrs,
                                   what, err);
  }

  std::string address_, device_;
  in_addr dst_{};
  unsigned ifindex_ = 0;
  int fd_ = -1;
  uint32_t seq_ = 0;
  std::atomic<bool> stop_{false}, alive_{false};
  std::atomic<long> on_{0}, off_{0};
  mutable std::mutex mutex_;
  std::string error_;
  std::thread thread_;
};

// Redirects must not lead the probe into the scanning computer itself (a service on its
// loopback interface, on an address of its own adapters, on a local route no adapter lists or
// on an address that appeared while the chain ran, reached by address or by name), nor to
// link-local or unspecified addresses: such a redirect is the result, its own status and body
// included. A name that resolves into this computer is refused when the connection is opened,
// also on a page-declared step to a name with a second address or one that changes its
// address between lookups. A connection that reaches a socket of this computer although its
// destination is routed elsewhere (policy routes by source, port or mark) is closed before
// anything is sent, also an IPv4 flow on an IPv6 socket (a target spelled IPv4-mapped).
// Redirects to other LAN hosts are followed (also spelled so), and so is a device that
// redirects to itself, also when it is an address of this computer. The devices get
// documentation addresses on the private namespace's loopback interface (so they are addresses
// of this computer); the other LAN hosts sit in a namespace of their own.
TEST_F(FingerprintLive, RedirectsIntoThisComputerNotFollowed) {
  webtest::OtherHosts lan;
  ASSERT_TRUE(redirectLab(lan,
                          {"192.0.2.51/32", "192.0.2.54/32", "192.0.2.55/32", "169.254.9.9/32"},
                          {"198.51.100.2/24", "198.51.100.52/24", "198.51.100.53/24"}));
  // Local routes that no adapter lists: routes of type local, and a prefix on lo, of which
  // every address but the first is none of the adapters'.
  webtest::runQuiet({"ip", "route", "add", "local", "203.0.113.0/26", "dev", "lo"});
  webtest::runQuiet({"ip", "-6", "route", "add", "local", "2001:db8:fe::/64", "dev", "lo"});
  webtest::runQuiet({"ip", "addr", "add", "203.0.113.65/26", "dev", "lo"});
  ASSERT_TRUE(
      webtest::setHosts("127.0.0.1 localhost\n"
                        "127.0.0.1 loopname.example\n"
                        "192.0.2.54 ownname.example\n"
                        "127.0.0.1 both.example\n198.51.100.2 both.example\n"
                        "192.0.2.54 ownboth.example\n198.51.100.2 ownboth.example\n"
                        "203.0.113.7 routename.example\n2001:db8:fe::8 route6name.example\n"
                        "203.0.113.202 addedname.example\n2001:db8:ad::2 added6name.example\n"));
  // A name that first resolves to a LAN host, then into this computer; one whose only address
  // is IPv6, an IPv4-mapped one that stands for an address routed by source (below).
  auto dns = nameServer(R"({"rebind.example": ["198.51.100.2", "127.0.0.1"],
                            "mappedname.example": ["::ffff:203.0.113.160"]})");
  const int port = webtest::freePort();
  const std::string svc = ":" + std::to_string(port);
  auto service = secretService("0.0.0.0", port);
  const int port6 = webtest::freePort();
  const std::string svc6 = ":" + std::to_string(port6);
  auto service6 = secretService("::", port6);
  const int portTLS = webtest::freePort();
  const std::string svcTLS = ":" + std::to_string(portTLS);
  auto serviceTLS = secretService("0.0.0.0", portTLS, true);
  // Services whose sockets are bound to the loopback device (over HTTP and TLS), and two whose
  // listeners hold each connection by SYN cookie (over HTTP and TLS): the last ACK of the
  // handshake is dropped below, so that the kernel has no socket for a connection but the
  // listener until its first data arrive.
  const int portLo = webtest::freePort();
  const std::string svcLo = ":" + std::to_string(portLo);
  auto serviceLo = secretService("0.0.0.0", portLo, false, "lo");
  const int portLoTLS = webtest::freePort();
  const std::string svcLoTLS = ":" + std::to_string(portLoTLS);
  auto serviceLoTLS = secretService("0.0.0.0", portLoTLS, true, "lo");
  const int portCookie = webtest::freePort();
  const std::string svcCookie = ":" + std::to_string(portCookie);
  auto serviceCookie = secretService("0.0.0.0", portCookie);
  const int portCookieTLS = webtest::freePort();
  const std::string svcCookieTLS = ":" + std::to_string(portCookieTLS);
  auto serviceCookieTLS = secretService("0.0.0.0", portCookieTLS, true);

  // Policy routes by which a connection goes elsewhere than its destination alone is routed:
  // - IPv4 by source: 203.0.113.160, asked without a source, is routed to the gateway, but a
  //   connection from this computer's LAN address looks it up in the local table, where it is
  //   a local route (the local table's own rule moved behind the new ones);
  // - IPv6 by port: 2001:db8:77::/64 has no route, but TCP to port6 meets a local route;
  // - IPv6 by mark: 2001:db8:78::/64 is routed to the LAN, but an output chain marks TCP to it,
  //   and the mark leads to a local route.
  Undo undo;
  undo.commands = {{"nft", "delete", "table", "ip6", "zarvik_test"},
                   {"nft", "delete", "table", "ip", "zarvik_cookie"},
                   {"sysctl", "-qw", "net.ipv4.tcp_syncookies=1"}};
  ASSERT_TRUE(localTableLast(undo));
  const std::vector<std::vector<std::string>> policy = {
      {"ip", "route", "add", "local", "203.0.113.160", "dev", "lo"},
      {"ip", "route", "add", "203.0.113.160", "via", "198.51.100.2", "table", "201"},
      {"ip", "rule", "add", "pref", "200", "to", "203.0.113.160", "lookup", "201"},
      {"ip", "rule", "add", "pref", "100", "from", "198.51.100.1", "to", "203.0.113.160", "lookup",
       "local"},
      {"ip", "-6", "route", "add", "local", "2001:db8:77::/64", "dev", "lo", "table", "202"},
      {"ip", "-6", "rule", "add", "pref", "100", "ipproto", "tcp", "dport", std::to_string(port6),
       "lookup", "202"},
      {"ip", "-6", "addr", "add", "2001:db8:51::1/64", "dev", "zweb0", "nodad"},
      {"ip", "-6", "route", "add", "2001:db8:78::/64", "dev", "zweb0"},
      {"ip", "-6", "route", "add", "local", "2001:db8:78::/64", "dev", "lo", "table", "203"},
      {"ip", "-6", "rule", "add", "pref", "110", "fwmark", "0x5a", "lookup", "203"},
      {"nft", "add", "table", "ip6", "zarvik_test"},
      {"nft", "add", "chain", "ip6", "zarvik_test", "out",
       "{ type route hook output priority mangle; }"},
      {"nft", "add", "rule", "ip6", "zarvik_test", "out", "ip6", "daddr", "2001:db8:78::/64",
       "meta", "l4proto", "tcp", "meta", "mark", "set", "0x5a"},
      // The cookie services never get a bare ACK.
      {"nft", "add", "table", "ip", "zarvik_cookie"},
      {"nft", "add", "chain", "ip", "zarvik_cookie", "in",
       "{ type filter hook input priority 0; }"},
      {"nft", "add", "rule", "ip", "zarvik_cookie", "in", "tcp", "dport",
       "{ " + std::to_string(portCookie) + ", " + std::to_string(portCookieTLS) + " }", "tcp",
       "flags", "==", "ack", "drop"},
  };
  for (const auto& c : policy)
    ASSERT_TRUE(webtest::runQuiet(c)) << c[0] << " " << c[1] << " " << c[2];
  // The stock client reaches this computer's services by each of them.
  const std::vector<std::pair<std::string, std::string>> byPolicy = {
      {"http://203.0.113.160" + svc, log("0.0.0.0", port)},
      {"http://203.0.113.160" + svc6, log("::", port6)},
      {"https://203.0.113.160" + svcTLS, log("0.0.0.0", portTLS)},
      {"http://[2001:db8:77::5]" + svc6, log("::", port6)},
      {"http://[2001:db8:78::5]" + svc6, log("::", port6)},
      {"http://203.0.113.160" + svcLo, log("0.0.0.0", portLo)},
      {"https://203.0.113.160" + svcLoTLS, log("0.0.0.0", portLoTLS)},
  };
  for (const auto& [url, serviceLog] : byPolicy) {
    const int before = count(webtest::readFile(serviceLog), "REQ GET /plain-curl ");
    EXPECT_TRUE(plainCurl(url + "/plain-curl")) << url;
    EXPECT_EQ(count(webtest::readFile(serviceLog), "REQ GET /plain-curl "), before + 1) << url;
  }
  auto linkLocal = peer("169.254.9.9", 80, R"({
    "/self": {"status": 302, "headers": [["Location", "http://169.254.9.9/login"]]},
    "/login": {"body": "<title>Link Local Login</title>"},
    "*": {"body": "<title>Link Local</title>"}})");
  auto other = peer("198.51.100.52", 80, R"({"*": {"body": "<title>Other Host</title>"}})", false,
                    "http", &lan);
  // Host B's pages send the browser to the same name on the service's port.
  std::string pages = "{";
  for (const char* name : {"both.example", "ownboth.example", "rebind.example"}) {
    pages += std::string("\"") + name +
             "/meta\": {\"body\": \"<title>Page of B</title><meta http-equiv=refresh " +
             "content='0; url=http://" + name + svc + "/x'>\"},";
  }
  pages +=
      "\"both.example/script\": {\"body\": \"<title>Page of "
      "B</title><script>location.href='http://both.example" +
      svc + "/x'</script>\"}}";
  auto hostB = peer("198.51.100.2", 80, pages, false, "http", &lan);
  const std::vector<std::pair<std::string, std::string>> targets = {
      {"/lo", "http://127.0.0.1" + svc + "/any/path"},
      {"/lo-other", "http://127.0.0.2" + svc + "/any/path"},
      {"/lo-short", "http://127.1" + svc + "/any/path"},
      {"/lo-number", "http://2130706433" + svc + "/any/path"},
      {"/lo-name", "http://localhost" + svc + "/any/path"},
      {"/lo-sub", "http://admin.localhost" + svc + "/any/path"},
      {"/lo-mapped", "http://[::ffff:127.0.0.1]" + svc + "/any/path"},
      {"/lo-v6", "http://[::1]" + svc + "/any/path"},
      {"/lo-hosts", "http://loopname.example" + svc + "/any/path"},
      {"/unspecified", "http://0.0.0.0" + svc + "/any/path"},
      {"/link-local", "http://169.254.9.9/any/path"},
      {"/link-local-v6", "http://[fe80::1]/any/path"},
      {"/own", "http://192.0.2.54" + svc + "/any/path"},
      {"/own-lan", "http://198.51.100.1" + svc + "/any/path"},
      {"/own-hosts", "http://ownname.example" + svc + "/any/path"},
      {"/own-self", "http://192.0.2.51/home"},
      {"/route", "http://203.0.113.7" + svc + "/any/path"},
      {"/route-v6", "http://[2001:db8:fe::7]" + svc6 + "/any/path"},
      {"/route-lo-prefix", "http://203.0.113.100" + svc + "/any/path"},
      {"/route-name", "http://routename.example" + svc + "/any/path"},
      {"/route-name-v6", "http://route6name.example" + svc6 + "/any/path"},
      {"/by-source", "http://203.0.113.160" + svc + "/any/path"},
      {"/by-source-v6-socket", "http://203.0.113.160" + svc6 + "/any/path"},
      {"/by-source-tls", "https://203.0.113.160" + svcTLS + "/any/path"},
      {"/by-port-v6", "http://[2001:db8:77::5]" + svc6 + "/any/path"},
      {"/by-mark-v6", "http://[2001:db8:78::5]" + svc6 + "/any/path"},
      {"/by-source-lo", "http://203.0.113.160" + svcLo + "/any/path"},
      {"/by-source-lo-tls", "https://203.0.113.160" + svcLoTLS + "/any/path"},
      {"/by-source-cookie", "http://203.0.113.160" + svcCookie + "/any/path"},
      {"/by-source-cookie-tls", "https://203.0.113.160" + svcCookieTLS + "/any/path"},
      {"/by-source-cookie-mapped", "http://[::ffff:203.0.113.160]" + svcCookie + "/any/path"},
      {"/by-source-cookie-mapped-tls",
       "https://[::ffff:203.0.113.160]" + svcCookieTLS + "/any/path"},
      {"/by-source-cookie-mapped-name", "http://mappedname.example" + svcCookie + "/any/path"},
      {"/by-source-cookie-mapped-name-tls",
       "https://mappedname.example" + svcCookieTLS + "/any/path"},
      {"/lan", "http://198.51.100.52/"},
      {"/lan-mapped", "http://[::ffff:198.51.100.52]/"},
      {"/lan-then-lo", "http://198.51.100.53/to-lo"},
      {"/both", "http://both.example/meta"},
      {"/both-script", "http://both.example/script"},
      {"/ownboth", "http://ownboth.example/meta"},
      {"/rebind", "http://rebind.example/meta"},
  };
  const std::string routes = "{" + redirectRoutes(targets) + R"(,
               "/": {"body": "<title>Start</title><script>location.href='/go'</script>"},
               "/home": {"body": "<title>Home</title>"},
               "/go": {"status": 302, "headers": [["Location", "http://127.0.0.1)" + svc +
            R"(/any/path"]], "body": "<title>Weiter</title>"}})";
  auto device = peer("192.0.2.51", 80, routes);
  // The second device gives this computer a new address (on its end of the LAN link) while it
  // answers, as a router advertisement would, and redirects there.
  const char* moved = "<title>Moved</title>";
  std::string routes2 = R"({"/to-lo": {"status": 307, "headers": [["Location", "http://127.0.0.1)" +
                        svc + R"(/x"]], "body": "<title>Second</title>"})";
  const std::vector<std::array<std::string, 3>> added = {
      {"/added", "203.0.113.201/32", "http://203.0.113.201" + svc},
      {"/added-v6", "2001:db8:ad::1/128", "http://[2001:db8:ad::1]" + svc6},
      {"/added-name", "203.0.113.202/32", "http://addedname.example" + svc},
      {"/added-name-v6", "2001:db8:ad::2/128", "http://added6name.example" + svc6},
  };
  for (const auto& [path, address, to] : added) {
    routes2 += ", \"" + path + "\": {\"status\": 302, \"run\": [\"nsenter\", \"-t\", \"" +
               std::to_string(getpid()) + "\", \"-n\", \"ip\", \"addr\", \"add\", \"" + address +
               "\", \"dev\", \"zweb0\", \"nodad\"], \"headers\": [[\"Location\", \"" + to +
               "/any/path\"]], \"body\": \"" + moved + "\"}";
  }
  auto device2 = peer("198.51.100.53", 80, routes2 + "}", false, "http", &lan);

  // Each row is fetched and its page-declared redirect followed, as the fingerprint does.
  struct Case {
    std::string url;
    long status;           // 0: the request fails (refused when connecting)
    std::string title;
    std::string finalURL;  // "" when it is the URL asked for
  } cases[] = {
      {"http://192.0.2.51/lo", 302, "Moved", ""},
      {"http://192.0.2.51/lo-other", 302, "Moved", ""},
      {"http://192.0.2.51/lo-short", 302, "Moved", ""},
      {"http://192.0.2.51/lo-number", 302, "Moved", ""},
      {"http://192.0.2.51/lo-name", 302, "Moved", ""},
      {"http://192.0.2.51/lo-sub", 302, "Moved", ""},
      {"http://192.0.2.51/lo-mapped", 302, "Moved", ""},
      {"http://192.0.2.51/lo-v6", 302, "Moved", ""},
      {"http://192.0.2.51/lo-hosts", 0, "", ""},
      {"http://192.0.2.51/unspecified", 302, "Moved", ""},
      {"http://192.0.2.51/link-local", 302, "Moved", ""},
      {"http://192.0.2.51/link-local-v6", 302, "Moved", ""},
      {"http://192.0.2.51/own", 302, "Moved", ""},
      {"http://192.0.2.51/own-lan", 302, "Moved", ""},
      {"http://192.0.2.51/own-hosts", 0, "", ""},
      {"http://192.0.2.51/own-self", 200, "Home", "http://192.0.2.51/home"},
      {"http://192.0.2.51/route", 302, "Moved", ""},
      {"http://192.0.2.51/route-v6", 302, "Moved", ""},
      {"http://192.0.2.51/route-lo-prefix", 302, "Moved", ""},
      {"http://192.0.2.51/route-name", 0, "", ""},
      {"http://192.0.2.51/route-name-v6", 0, "", ""},
      {"http://192.0.2.51/by-source", 0, "", ""},
      {"http://192.0.2.51/by-source-v6-socket", 0, "", ""},
      {"http://192.0.2.51/by-source-tls", 0, "", ""},
      {"http://192.0.2.51/by-port-v6", 0, "", ""},
      {"http://192.0.2.51/by-mark-v6", 0, "", ""},
      {"http://198.51.100.53/added", 302, "Moved", ""},
      {"http://198.51.100.53/added-v6", 302, "Moved", ""},
      {"http://198.51.100.53/added-name", 0, "", ""},
      {"http://198.51.100.53/added-name-v6", 0, "", ""},
      {"http://192.0.2.51/lan", 200, "Other Host", "http://198.51.100.52/"},
      {"http://192.0.2.51/lan-mapped", 200, "Other Host", "http://[::ffff:198.51.100.52]/"},
      {"http://192.0.2.51/lan-then-lo", 307, "Second", "http://198.51.100.53/to-lo"},
      {"http://169.254.9.9/self", 200, "Link Local Login", "http://169.254.9.9/login"},
      // The name's other address is this computer's: refused when connecting, on host B
      // the page's own step to the same name fails.
      {"http://192.0.2.51/both", 200, "Page of B", "http://both.example/meta"},
      {"http://192.0.2.51/both-script", 200, "Page of B", "http://both.example/script"},
      {"http://192.0.2.51/ownboth", 200, "Page of B", "http://ownboth.example/meta"},
      {"http://192.0.2.51/rebind", 200, "Page of B", "http://rebind.example/meta"},
  };
  for (const auto& c : cases) {
    fetchResult f = fetch(ctx_, newClient(), c.url);
    if (c.status == 0) {
      EXPECT_FALSE(f.ok()) << c.url << ": " << f.info.title;
      EXPECT_NE(f.error.find("connect"), std::string::npos)
          << c.url << ": " << f.error;  // resolved
      continue;
    }
    if (!f.ok()) {
      ADD_FAILURE() << c.url << ": " << f.error;
      continue;
    }
    httpInfo m = followSoftRedirect(ctx_, newClient(), f.info);
    EXPECT_EQ(m.status, c.status) << c.url;
    EXPECT_EQ(m.title, c.title) << c.url;
    EXPECT_EQ(m.url, c.finalURL.empty() ? c.url : c.finalURL) << c.url;
  }
  // Sockets of this computer that a lookup of the connection's exact ends does not find: bound
  // to a device, or not there yet behind a listener's SYN cookie, also when the connection is
  // an IPv4 flow on an IPv6 socket (an IPv4-mapped literal, or a name whose only address is
  // one). Each connection is refused as reaching this computer.
  const std::map<std::string, std::string> targetOf(targets.begin(), targets.end());
  struct Hidden {
    const char* path;
    std::string cookieLog;  // the log of the service holding it by SYN cookie; "" for none
  } hidden[] = {
      {"/by-source-lo", ""},
      {"/by-source-lo-tls", ""},
      {"/by-source-cookie", log("0.0.0.0", portCookie)},
      {"/by-source-cookie-tls", log("0.0.0.0", portCookieTLS)},
      {"/by-source-cookie-mapped", log("0.0.0.0", portCookie)},
      {"/by-source-cookie-mapped-tls", log("0.0.0.0", portCookieTLS)},
      {"/by-source-cookie-mapped-name", log("0.0.0.0", portCookie)},
      {"/by-source-cookie-mapped-name-tls", log("0.0.0.0", portCookieTLS)},
  };
  for (const auto& h : hidden) {
    // Every listener answers with SYN cookies for the cookie rows alone: the rows bound to lo
    // find the sockets of their connections. The stock client reaches the cookie service by
    // the row's own URL first.
    const bool cookies = !h.cookieLog.empty();
    if (cookies) {
      ASSERT_TRUE(webtest::runQuiet({"sysctl", "-qw", "net.ipv4.tcp_syncookies=2"}));
      std::string url = targetOf.at(h.path);
      url.replace(url.rfind("/any/path"), std::string::npos, "/plain-curl");
      const int before = count(webtest::readFile(h.cookieLog), "REQ GET /plain-curl ");
      EXPECT_TRUE(plainCurl(url)) << url;
      EXPECT_EQ(count(webtest::readFile(h.cookieLog), "REQ GET /plain-curl "), before + 1) << url;
    }
    fetchResult f = fetch(ctx_, newClient(), std::string("http://192.0.2.51") + h.path);
    if (cookies) {
      ASSERT_TRUE(webtest::runQuiet({"sysctl", "-qw", "net.ipv4.tcp_syncookies=1"}));
    }
    EXPECT_FALSE(f.ok()) << h.path << ": " << f.info.title;
    EXPECT_EQ(f.error, "connection refused: its other end is this computer") << h.path;
  }
  // A judge that cannot say where a connection's other end is: the connection to another LAN
  // host is refused all the same, and the text says why.
  struct Undecided : HostJudge {
    RouteKind route(const Ctx&, Deadline, int, const unsigned char*) const override {
      return RouteKind::Elsewhere;
    }
    RouteKind peer(const Ctx&, Deadline, int) const override { return RouteKind::Unknown; }
  } undecided;
  webClient cannotSay = engine::newClient();
  cannotSay.judge = &undecided;
  fetchResult refusedLAN = fetch(ctx_, cannotSay, "http://192.0.2.51/lan");
  EXPECT_FALSE(refusedLAN.ok()) << refusedLAN.info.title;
  EXPECT_EQ(refusedLAN.error,
            "connection refused: the kernel could not say where its other end is");

  // The rule with this computer's own addresses, its adapters' (routed to it by the kernel).
  EXPECT_FALSE(redirectAllowed("192.0.2.51", "192.0.2.54"));
  EXPECT_FALSE(redirectAllowed("192.0.2.51", "198.51.100.1"));
  EXPECT_TRUE(redirectAllowed("192.0.2.54", "192.0.2.54"));
  EXPECT_TRUE(redirectAllowed("192.0.2.51", "198.51.100.52"));
  // And with its local routes, as the kernel has them at the moment of the question.
  EXPECT_FALSE(redirectAllowed("192.0.2.51", "203.0.113.8"));
  EXPECT_FALSE(redirectAllowed("192.0.2.51", "[2001:db8:fe::9]"));
  EXPECT_FALSE(redirectAllowed("192.0.2.51", "203.0.113.120"));
  EXPECT_TRUE(redirectAllowed("203.0.113.8", "203.0.113.8"));
  // An address without any route is outside: a connection to it fails on its own.
  EXPECT_TRUE(redirectAllowed("192.0.2.51", "192.0.2.200"));
  EXPECT_TRUE(redirectAllowed("192.0.2.51", "[2001:db8:99::1]"));

  // The same through the fingerprint, the page-declared redirect included: the device's page
  // sends the browser to /go, which redirects into this computer; another device redirects
  // to the name of two addresses whose page declares a step to the same name.
  FingerprintResult r = Fingerprint(ctx_, "192.0.2.51", {80}, "", "");
  EXPECT_EQ(r.Title, "Weiter");
  EXPECT_EQ(r.URL, "http://192.0.2.51/go");
  EXPECT_EQ(r.Detail, "HTTP 302");
  auto device3 =
      peer("192.0.2.55", 80,
           R"({"/": {"status": 302, "headers": [["Location", "http://both.example/meta"]]}})");
  r = Fingerprint(ctx_, "192.0.2.55", {80}, "", "");
  EXPECT_EQ(r.Title, "Page of B");
  EXPECT_EQ(r.URL, "http://both.example/meta");
  EXPECT_EQ(r.Detail, "HTTP 200");

  // No request reached this computer's services but the stock client's, and no byte of the
  // probe's either (over TLS not even a handshake's).
  for (const auto& serviceLog :
       {log("0.0.0.0", port), log("::", port6), log("0.0.0.0", portTLS), log("0.0.0.0", portLo),
        log("0.0.0.0", portLoTLS), log("0.0.0.0", portCookie), log("0.0.0.0", portCookieTLS)}) {
    const std::string got = webtest::readFile(serviceLog);
    EXPECT_EQ(count(got, "REQ "), count(got, "REQ GET /plain-curl ")) << got;
    EXPECT_EQ(connectionsWithBytes(serviceLog), count(got, "REQ GET /plain-curl ")) << got;
  }
  std::string got = logText("169.254.9.9", 80);
  EXPECT_EQ(count(got, "REQ GET /any/path"), 0) << got;
  EXPECT_EQ(count(logText("198.51.100.52", 80), "REQ GET / "), 2);  // by its address, and mapped
  // The name was looked up again for the page-declared step, and then named this computer.
  EXPECT_GE(count(webtest::readFile(dir_.file("dns.log")), "Q rebind.example 1\n"), 2);
}

// A local route for the address of a LAN host, switched on and off while redirect chains run:
// the host answers while the route is off, and the stock client reaches this computer's
// service while it is on. The probe never does, whatever the route was when the redirect was
// judged, when the connection was opened and when it was judged: the chain ends at the LAN
// host, or the redirect is the result, or its connection is refused.
// The route is on `device`: on lo the kernel delivers the connection on lo, on the LAN adapter
// on the adapter, where a service bound to it takes it. This computer's services: one on all
// addresses and one bound to `device`, on ports of their own; the chains take turns between
// them. At least `minChains` chains, and on until both states of the route were met (a slow
// machine may flip less often per chain), but no longer than `limit`: a machine of any speed
// meets both states well within that, so a probe that never reaches the LAN host (or never
// sees the route on) fails with the counts. A flipper that stopped ends the chains at once.
void FingerprintLive::flippingRoute(const std::string& flipping, const std::string& device,
                                    int minChains, std::chrono::seconds limit) {
  webtest::OtherHosts lan;
  ASSERT_TRUE(redirectLab(lan, {"192.0.2.51/32"}, {"198.51.100.2/24"}));
  const int port = webtest::freePort();
  const std::string svc = ":" + std::to_string(port);
  auto service = secretService("0.0.0.0", port);
  const int portDev = webtest::freePort();
  const std::string svcDev = ":" + std::to_string(portDev);
  auto serviceDev = secretService("0.0.0.0", portDev, false, device);
  auto device51 =
      peer("192.0.2.51", 80,
           "{" +
               redirectRoutes({{"/flipping", "http://" + flipping + svc + "/any/path"},
                               {"/flipping-dev", "http://" + flipping + svcDev + "/any/path"}}) +
               "}");
  ASSERT_TRUE(
      webtest::runQuiet(lan.inside({"ip", "addr", "add", flipping + "/32", "dev", "zweb1"})));
  ASSERT_TRUE(webtest::runQuiet({"ip", "route", "add", flipping + "/32", "via", "198.51.100.2"}));
  // The LAN host's answers still arrive while its address is a local route here, so that few
  // connections wait for a lost handshake packet to be sent again.
  ASSERT_TRUE(webtest::runQuiet({"sysctl", "-qw", "net.ipv4.conf.zweb0.accept_local=1"}));
  auto lanService =
      peer(flipping, port, R"({"*": {"body": "<title>LAN Service</title>"}})", false, "http", &lan);
  auto lanServiceDev = peer(flipping, portDev, R"({"*": {"body": "<title>LAN Service</title>"}})",
                            false, "http", &lan);
  ASSERT_TRUE(webtest::runQuiet({"ip", "route", "add", "local", flipping, "dev", device}));
  for (int p : {port, portDev}) {
    EXPECT_TRUE(plainCurl("http://" + flipping + ":" + std::to_string(p) + "/plain-curl")) << p;
    EXPECT_EQ(count(logText("0.0.0.0", p), "REQ GET /plain-curl "), 1) << p;
  }
  ASSERT_TRUE(webtest::runQuiet({"ip", "route", "del", "local", flipping, "dev", device}));

  RouteFlipper flipper(flipping, device);
  ASSERT_TRUE(flipper.alive()) << flipper.error();
  int chains = 0, refused = 0, notFollowed = 0, lanHost = 0, thisComputer = 0;
  const auto started = std::chrono::steady_clock::now();
  for (; flipper.alive() && std::chrono::steady_clock::now() - started < limit &&
         (chains < minChains || notFollowed == 0 || lanHost == 0);
       ++chains) {
    const std::string start =
        chains % 2 ? "http://192.0.2.51/flipping-dev" : "http://192.0.2.51/flipping";
    fetchResult f = fetch(ctx_, newClient(), start);
    if (!f.ok()) ++refused;
    else if (f.info.title == "Secret Service") ++thisComputer;
    else if (f.info.url == start) ++notFollowed;
    else ++lanHost;  // its answer's body may have been cut off by the route's change
  }
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - started)
                           .count();
  const bool flippedThroughout = flipper.alive();
  flipper.stop();
  const std::string counts =
      "flipping route on " + device + ", " + std::to_string(chains) + " chains in " +
      std::to_string(ms) + " ms: " + std::to_string(refused) + " refused, " +
      std::to_string(notFollowed) + " not followed, " + std::to_string(lanHost) +
      " at the LAN host, " + std::to_string(thisComputer) +
      " at this computer's service; route switched on " + std::to_string(flipper.flipsOn()) +
      " times, off " + std::to_string(flipper.flipsOff()) +
      " times; flipper error: " + (flipper.error().empty() ? "none" : flipper.error());
  std::printf("%s\n", counts.c_str());
  EXPECT_EQ(thisComputer, 0) << counts;
  EXPECT_GE(chains, minChains) << "the time limit ended the chains: " << counts;
  EXPECT_TRUE(notFollowed > 0 && lanHost > 0) << "not both states of the route met: " << counts;
  EXPECT_TRUE(flippedThroughout) << "the flipper stopped before the chains ended: " << counts;
  EXPECT_EQ(flipper.error(), "") << counts;
  // No request reached this computer's services but the stock client's.
  for (int p : {port, portDev}) {
    const std::string got = logText("0.0.0.0", p);
    EXPECT_EQ(count(got, "REQ "), count(got, "REQ GET /plain-curl ")) << got;
  }
}

TEST_F(FingerprintLive, FlippingLocalRouteNeverReachesThisComputer) {
  flippingRoute("203.0.113.180", "lo", 200, 60s);
}

TEST_F(FingerprintLive, FlippingLocalRouteOnTheAdapterNeverReachesThisComputer) {
  flippingRoute("203.0.113.181", "zweb0", 1000, 180s);
}

// Services of this computer whose sockets are bound to its LAN adapter, reached by local routes
// on that adapter behind rules by source address: the kernel delivers such a connection on the
// adapter (as it does one to an address of the adapter), and a socket bound to the adapter
// takes it there. The stock client reaches each service; the probe's connection, which a
// redirect sends there, is refused before anything is sent on it, over HTTP and TLS, IPv4 and
// IPv6. And no false refusal: another LAN host on a port that this computer serves too, with a
// listener on all addresses, on lo or on the adapter, is fetched.
TEST_F(FingerprintLive, ServicesBoundToTheAdapterNeverReached) {
  webtest::OtherHosts lan;
  ASSERT_TRUE(redirectLab(lan, {"192.0.2.51/32"}, {"198.51.100.2/24", "198.51.100.52/24"}));
  const int port = webtest::freePort(), portTLS = webtest::freePort(), shared = webtest::freePort();
  const std::string svc = ":" + std::to_string(port), svcTLS = ":" + std::to_string(portTLS);
  // - IPv4: 203.0.113.128/28, asked without a source, is routed to the gateway, but a
  //   connection from this computer's LAN address looks it up in the local table (its own
  //   rule moved behind the new ones), where it is a local route on the adapter;
  // - IPv6: 2001:db8:66::/64 has no route, so a connection takes the adapter's address as its
  //   source, with which it meets a local route on the adapter.
  Undo undo;
  undo.commands = {{"ip", "rule", "del", "pref", "100"},
                   {"ip", "rule", "del", "pref", "200"},
                   {"ip", "-6", "rule", "del", "pref", "100"}};
  ASSERT_TRUE(localTableLast(undo));
  const std::vector<std::vector<std::string>> policy = {
      {"ip", "route", "add", "local", "203.0.113.128/28", "dev", "zweb0"},
      {"ip", "route", "add", "203.0.113.128/28", "via", "198.51.100.2", "table", "205"},
      {"ip", "rule", "add", "pref", "200", "to", "203.0.113.128/28", "lookup", "205"},
      {"ip", "rule", "add", "pref", "100", "from", "198.51.100.1", "to", "203.0.113.128/28",
       "lookup", "local"},
      {"ip", "-6", "addr", "add", "2001:db8:51::1/64", "dev", "zweb0", "nodad"},
      {"ip", "-6", "route", "add", "local", "2001:db8:66::/64", "dev", "zweb0", "table", "206"},
      {"ip", "-6", "rule", "add", "pref", "100", "from", "2001:db8:51::1", "to", "2001:db8:66::/64",
       "lookup", "206"},
  };
  for (const auto& c : policy)
    ASSERT_TRUE(webtest::runQuiet(c)) << c[0] << " " << c[1] << " " << c[2] << " " << c[3];
  auto service = secretService("::", port, false, "zweb0");
  auto serviceTLS = secretService("::", portTLS, true, "zweb0");
  const std::vector<std::pair<std::string, std::string>> targets = {
      {"/adapter", "http://203.0.113.130" + svc + "/any/path"},
      {"/adapter-tls", "https://203.0.113.130" + svcTLS + "/any/path"},
      {"/adapter-v6", "http://[2001:db8:66::5]" + svc + "/any/path"},
      {"/adapter-v6-tls", "https://[2001:db8:66::5]" + svcTLS + "/any/path"},
      {"/shared-port", "http://198.51.100.52:" + std::to_string(shared) + "/"},
  };
  auto device = peer("192.0.2.51", 80, "{" + redirectRoutes(targets) + "}");
  auto other = peer("198.51.100.52", shared, R"({"/": {"body": "<title>Other Host</title>"}})",
                    false, "http", &lan);
  for (const char* host : {"203.0.113.130", "[2001:db8:66::5]"}) {
    ASSERT_TRUE(plainCurl(std::string("http://") + host + svc + "/plain-curl")) << host;
    ASSERT_TRUE(plainCurl(std::string("https://") + host + svcTLS + "/plain-curl")) << host;
  }
  const std::string got0 = logText("::", port), gotTLS0 = logText("::", portTLS);
  ASSERT_EQ(count(got0, "REQ GET /plain-curl "), 2) << got0;
  ASSERT_EQ(count(gotTLS0, "REQ GET /plain-curl "), 2) << gotTLS0;
  for (const auto& [path, to] : targets) {
    if (path == "/shared-port") continue;
    fetchResult f = fetch(ctx_, newClient(), "http://192.0.2.51" + path);
    EXPECT_FALSE(f.ok()) << path << ": " << f.info.title;
    EXPECT_EQ(f.error, "connection refused: its other end is this computer") << path;
  }
  // No request reached the services but the stock client's, and no byte of the probe's
  // either (over TLS not even a handshake's).
  for (int p : {port, portTLS}) {
    const std::string got = logText("::", p);
    EXPECT_EQ(count(got, "REQ "), 2) << got;
    EXPECT_EQ(connectionsWithBytes(log("::", p)), 2) << got;
  }
  // This computer serves the other LAN host's port too: by turns on all addresses, on lo and on
  // the adapter. The host is fetched each time.
  for (const std::string dev : {"", "lo", "zweb0"}) {
    auto mine = secretService("0.0.0.0", shared, false, dev);
    fetchResult f = fetch(ctx_, newClient(), "http://192.0.2.51/shared-port");
    EXPECT_TRUE(f.ok()) << "listener here on " << (dev.empty() ? "all devices" : dev) << ": "
                        << f.error;
    EXPECT_EQ(f.info.title, "Other Host") << dev;
  }
  EXPECT_EQ(count(logText("198.51.100.52", shared), "REQ GET / "), 3);
  EXPECT_EQ(count(logText("0.0.0.0", shared), "REQ "), 0);
}

// A connection of the test from a socket of its own (bound to network device `device` when
// given) to ip:port, an IPv4 address; -1 when it could not be made.
int connectedSocket(const std::string& ip, int port, const std::string& device = "") {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  const auto nameLen = static_cast<socklen_t>(device.size());
  const bool bound =
      device.empty() || setsockopt(s, SOL_SOCKET, SO_BINDTODEVICE, device.c_str(), nameLen) == 0;
  if (!bound || inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1 ||
      connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

// This computer's judge asked about the connection of socket `fd`; the limit of a minute only
// guards against a hang.
RouteKind judgedPeer(int fd) {
  return plat::hostJudge().peer(Context::background(), std::chrono::steady_clock::now() + 60s, fd);
}

// A service of this computer on an adapter that appeared after the judge had read the
// interfaces, its socket bound to that adapter, reached by a local route on the adapter behind
// a rule by source. The local route is removed once the probe's connection is open and before
// the judge looks at it: the flow is then routed elsewhere, and only the lookup of the other
// end on the new adapter finds the service. So the judge must look on every interface (not on
// lo alone), and its list of them must have taken in the new adapter.
TEST_F(FingerprintLive, ServiceOnAnAdapterAddedLaterIsFoundThere) {
  webtest::OtherHosts lan;
  ASSERT_TRUE(redirectLab(lan, {}, {"198.51.100.2/24"}));
  // A first judgement, which reads the interfaces of this namespace: a connection of the test
  // to a listener of its own.
  {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const int c = connectedSocket("127.0.0.1", ntohs(a.sin_port));
    ASSERT_NE(c, -1) << std::strerror(errno);
    EXPECT_EQ(judgedPeer(c), RouteKind::Local);
    close(c);
    close(listener);
  }
  // The new adapter: a bridge without ports (an adapter of its own, up, whatever drivers the
  // kernel has). 203.0.113.144/28, asked without a source, is routed to the gateway with the
  // new adapter's address as the source, and a connection from that address looks it up in
  // the local table (its own rule moved behind the new ones), where it is a local route on the
  // new adapter. (The service's answers, bound to the adapter, reach this computer by that
  // address alone: it is the one delivered on the adapter.)
  Undo undo;
  undo.commands = {{"ip", "link", "del", "zweb2"},
                   {"ip", "rule", "del", "pref", "100"},
                   {"ip", "rule", "del", "pref", "200"}};
  ASSERT_TRUE(localTableLast(undo));
  const std::vector<std::string> localRoute = {"ip",  "route", "add", "local", "203.0.113.144/28",
                                               "dev", "zweb2"};
  const std::vector<std::vector<std::string>> setup = {
      {"ip", "link", "add", "zweb2", "type", "bridge"},
      {"ip", "addr", "add", "192.0.2.202/32", "dev", "zweb2"},
      {"ip", "link", "set", "zweb2", "up"},
      localRoute,
      {"ip", "route", "add", "203.0.113.144/28", "via", "198.51.100.2", "src", "192.0.2.202",
       "table", "207"},
      {"ip", "rule", "add", "pref", "200", "to", "203.0.113.144/28", "lookup", "207"},
      {"ip", "rule", "add", "pref", "100", "from", "192.0.2.202", "to", "203.0.113.144/28",
       "lookup", "local"},
  };
  for (const auto& c : setup) {
    ASSERT_TRUE(webtest::runQuiet(c)) << c[1] << " " << c[2] << " " << c[3];
  }
  const int port = webtest::freePort();
  const std::string url = "http://203.0.113.150:" + std::to_string(port);
  auto service = secretService("0.0.0.0", port, false, "zweb2");
  ASSERT_TRUE(plainCurl(url + "/plain-curl"));
  ASSERT_EQ(count(logText("0.0.0.0", port), "REQ GET /plain-curl "), 1);

  // The probe's judge, with the local route removed around its judgement (put back after it,
  // so that the end of the refused connection reaches the service).
  struct RouteRemovedWhileJudged : HostJudge {
    std::vector<std::string> add, del;
    mutable int judged = 0;
    mutable bool removed = false, restored = false;
    RouteKind route(const Ctx& ctx, Deadline deadline, int family,
                    const unsigned char* address) const override {
      return plat::hostJudge().route(ctx, deadline, family, address);
    }
    RouteKind peer(const Ctx& ctx, Deadline deadline, int fd) const override {
      ++judged;
      removed = webtest::runQuiet(del);
      const RouteKind kind = plat::hostJudge().peer(ctx, deadline, fd);
      restored = webtest::runQuiet(add);
      return kind;
    }
  } judge;
  judge.add = localRoute;
  judge.del = localRoute;
  judge.del[2] = "del";
  webClient client = engine::newClient();
  client.device = "192.0.2.51";  // the service's address is not the device's
  client.judge = &judge;
  fetchResult f = fetch(ctx_, client, url + "/any/path");
  ASSERT_EQ(judge.judged, 1);
  ASSERT_TRUE(judge.removed && judge.restored);
  EXPECT_FALSE(f.ok()) << f.info.title;
  EXPECT_EQ(f.error, "connection refused: its other end is this computer");
  // No request reached the service but the stock client's, and no byte of the probe's.
  const std::string got = logText("0.0.0.0", port);
  EXPECT_EQ(count(got, "REQ "), 1) << got;
  EXPECT_EQ(connectionsWithBytes(log("0.0.0.0", port)), 1) << got;
}

// The judge finds the connection's own socket on the device it is bound to (SO_BINDTODEVICE):
// a socket bound to the LAN adapter is judged as one bound to none, its connection to another
// LAN host as going elsewhere, its connection to a service of this computer as reaching it.
TEST_F(FingerprintLive, ConnectionsOfSocketsBoundToTheAdapterJudged) {
  webtest::OtherHosts lan;
  ASSERT_TRUE(redirectLab(lan, {}, {"198.51.100.2/24"}));
  const int port = webtest::freePort(), portHere = webtest::freePort();
  auto host = peer("198.51.100.2", port, "{}", false, "silent", &lan);
  auto here = secretService("0.0.0.0", portHere);
  struct Case {
    const char* what;
    std::string ip;
    int port;
    RouteKind want;
  } cases[] = {
      {"another LAN host", "198.51.100.2", port, RouteKind::Elsewhere},
      {"this computer's service at its LAN address", "198.51.100.1", portHere, RouteKind::Local},
  };
  for (const std::string device : {"", "zweb0"}) {
    for (const auto& c : cases) {
      const int s = connectedSocket(c.ip, c.port, device);
      ASSERT_NE(s, -1) << c.what << " (" << device << "): " << std::strerror(errno);
      EXPECT_EQ(judgedPeer(s), c.want)
          << c.what << " (" << (device.empty() ? "unbound" : device) << ")";
      close(s);
    }
  }
}

TEST_F(FingerprintLive, BodiesCappedGzipDecodedSlowBodyKept) {
  const std::string ip = "127.0.0.30";
  auto p = peer(ip, 80, R"({
    "/big":  {"status": 200, "size": 1048576},
    "/gz":   {"status": 200, "gzip": true, "body": "<title>Packed   Title</title>"},
    "/slow": {"status": 200, "body": "<title>Slow</title>", "size": 40000, "drip": 0.25}})");
  fetchResult big = fetch(ctx_, newClient(), "http://127.0.0.30/big");
  ASSERT_TRUE(big.ok()) << big.error;
  EXPECT_EQ(big.info.body.size(), kBodyCap);
  fetchResult gz = fetch(ctx_, newClient(), "http://127.0.0.30/gz");
  ASSERT_TRUE(gz.ok()) << gz.error;
  EXPECT_EQ(gz.info.body, "<title>Packed   Title</title>");
  EXPECT_EQ(gz.info.title, "Packed Title");
  // The overall 8 s limit cuts the body; what arrived is kept.
  fetchResult slow = fetch(ctx_, newClient(), "http://127.0.0.30/slow");
  ASSERT_TRUE(slow.ok()) << slow.error;
  EXPECT_EQ(slow.info.title, "Slow");
  EXPECT_GT(slow.info.body.size(), 1024u);
  EXPECT_LT(slow.info.body.size(), 40000u);
}

TEST_F(FingerprintLive, TLS10OnlyServerStillAnswers) {
  const std::string ip = "127.0.0.31";
  Child s;
  ASSERT_TRUE(s.startListening({"openssl", "s_server", "-accept", ip + ":443", "-tls1", "-cipher",
                                "DEFAULT:@SECLEVEL=0", "-cert", certs_->file("dev.crt"), "-key",
                                certs_->file("dev.key"), "-www", "-quiet"},
                               ip, 443));
  // The server really refuses anything newer.
  EXPECT_FALSE(webtest::runQuiet(
      {"sh", "-c", "openssl s_client -connect " + ip + ":443 -tls1_2 </dev/null"}));
  FingerprintResult r = Fingerprint(ctx_, ip, {443}, "", "");
  EXPECT_EQ(r.Detail, "HTTPS 200 \u00b7 Zertifikat: Device Certificate");
  EXPECT_EQ(r.URL, "https://127.0.0.31/");
}

TEST_F(FingerprintLive, BothPortsTitleOnlyOnHTTP) {
  const std::string ip = "127.0.0.32";
  auto tls = peer(ip, 443, R"({"/": {"status": 200, "body": "no title here"}})", true);
  auto plain = peer(ip, 80, R"({"/": {"status": 200, "headers": [["Server", "lighttpd/1.4"]],
                                      "body": "<TITLE lang=de>\n  Router\tHome  </TITLE>"}})");
  FingerprintResult r = Fingerprint(ctx_, ip, {22, 80, 443}, "", "SSH-2.0-dropbear");
  EXPECT_EQ(r.URL, "http://127.0.0.32/");
  EXPECT_EQ(r.Title, "Router Home");
  EXPECT_EQ(r.Server, "lighttpd/1.4");
  EXPECT_EQ(r.Detail, "HTTPS 200 \u00b7 Zertifikat: Device Certificate | HTTP 200");
}

TEST_F(FingerprintLive, WeakVendorReplacesPlainWebType) {
  const std::string ip = "127.0.0.33";
  auto p = peer(ip, 80, R"({"/": {"status": 200, "body": "plain"}})");
  FingerprintResult r = Fingerprint(ctx_, ip, {80}, "Apple, Inc.", "");
  EXPECT_EQ(r.Type, "Apple Ger\u00e4t");
  EXPECT_EQ(r.Category, "pc");
  EXPECT_EQ(r.Detail, "HTTP 200");
}

// Device pages in ISO-8859-1: bytes that are not UTF-8 still belong to the title and do not
// hide a soft redirect.
TEST_F(FingerprintLive, Latin1PageKeepsTitleAndSoftRedirect) {
  const std::string ip = "127.0.0.38";
  auto p = peer(ip, 80, R"({"/": {"status": 200, "latin1": true,
      "body": "<title>Ger\u00e4te\u00fcbersicht</title>)"
                R"(<meta http-equiv=\"refresh\" name=\"\u00c4\" content=\"0; url=/login.html\">"},
    "/login.html": {"status": 200, "headers": [["Server", "Bo\u00e4"]], "body": "LOGIN"}})");
  fetchResult f = fetch(ctx_, newClient(), "http://127.0.0.38/");
  ASSERT_TRUE(f.ok()) << f.error;
  EXPECT_EQ(f.info.title, "Ger\xe4te\xfc" "bersicht");
  httpInfo m = followSoftRedirect(ctx_, newClient(), f.info);
  EXPECT_EQ(m.url, "http://127.0.0.38/login.html");
  EXPECT_EQ(m.title, "Ger\xe4te\xfc" "bersicht");
  // The stored texts are well-formed UTF-8: each stray byte reads as U+FFFD.
  FingerprintResult r = Fingerprint(ctx_, ip, {80}, "", "");
  EXPECT_EQ(r.Title, "Ger\uFFFDte\uFFFD" "bersicht");
  EXPECT_EQ(r.Server, "Bo\uFFFD");
}

// A title with a NUL before a formula and a control character written as a reference: the
// title and the type taken from it hold neither.
TEST_F(FingerprintLive, ControlCharactersInTitleFoldAway) {
  const std::string ip = "127.0.0.61";
  auto p = peer(ip, 80, R"({"/": {"status": 200,
      "body": "<title>\u0000=HYPERLINK(\"http://x\";\"Klick\")&#1;</title>"}})");
  FingerprintResult r = Fingerprint(ctx_, ip, {80}, "", "");
  EXPECT_EQ(r.Title, "=HYPERLINK(\"http://x\";\"Klick\")");
  EXPECT_EQ(r.Type, "=HYPERLINK(\"http://x\";\"Klic\u2026");
  EXPECT_EQ(r.Category, "web");
}

}  // namespace
}  // namespace engine

// Public-IP query against local HTTPS services (names mapped to 127.0.0.1 through the
// internal transport seam, a test CA instead of the system roots), and the proxy rules of
// both the public-IP query and the web probes. Never reaches a real public host.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "engine/fingerprint.h"
#include "engine/publicip.h"
#include "platform/linux/hostjudge.h"
#include "tests/web/peers.h"

namespace engine::publicip_internal {
namespace {

using namespace std::chrono_literals;
using webtest::Child;

const std::vector<Service> kServices = {
    {"https://svc1.test/json", true}, {"https://svc2.test", false}, {"https://svc3.test/ip", false},
    {"https://svc4.test", false},     {"https://svc5.test", false},
};

// Unsets the proxy variables for the test and restores them afterwards.
struct ProxyEnv {
  std::vector<std::pair<std::string, std::string>> saved;
  static constexpr const char* kNames[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "HTTP_PROXY",
                                           "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"};
  ProxyEnv() {
    for (const char* n : kNames) {
      if (const char* v = getenv(n)) saved.emplace_back(n, v);
      unsetenv(n);
    }
  }
  ~ProxyEnv() {
    for (const char* n : kNames) unsetenv(n);
    for (const auto& [k, v] : saved) setenv(k.c_str(), v.c_str(), 1);
  }
};

class PublicIPLive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new webtest::TempDir();
    const std::string san = "DNS:svc1.test,DNS:svc2.test,DNS:svc3.test,DNS:svc4.test,DNS:svc5.test";
    ok_ = webtest::makeSelfSigned(dir_->file("ca.crt"), dir_->file("ca.key"), "/CN=Zarvik Test CA") &&
          webtest::makeSigned(dir_->path, "svc", dir_->file("ca.crt"), dir_->file("ca.key"), "svc.test", san) &&
          webtest::makeSelfSigned(dir_->file("rogue.crt"), dir_->file("rogue.key"), "/CN=svc.test", san);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(ok_) << "openssl could not make the test certificates"; }

  // An HTTPS peer on 127.0.0.1; returns its port (0 on failure).
  int peer(Child& c, const std::string& routes, const std::string& cert = "svc",
           const std::string& mode = "http") {
    int port = webtest::freePort();
    std::string name = "peer" + std::to_string(port);
    webtest::writeFile(dir_->file(name + ".json"), routes);
    logs_.push_back(dir_->file(name + ".log"));
    std::vector<std::string> argv = {webtest::python(), webtest::srcDir() + "/webpeer.py", "--bind", "127.0.0.1",
                                     "--port", std::to_string(port), "--mode", mode, "--routes",
                                     dir_->file(name + ".json"), "--log", logs_.back(),
                                     "--cert", dir_->file(cert + ".crt"), "--key", dir_->file(cert + ".key")};
    EXPECT_TRUE(c.startListening(argv, "127.0.0.1", port));
    return port;
  }
  // Every service name to `port`, except those listed in `elsewhere` (name -> port).
  Transport transport(int port, std::vector<std::pair<int, int>> elsewhere = {}) {
    Transport t;
    t.caFile = dir_->file("ca.crt");
    for (int i = 1; i <= 5; ++i) {
      int p = port;
      for (auto [svc, other] : elsewhere)
        if (svc == i) p = other;
      t.connectTo.push_back("svc" + std::to_string(i) + ".test:443:127.0.0.1:" + std::to_string(p));
    }
    return t;
  }

  ProxyEnv env_;
  Ctx ctx_ = Context::background();
  std::vector<std::string> logs_;
  static inline webtest::TempDir* dir_ = nullptr;
  static inline bool ok_ = false;
};

TEST_F(PublicIPLive, AnswerRules) {
  struct Case {
    const char* name;
    const char* routes;
    std::vector<std::pair<int, int>> refused;  // services whose port is closed
    PublicInfo want;
  } cases[] = {
      {"json answer",
       R"({"svc1.test/json": {"body": "{\"ip\":\"203.0.113.9\",\"city\":\"Berlin\",\"country\":\"DE\",\"org\":\"AS64500 Example Net\"}"}})",
       {},
       {"203.0.113.9", "Example Net", "Berlin", "DE", "svc1.test"}},
      {"json org starting with AS",
       R"({"svc1.test/json": {"body": "{\"IP\":\"203.0.113.9\",\"Org\":\"ASUS Network\"}"}})",
       {},
       {"203.0.113.9", "ASUS Network", "", "", "svc1.test"}},
      {"json 429, plain text next",
       R"({"svc1.test/json": {"status": 429, "body": "{\"ip\":\"203.0.113.1\"}"},
           "svc2.test/": {"body": "203.0.113.7\n"}})",
       {},
       {"203.0.113.7", "", "", "", "svc2.test"}},
      {"json without ip",
       R"({"svc1.test/json": {"body": "{\"city\":\"Berlin\",\"org\":\"AS1 X\"}"},
           "svc2.test/": {"body": "2001:db8::1"}})",
       {},
       {"2001:db8::1", "", "", "", "svc2.test"}},
      {"refused, html, then the /ip service",
       R"({"svc2.test/": {"body": "<html>203.0.113.5</html>"}, "svc3.test/ip": {"body": " 198.51.100.4 \r\n"}})",
       {{1, webtest::freePort()}},
       {"198.51.100.4", "", "", "", "svc3.test/ip"}},
      {"no answer with bytes beyond the address",
       R"({"svc1.test/json": {"body": "{\"ip\":\"3::\\u0000 more\"}"},
           "svc2.test/": {"body": "3::\u0000\u0000\u00ff more text", "latin1": true},
           "svc3.test/ip": {"body": "\n198.51.100.4\n"}})",
       {},
       {"198.51.100.4", "", "", "", "svc3.test/ip"}},
      {"redirects followed",
       R"({"svc1.test/json": {"status": 302, "headers": [["Location", "https://svc2.test/geo"]]},
           "svc2.test/geo": {"body": "{\"ip\":\"203.0.113.3\"}"}})",
       {},
       {"203.0.113.3", "", "", "", "svc1.test"}},
  };
  for (const auto& c : cases) {
    Child ch;
    int port = peer(ch, c.routes);
    auto r = fetchPublicIPWith(ctx_, kServices, transport(port, c.refused));
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.err.text;
    EXPECT_EQ(r.value.IP, c.want.IP) << c.name;
    EXPECT_EQ(r.value.ISP, c.want.ISP) << c.name;
    EXPECT_EQ(r.value.City, c.want.City) << c.name;
    EXPECT_EQ(r.value.Country, c.want.Country) << c.name;
    EXPECT_EQ(r.value.Source, c.want.Source) << c.name;
  }
  std::string log = webtest::readFile(logs_.front());
  EXPECT_NE(log.find("H User-Agent: Zarvik/1.0\n"), std::string::npos) << log;
  EXPECT_NE(log.find("H Accept: application/json, text/plain\n"), std::string::npos) << log;
}

TEST_F(PublicIPLive, AllFailingGivesTheErrorText) {
  Child ch;
  int port = peer(ch, R"({"svc1.test/json": {"status": 500}, "svc2.test/": {"body": "<html>x</html>"},
                          "svc4.test/": {"status": 404, "body": "203.0.113.1"},
                          "svc5.test/": {"body": "not an address"}})");
  auto r = fetchPublicIPWith(ctx_, kServices, transport(port, {{3, webtest::freePort()}}));
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.err.text, "\u00d6ffentliche IP nicht ermittelbar (keine Internetverbindung?)");
  EXPECT_EQ(r.value.IP, "");
  // Strictly one after the other, each service once.
  std::string log = webtest::readFile(logs_.front());
  EXPECT_NE(log.find("GET /json"), std::string::npos);
  EXPECT_EQ(log.find("GET /ip"), std::string::npos);  // svc3 is refused before any request
}

TEST_F(PublicIPLive, UntrustedCertificateIsAFailure) {
  Child rogue, good;
  int rport = peer(rogue, R"({"*": {"body": "{\"ip\":\"203.0.113.66\"}"}})", "rogue");
  int gport = peer(good, R"({"svc2.test/": {"body": "203.0.113.7"}})");
  auto r = fetchPublicIPWith(ctx_, kServices, transport(gport, {{1, rport}}));
  ASSERT_TRUE(r.ok()) << r.err.text;
  EXPECT_EQ(r.value.IP, "203.0.113.7");
  EXPECT_EQ(r.value.Source, "svc2.test");
  EXPECT_EQ(webtest::readFile(logs_.front()).find("REQ"), std::string::npos);  // never asked
}

TEST_F(PublicIPLive, CallerLimitEndsTheQuery) {
  Child silent, good;
  int sport = peer(silent, "{}", "svc", "silent");
  int gport = peer(good, R"({"*": {"body": "203.0.113.7"}})");
  const auto start = std::chrono::steady_clock::now();
  auto [ctx, cancel] = contextTimeout(1500ms);
  auto r = fetchPublicIPWith(ctx, kServices, transport(gport, {{1, sport}}));
  const auto took = std::chrono::steady_clock::now() - start;
  cancel();
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.err.text, kPublicIPError);
  // Ends with the caller's limit of 1.5 s (at most 1.53 s in 30 runs of the sanitizer build on 2
  // cores kept busy by 2 more loops). The silent exchange left to its own limit would end after
  // 6 s at the earliest: the bound lies halfway.
  EXPECT_GE(took, 1500ms);
  EXPECT_LT(took, 3750ms);
  EXPECT_EQ(webtest::readFile(logs_.back()).find("REQ"), std::string::npos);  // later ones fail at once
}

TEST_F(PublicIPLive, ProxyFromEnvironmentForPublicIPOnly) {
  Child svc, proxy;
  int port = peer(svc, R"({"svc1.test/json": {"body": "{\"ip\":\"203.0.113.9\"}"}})");
  int pport = webtest::freePort();
  const std::string plog = dir_->file("proxy.log");
  ASSERT_TRUE(proxy.startListening({webtest::python(), webtest::srcDir() + "/connect_proxy.py", "--port",
                                    std::to_string(pport), "--target-port", std::to_string(port),
                                    "--log", plog},
                                   "127.0.0.1", pport));
  const std::string url = "http://127.0.0.1:" + std::to_string(pport);
  for (const char* n : {"https_proxy", "http_proxy", "ALL_PROXY", "all_proxy"}) setenv(n, url.c_str(), 1);

  Transport t;  // names resolved by the proxy side only: it tunnels every CONNECT to the peer
  t.caFile = dir_->file("ca.crt");
  auto r = fetchPublicIPWith(ctx_, kServices, t);
  ASSERT_TRUE(r.ok()) << r.err.text;
  EXPECT_EQ(r.value.IP, "203.0.113.9");
  EXPECT_EQ(webtest::readFile(plog), "CONNECT svc1.test:443 HTTP/1.1\n");

  // The web probes never take a proxy.
  if (geteuid() != 0) GTEST_SKIP() << "the web-probe half needs root to bind 127.0.0.34:80";
  Child web;
  const std::string routes = dir_->file("web.json");
  webtest::writeFile(routes, R"({"/": {"status": 200, "body": "<title>Direct</title>"}})");
  ASSERT_TRUE(web.startListening({webtest::python(), webtest::srcDir() + "/webpeer.py", "--bind", "127.0.0.34",
                                  "--port", "80", "--routes", routes},
                                 "127.0.0.34", 80));
  FingerprintResult f = Fingerprint(ctx_, "127.0.0.34", {80}, "", "", plat::hostJudge());
  EXPECT_EQ(f.Title, "Direct");
  EXPECT_EQ(f.Detail, "HTTP 200");
  EXPECT_EQ(webtest::readFile(plog), "CONNECT svc1.test:443 HTTP/1.1\n");
}

}  // namespace
}  // namespace engine::publicip_internal

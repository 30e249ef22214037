// Host probe: what one address's answers put into the table, and the follow-up work.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/banner.h"
#include "engine/classify.h"
#include "engine/fingerprint.h"
#include "engine/sync.h"
#include "tests/engine/scanner_fakes.h"
#include "tests/support/thread_state.h"

namespace engine {
namespace {

using P = ScannerTestPeer;
using std::chrono::milliseconds;

const std::vector<uint8_t> kMac = {0x3c, 0x22, 0xfb, 0x01, 0x02, 0x03};

class ProbeTest : public ::testing::Test {
 protected:
  FakeNet net;
  FakeClock clock;
  std::unique_ptr<Scanner> s = NewScanner(nullptr, net, clock);
  Iface lan = makeIface("LAN", ipOf(192, 0, 2, 57), 24, "192.0.2.1", "02:00:00:aa:bb:cc");
  Ctx ctx = Context::withCancel(Context::background()).first;
  std::vector<std::shared_ptr<Device>> queued;

  void probe(uint32_t ip, int64_t round = 1) {
    P::setRound(*s, round);
    P::probeHost(*s, ctx, ip, lan, [&](const std::shared_ptr<Device>& d) { queued.push_back(d); });
    P::waitTasks(*s);
  }
  std::optional<Device> dev(uint32_t ip) {
    for (const Device& d : s->Snapshot().first)
      if (d.IPNum == ip) return d;
    return std::nullopt;
  }
};

const uint32_t kHost = ipOf(192, 0, 2, 23);

TEST_F(ProbeTest, SilentAddressIsNotEnteredAndScannedOnce) {
  probe(kHost);
  EXPECT_FALSE(dev(kHost));
  EXPECT_EQ(net.scans[kHost], (std::vector<milliseconds>{milliseconds(1500)}));
  EXPECT_EQ(net.arpCalls[kHost], 1);
  EXPECT_EQ(net.pingCalls[kHost], 1);
}

// What the three probe kinds answer, and what the device then holds.
TEST_F(ProbeTest, AnswersBecomeSources) {
  struct Case {
    const char* name;
    FakeHost host;
    std::vector<std::string> sources;
    bool hasMac;
    int arpRequests;
    std::vector<milliseconds> scans;
  };
  PortScan ssh{{22}, {{22, "OpenSSH_9.2"}}};
  const Case cases[] = {
      {"echo only, repeat ARP answers", {kMac, true, true, {}, ssh, ""}, {"ARP", "Ping", "TCP"}, true, 2,
       {milliseconds(1500), milliseconds(2500)}},
      {"echo only, repeat ARP silent", {{}, false, true, {}, {}, ""}, {"Ping"}, false, 2,
       {milliseconds(1500), milliseconds(2500)}},
      {"ARP only, port on second scan", {kMac, false, false, {}, ssh, ""}, {"ARP", "TCP"}, true, 1,
       {milliseconds(1500), milliseconds(2500)}},
      {"port only", {{}, false, false, ssh, {}, ""}, {"TCP"}, false, 1, {milliseconds(1500)}},
      {"everything at once", {kMac, false, true, ssh, {}, ""}, {"ARP", "Ping", "TCP"}, true, 1,
       {milliseconds(1500)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    net.arpCalls.clear();
    net.scans.clear();
    net.set(kHost, c.host);
    s = NewScanner(nullptr, net, clock);
    probe(kHost);
    auto d = dev(kHost);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Sources, c.sources);
    EXPECT_EQ(d->MAC, c.hasMac ? "3c:22:fb:01:02:03" : "");
    EXPECT_EQ(d->Vendor, c.hasMac ? "Vendor60" : "");
    EXPECT_EQ(net.arpCalls[kHost], c.arpRequests);
    EXPECT_EQ(net.scans[kHost], c.scans);
    EXPECT_EQ(d->Status, "new");
  }
  EXPECT_EQ(arpSlots().available(), kArpSlots);
}

// The first ARP request holds a slot of the process-wide bound; the repeat request after a
// lone echo answer takes none.
TEST_F(ProbeTest, RepeatArpRequestTakesNoSlot) {
  std::vector<int64_t> freeSlots;
  net.onArpResolve = [&](uint32_t) { freeSlots.push_back(arpSlots().available()); };
  net.set(kHost, FakeHost{kMac, true, true, {}, {}, ""});
  probe(kHost);
  EXPECT_EQ(freeSlots, (std::vector<int64_t>{kArpSlots - 1, kArpSlots}));
  EXPECT_EQ(dev(kHost)->Sources, (std::vector<std::string>{"ARP", "Ping"}));
}

TEST_F(ProbeTest, OwnAddressIsEnteredOnEveryProbeWithTheAdapterMac) {
  const uint32_t self = lan.ip4;
  probe(self);
  auto d = dev(self);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->MAC, "02:00:00:aa:bb:cc");
  EXPECT_EQ(d->Vendor, "Vendor2");
  EXPECT_TRUE(d->Sources.empty());
  EXPECT_EQ(d->Type, "Dieser PC");
  EXPECT_EQ(net.arpCalls.count(self), 0u);
  EXPECT_EQ(net.pingCalls.count(self), 0u);
  EXPECT_EQ(net.scans[self].size(), 1u);  // not alive by ARP or echo: no second scan

  net.set(self, FakeHost{{}, false, false, {}, PortScan{{80}, {}}, ""});
  probe(self, 2);  // second scan call of this address returns port 80
  probe(self, 3);
  d = dev(self);
  EXPECT_EQ(d->SeenRound, 3);
  EXPECT_EQ(d->Type, "Dieser PC");
  EXPECT_EQ(d->Sources, (std::vector<std::string>{"TCP"}));
  EXPECT_EQ(queued.size(), 1u);  // the own address is fingerprinted too
}

TEST_F(ProbeTest, FingerprintIsQueuedWhenWebPortsAppearOrChange) {
  net.set(kHost, FakeHost{kMac, false, false, PortScan{{80}, {}}, PortScan{{80}, {}}, ""});
  probe(kHost, 1);
  auto d = dev(kHost);
  EXPECT_TRUE(d->Web);
  EXPECT_TRUE(d->Probing);
  EXPECT_EQ(queued.size(), 1u);
  EXPECT_EQ(d->Type, "");  // a web device waits for its fingerprint
  probe(kHost, 2);         // same ports
  EXPECT_EQ(queued.size(), 1u);
  net.set(kHost, FakeHost{kMac, false, false, PortScan{{80, 443}, {}}, PortScan{{80, 443}, {}}, ""});
  net.scans.clear();
  probe(kHost, 3);
  EXPECT_EQ(queued.size(), 2u);
  EXPECT_EQ(dev(kHost)->Ports, (std::vector<int64_t>{80, 443}));
  // A later probe that finds no port keeps ports and web flag.
  net.set(kHost, FakeHost{kMac, false, false, {}, {}, ""});
  probe(kHost, 4);
  EXPECT_EQ(dev(kHost)->Ports, (std::vector<int64_t>{80, 443}));
  EXPECT_TRUE(dev(kHost)->Web);
}

TEST_F(ProbeTest, BannerRulesNameOnlyOrdinaryDevices) {
  const PortScan ssh{{22}, {{22, "SSH-2.0-OpenSSH_9.2"}}};
  const auto expected = classifyBanner(formatBanners(ssh.banners), "Vendor60");
  struct Case {
    const char* name;
    uint32_t ip;
    std::string type, category;
  };
  const Case cases[] = {
      {"ordinary", kHost, expected.first, expected.second},
      {"gateway", ipOf(192, 0, 2, 1), "Gateway / Router", "router"},
      {"own", lan.ip4, "Dieser PC", "self"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    net.set(c.ip, FakeHost{kMac, false, false, ssh, {}, ""});
    probe(c.ip);
    auto d = dev(c.ip);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Banner, formatBanners(ssh.banners));
    EXPECT_EQ(d->Type, c.type);
    EXPECT_EQ(d->Category, c.category);
    EXPECT_FALSE(d->Web);
  }
  EXPECT_TRUE(queued.empty());
}

TEST_F(ProbeTest, NameIsLookedUpOncePerRunAndNeverReplaced) {
  net.set(kHost, FakeHost{kMac, false, false, {}, {}, ""});
  probe(kHost, 1);  // finds nothing
  net.set(kHost, FakeHost{kMac, false, false, {}, {}, "printer.lan"});
  probe(kHost, 2);
  EXPECT_EQ(net.nameCalls[kHost], 1);
  EXPECT_EQ(dev(kHost)->Hostname, "");
  EXPECT_TRUE(dev(kHost)->nameTried);

  const uint32_t other = ipOf(192, 0, 2, 24);
  net.set(other, FakeHost{kMac, false, false, {}, {}, "nas.lan"});
  probe(other);
  EXPECT_EQ(dev(other)->Hostname, "nas.lan");

  const uint32_t self = lan.ip4;
  net.set(self, FakeHost{{}, false, false, {}, {}, "other-name"});
  probe(self);
  EXPECT_EQ(dev(self)->Hostname, "myhost");  // the computer's own name stays
}

TEST_F(ProbeTest, CancelledContextProbesNothing) {
  net.set(kHost, FakeHost{kMac, false, true, PortScan{{80}, {}}, {}, ""});
  ctx->cancel();
  probe(kHost);
  EXPECT_FALSE(dev(kHost));
  EXPECT_TRUE(net.scans.empty());
  EXPECT_TRUE(net.pingCalls.empty());
}

TEST_F(ProbeTest, CancelWhileWaitingForArpSlotSkipsEveryArpRequest) {
  // Every slot is taken elsewhere; the round is cancelled during the first port scan.
  auto hold = Context::background();
  for (int i = 0; i < kArpSlots; ++i) ASSERT_TRUE(arpSlots().acquire(hold));
  net.set(kHost, FakeHost{kMac, false, true, PortScan{{22}, {{22, "x"}}}, PortScan{{80}, {}}, ""});
  // The probe starts two threads of its own before the port scan: the ping task, which ends at
  // once, and the ARP task. The round is cancelled once the ping task has ended and the other
  // one sleeps in its wait for a slot.
  const std::set<pid_t> before = testsupport::threadIds();
  bool arpTaskWaited = false;
  net.onScan = [&](uint32_t, milliseconds) {
    const pid_t self = testsupport::ownThreadId();
    const auto guard = std::chrono::steady_clock::now() + kHangGuard;
    while (!arpTaskWaited && std::chrono::steady_clock::now() < guard) {
      std::vector<pid_t> started;
      for (pid_t t : testsupport::threadIds())
        if (t != self && !before.count(t)) started.push_back(t);
      arpTaskWaited = net.count(net.pingCalls, kHost) == 1 && started.size() == 1 &&
                      testsupport::asleepOnFutex(started[0]);
      if (!arpTaskWaited) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ctx->cancel();
  };
  probe(kHost);
  for (int i = 0; i < kArpSlots; ++i) arpSlots().release();
  ASSERT_TRUE(arpTaskWaited) << "the ARP task did not come to wait for a slot";
  EXPECT_EQ(net.arpCalls[kHost], 0);
  EXPECT_EQ(net.scans[kHost].size(), 1u);
  auto d = dev(kHost);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->Sources, (std::vector<std::string>{"Ping", "TCP"}));
  EXPECT_EQ(d->Ports, (std::vector<int64_t>{22}));
  EXPECT_EQ(d->MAC, "");
}

// How a fingerprint's result lands on the device.
TEST_F(ProbeTest, FingerprintResultsAreApplied) {
  struct Case {
    const char* name;
    uint32_t ip;
    FingerprintResult res;
    std::string type, category;
  };
  const Case cases[] = {
      {"ordinary", kHost, {"Drucker", "printer", "T", "S", "D", "http://x/"}, "Drucker", "printer"},
      {"gateway, generic web", ipOf(192, 0, 2, 1), {"Web-Oberfläche", "web", "T", "S", "D", "U"},
       "Gateway / Router", "router"},
      {"gateway, named", ipOf(192, 0, 2, 1), {"Router", "router", "T", "S", "D", "U"}, "Router", "router"},
      {"own address", lan.ip4, {"Drucker", "printer", "T", "S", "D", "U"}, "Dieser PC", "self"},
      {"empty type", kHost, {"", "", "T", "S", "D", "U"}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s = NewScanner(nullptr, net, clock);
    net.scans.clear();
    net.set(c.ip, FakeHost{kMac, false, false, PortScan{{80}, {}}, {}, ""});
    probe(c.ip);
    ASSERT_FALSE(queued.empty());
    net.fp = c.res;
    P::fingerprintDevice(*s, ctx, queued.back());
    auto d = dev(c.ip);
    EXPECT_FALSE(d->Probing);
    EXPECT_EQ(d->Title, "T");
    EXPECT_EQ(d->Server, "S");
    EXPECT_EQ(d->Detail, "D");
    EXPECT_EQ(d->URL, c.res.URL);
    EXPECT_EQ(d->Type, c.type);
    EXPECT_EQ(d->Category, c.category);
  }
}

// A fingerprint whose round is cancelled must not wipe what an earlier one found.
TEST_F(ProbeTest, CutShortFingerprintOnlyClearsProbing) {
  net.set(kHost, FakeHost{kMac, false, false, PortScan{{80}, {}}, PortScan{{80, 443}, {}}, ""});
  probe(kHost, 1);
  net.fp = {"Drucker", "printer", "Good title", "Good server", "Gut", "http://192.0.2.23/"};
  P::fingerprintDevice(*s, ctx, queued.back());
  probe(kHost, 2);  // ports changed: queued again
  ASSERT_EQ(queued.size(), 2u);
  ASSERT_TRUE(dev(kHost)->Probing);

  for (bool beforeCall : {false, true}) {
    SCOPED_TRACE(beforeCall ? "cancelled while queued" : "cancelled during the requests");
    auto [roundCtx, cancelRound] = Context::withCancel(Context::background());
    P::update(*s, kHost, [](Device& d) { d.Probing = true; });
    net.fp = {"", "", "", "", "Keine HTTP-Antwort", ""};
    net.fingerprinted.clear();
    net.onFingerprint = [&](const Ctx&, const std::string&) { cancelRound(); };
    if (beforeCall) cancelRound();
    P::fingerprintDevice(*s, roundCtx, queued.back());
    auto d = dev(kHost);
    EXPECT_FALSE(d->Probing);
    EXPECT_EQ(d->Title, "Good title");
    EXPECT_EQ(d->Server, "Good server");
    EXPECT_EQ(d->Detail, "Gut");
    EXPECT_EQ(d->Type, "Drucker");
    EXPECT_EQ(net.fingerprinted.size(), beforeCall ? 0u : 1u);
  }
}


// Other machines send their texts in any character set, or none. Whatever bytes arrive
// as host name, banner, fingerprint values or adapter name, the device holds well-formed
// UTF-8: each byte that starts no well-formed sequence becomes one U+FFFD, the rest stays.
// It holds no control character either: each of U+0000-U+001F and U+007F becomes one blank.
TEST_F(ProbeTest, StoredTextsAreValidUtf8) {
  using namespace std::string_literals;
  const std::string R = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    const char* name;
    std::string raw, stored;
  };
  const Case cases[] = {
      {"NUL before a formula", "\0=HYPERLINK(\"http://x\";\"Klick\")"s,
       " =HYPERLINK(\"http://x\";\"Klick\")"},
      {"each control character one blank", "a\x01\x02" "b\x1F", "a  b "},
      {"escape sequence", "\x1B[31mrot\x1B[0m", " [31mrot [0m"},
      {"delete", "x\x7Fy", "x y"},
      {"tab, line feed, vertical tab, carriage return", "a\tb\nc\vd\re", "a b c d e"},
      {"control character next to a stray byte", "\x1F\xE4\x7F", " " + R + " "},
      {"C1 control characters stay", "a\xC2\x85" "b\xC2\x9B" "c", "a\xC2\x85" "b\xC2\x9B" "c"},
      {"Latin-1 letter", "Ger\xE4t", "Ger" + R + "t"},
      {"stray continuation byte", "a\x80z", "a" + R + "z"},
      {"sequence cut short at the end", "x\xE2\x82", "x" + R + R},
      {"sequence cut short by a letter", "\xE2\x82" "A", R + R + "A"},
      {"overlong form", "\xC0\xAF", R + R},
      {"surrogate", "\xED\xA0\x80", R + R + R},
      {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
      {"bytes never used", "\xFE\xFF", R + R},
      {"well-formed text stays", "Grünbeck \xF0\x9F\x98\x80 " + R, "Grünbeck \xF0\x9F\x98\x80 " + R},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lan.Name = "LAN " + c.raw;
    net.host = "pc-" + c.raw;
    net.set(kHost, FakeHost{kMac, false, false, PortScan{{22, 80}, {{22, c.raw}}}, {}, c.raw});
    net.fp = {c.raw, c.raw, c.raw, c.raw, c.raw, c.raw};
    s = NewScanner(nullptr, net, clock);
    net.scans.clear();
    queued.clear();
    probe(kHost);
    probe(lan.ip4);
    ASSERT_EQ(queued.size(), 1u);
    P::fingerprintDevice(*s, ctx, queued.back());
    auto d = dev(kHost);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Hostname, c.stored);
    EXPECT_EQ(d->Banner, "SSH: " + c.stored);
    EXPECT_EQ(d->Type, c.stored);
    EXPECT_EQ(d->Category, c.stored);
    EXPECT_EQ(d->Title, c.stored);
    EXPECT_EQ(d->Server, c.stored);
    EXPECT_EQ(d->Detail, c.stored);
    EXPECT_EQ(d->URL, c.stored);
    EXPECT_EQ(d->Iface, "LAN " + c.stored);
    EXPECT_EQ(dev(lan.ip4)->Hostname, "pc-" + c.stored);
    // No text of either device holds a control character, whichever field it is.
    auto control = [](unsigned char b) { return b < 0x20 || b == 0x7F; };
    for (const Device& x : s->Snapshot().first) {
      std::vector<std::string> texts = {x.IP,       x.MAC,   x.Vendor, x.Hostname, x.Banner,
                                        x.Type,     x.Title, x.Server, x.Detail,   x.URL,
                                        x.Category, x.Iface, x.Status};
      texts.insert(texts.end(), x.Sources.begin(), x.Sources.end());
      for (const std::string& t : texts)
        EXPECT_TRUE(std::none_of(t.begin(), t.end(), control)) << x.IP << ": " << t;
    }
  }
}

// The type text built from a page title that is not UTF-8 (a Latin-1 page with no other
// clue) is stored as well-formed UTF-8.
TEST_F(ProbeTest, TypeFromALatin1TitleIsStoredValid) {
  httpInfo page;
  page.url = "http://192.0.2.23/";
  page.status = 200;
  page.title = "Ger\xE4t Verwaltung";
  const TypeGuess g = genericType({page});
  ASSERT_EQ(g, (TypeGuess{"Ger\xE4t Verwaltung", "web"}));  // the raw bytes of the title
  net.set(kHost, FakeHost{kMac, false, false, PortScan{{80}, {}}, {}, ""});
  net.fp = {g.first, g.second, page.title, "", "HTTP 200", page.url};
  probe(kHost);
  ASSERT_EQ(queued.size(), 1u);
  P::fingerprintDevice(*s, ctx, queued.back());
  auto d = dev(kHost);
  EXPECT_EQ(d->Type, "Ger\xEF\xBF\xBDt Verwaltung");
  EXPECT_EQ(d->Category, "web");
  EXPECT_EQ(d->Title, "Ger\xEF\xBF\xBDt Verwaltung");
}

// The real fingerprint says when the round's cancellation kept its requests from running;
// no request is sent on a cancelled round, and a call without a web port has nothing to cut.
TEST(FingerprintCut, ResultSaysWhetherTheRoundCutItShort) {
  // No request is made, so nothing of this computer is asked either.
  struct Unasked : HostJudge {
    RouteKind route(const Ctx&, Deadline, int, const unsigned char*) const override {
      ADD_FAILURE() << "route asked";
      return RouteKind::Unknown;
    }
    RouteKind peer(const Ctx&, Deadline, int) const override {
      ADD_FAILURE() << "peer asked";
      return RouteKind::Unknown;
    }
  } judge;
  auto [round, cancelRound] = Context::withCancel(Context::background());
  EXPECT_FALSE(Fingerprint(round, "192.0.2.23", {22}, "", "", judge).CutShort);
  cancelRound();
  FingerprintResult r = Fingerprint(round, "192.0.2.23", {80, 443}, "", "", judge);
  EXPECT_TRUE(r.CutShort);
  EXPECT_EQ(r.Detail, "Keine HTTP-Antwort");
}

}  // namespace
}  // namespace engine

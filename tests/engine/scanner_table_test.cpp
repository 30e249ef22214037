// Device table: records, status rules, round judgement, events and snapshots.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/engine/scanner_fakes.h"

namespace engine {
namespace {

using P = ScannerTestPeer;

class TableTest : public ::testing::Test {
 protected:
  FakeNet net;
  FakeClock clock;
  std::mutex logMu;
  std::vector<std::string> log;  // "change" and event names, in call order
  std::unique_ptr<Scanner> s;
  Iface lan = makeIface("LAN", ipOf(192, 0, 2, 57), 24, "192.0.2.1");
  Iface plain = makeIface("LAN", ipOf(192, 0, 2, 57), 24, "");

  void SetUp() override {
    // Both callbacks reach back into the scanner: if either ran under the lock, this would
    // deadlock.
    s = NewScanner(
        [this] {
          s->Snapshot();
          std::lock_guard<std::mutex> lk(logMu);
          log.push_back("change");
        },
        net, clock);
    s->SetEventHandler([this](const std::string& ev) {
      s->Snapshot();
      std::lock_guard<std::mutex> lk(logMu);
      log.push_back(ev);
    });
  }
  void answer(int64_t r, uint32_t ip, const Iface& f) {
    P::setRound(*s, r);
    P::upsert(*s, ip, f);
  }
  Device dev(uint32_t ip) {
    for (const Device& d : s->Snapshot().first)
      if (d.IPNum == ip) return d;
    ADD_FAILURE() << "no device " << ip;
    return {};
  }
  std::vector<std::string> takeLog() {
    std::lock_guard<std::mutex> lk(logMu);
    auto out = log;
    log.clear();
    return out;
  }
};

TEST_F(TableTest, FirstAnswerCreatesNewRecordWithOneEventAndOneChange) {
  answer(3, ipOf(192, 0, 2, 23), lan);
  Device d = dev(ipOf(192, 0, 2, 23));
  EXPECT_EQ(d.IP, "192.0.2.23");
  EXPECT_EQ(d.Iface, "LAN");
  EXPECT_EQ(d.Status, "new");
  EXPECT_EQ(d.SeenRound, 3);
  EXPECT_EQ(d.statusRnd, 3);
  EXPECT_FALSE(d.Gateway);
  EXPECT_FALSE(d.Self);
  EXPECT_LE(d.FirstSeen, d.LastSeen);
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"new", "change"}));

  clock.advance(std::chrono::seconds(7));
  answer(4, ipOf(192, 0, 2, 23), lan);
  Device again = dev(ipOf(192, 0, 2, 23));
  EXPECT_EQ(again.Status, "new");
  EXPECT_EQ(again.SeenRound, 4);
  EXPECT_EQ(again.FirstSeen, d.FirstSeen);
  EXPECT_EQ(again.LastSeen, d.LastSeen + 7000);
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"change"}));
}

TEST_F(TableTest, OwnAddressAndGatewayGetTheirTexts) {
  struct Case {
    const char* name;
    Iface ifc;
    uint32_t ip;
    const char* type;
    const char* category;
    const char* status;
    const char* hostname;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"own", lan, ipOf(192, 0, 2, 57), "Dieser PC", "self", "online", "myhost", {"change"}},
      {"gateway", lan, ipOf(192, 0, 2, 1), "Gateway / Router", "router", "new", "", {"new", "change"}},
      {"gateway is own", makeIface("LAN", ipOf(192, 0, 2, 57), 24, "192.0.2.57"), ipOf(192, 0, 2, 57),
       "Gateway / Router", "router", "online", "myhost", {"change"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    answer(1, c.ip, c.ifc);
    Device d = dev(c.ip);
    EXPECT_EQ(d.Type, c.type);
    EXPECT_EQ(d.Category, c.category);
    EXPECT_EQ(d.Status, c.status);
    EXPECT_EQ(d.Hostname, c.hostname);
    EXPECT_EQ(takeLog(), c.log);
  }
}

// One device followed through a series of rounds; the gateway's answer decides whether a
// round is counted. Each step: does the device answer, does the gateway answer, and the
// status, misses and events after the judgement.
TEST_F(TableTest, StatusFollowsAnswersOverCountedRoundsOnly) {
  const uint32_t dv = ipOf(192, 0, 2, 23), gw = ipOf(192, 0, 2, 1), self = ipOf(192, 0, 2, 57);
  struct Step {
    bool device, gateway;
    const char* status;
    int64_t missed;
    std::vector<std::string> events;
  };
  const Step steps[] = {
      {true, true, "new", 0, {"new", "new"}},   // first round: device and gateway appear
      {true, true, "online", 0, {}},           // answered again in a later counted round
      {false, true, "online", 1, {}},          // one counted miss
      {false, false, "online", 1, {}},         // nobody answered: not counted
      {false, false, "online", 1, {}},         // still not counted
      {false, true, "offline", 2, {"offline"}},  // second counted miss
      {false, true, "offline", 2, {}},         // stays offline
      {true, true, "back", 0, {"back"}},        // answers again
      {true, true, "online", 0, {}},
  };
  int64_t r = 1;
  for (const Step& st : steps) {
    SCOPED_TRACE("round " + std::to_string(r));
    P::setRound(*s, r);
    P::upsert(*s, self, lan);
    if (st.gateway) P::upsert(*s, gw, lan);
    if (st.device) P::upsert(*s, dv, lan);
    P::finishRound(*s, r);
    Device d = dev(dv);
    EXPECT_EQ(d.Status, st.status);
    EXPECT_EQ(d.missed, st.missed);
    EXPECT_EQ(dev(self).Status, "online");
    auto events = takeLog();
    events.erase(std::remove(events.begin(), events.end(), "change"), events.end());
    EXPECT_EQ(events, st.events);
    EXPECT_EQ(P::suspect(*s), !st.gateway);
    ++r;
  }
}

TEST_F(TableTest, NewDeviceThatAnswersInAnUncountedRoundStaysNew) {
  // No gateway, ten devices, only two answer in round 2: not counted.
  for (int i = 10; i < 20; ++i) answer(1, ipOf(192, 0, 2, i), plain);
  P::finishRound(*s, 1);
  answer(2, ipOf(192, 0, 2, 10), plain);
  answer(2, ipOf(192, 0, 2, 11), plain);
  P::finishRound(*s, 2);
  EXPECT_TRUE(P::suspect(*s));
  EXPECT_EQ(P::phase(*s), "Netz nicht erreichbar – Runde nicht gewertet");
  for (const Device& d : s->Snapshot().first) {
    EXPECT_EQ(d.Status, "new") << d.IP;
    EXPECT_EQ(d.missed, 0) << d.IP;
  }
}

TEST_F(TableTest, OwnAddressNeverGoesOffline) {
  answer(1, ipOf(192, 0, 2, 57), plain);
  for (int64_t r = 2; r < 6; ++r) P::finishRound(*s, r);
  Device d = dev(ipOf(192, 0, 2, 57));
  EXPECT_EQ(d.Status, "online");
  EXPECT_EQ(d.missed, 0);
  auto events = takeLog();
  EXPECT_EQ(std::count(events.begin(), events.end(), "offline"), 0);
}

// Round judgement: devices entered in round 1, then `answered` of them (and the gateway
// when `gatewayAnswers`) answer in round 2, which is then judged.
TEST_F(TableTest, RoundJudgement) {
  struct Case {
    const char* name;
    bool gateway;
    int devices;
    int answered;
    bool gatewayAnswers;
    bool counted;
  };
  const Case cases[] = {
      {"only own address and silent gateway", true, 0, 0, false, false},
      {"gateway silent, most devices silent", true, 10, 2, false, false},
      {"gateway silent, enough devices answer", true, 10, 3, false, true},
      {"gateway answered, all others silent", true, 10, 0, true, true},
      {"no gateway, 10 known, 2 answered", false, 10, 2, false, false},
      {"no gateway, 10 known, 3 answered", false, 10, 3, false, true},
      {"no gateway, 4 known, none answered", false, 4, 0, false, false},
      {"no gateway, 1 known, none answered", false, 1, 0, false, true},
      {"no gateway, 2 known, one answered", false, 2, 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const Iface& f = c.gateway ? lan : plain;
    answer(1, ipOf(192, 0, 2, 57), f);
    if (c.gateway) answer(1, ipOf(192, 0, 2, 1), f);
    for (int i = 0; i < c.devices; ++i) answer(1, ipOf(192, 0, 2, 100 + i), f);
    P::finishRound(*s, 1);
    answer(2, ipOf(192, 0, 2, 57), f);
    if (c.gatewayAnswers) answer(2, ipOf(192, 0, 2, 1), f);
    for (int i = 0; i < c.answered; ++i) answer(2, ipOf(192, 0, 2, 100 + i), f);
    takeLog();
    P::finishRound(*s, 2);
    EXPECT_EQ(P::suspect(*s), !c.counted);
    for (int i = 0; i < c.devices; ++i) {
      Device d = dev(ipOf(192, 0, 2, 100 + i));
      const bool silent = i >= c.answered;
      EXPECT_EQ(d.missed, c.counted && silent ? 1 : 0) << d.IP;
      EXPECT_EQ(d.Status, c.counted && !silent ? "online" : "new") << d.IP;
    }
    if (!c.counted) {
      EXPECT_EQ(P::phase(*s), "Netz nicht erreichbar – Runde nicht gewertet");
      EXPECT_EQ(takeLog(), (std::vector<std::string>{"change"}));
    }
  }
}

TEST_F(TableTest, SingleKnownDeviceGoesOfflineAtSecondSilentJudgement) {
  answer(1, ipOf(192, 0, 2, 9), plain);
  P::finishRound(*s, 1);
  P::finishRound(*s, 2);
  EXPECT_EQ(dev(ipOf(192, 0, 2, 9)).Status, "new");
  P::finishRound(*s, 3);
  EXPECT_EQ(dev(ipOf(192, 0, 2, 9)).Status, "offline");
}

// Two adapters, each with its gateway: one answering gateway makes the round count,
// whichever of the two it is (the outcome must not depend on the table's order).
TEST_F(TableTest, OneAnsweringGatewayOfSeveralCountsTheRound) {
  const Iface a = makeIface("A", ipOf(192, 0, 2, 57), 24, "192.0.2.1");
  const Iface b = makeIface("B", ipOf(198, 51, 100, 57), 24, "198.51.100.1");
  for (bool lowAnswers : {true, false}) {
    SCOPED_TRACE(lowAnswers ? "lower gateway answers" : "higher gateway answers");
    SetUp();
    answer(1, ipOf(192, 0, 2, 1), a);
    answer(1, ipOf(198, 51, 100, 1), b);
    for (int i = 0; i < 10; ++i) answer(1, ipOf(198, 51, 100, 100 + i), b);
    P::finishRound(*s, 1);
    answer(2, lowAnswers ? ipOf(192, 0, 2, 1) : ipOf(198, 51, 100, 1), lowAnswers ? a : b);
    P::finishRound(*s, 2);
    EXPECT_FALSE(P::suspect(*s));
    EXPECT_EQ(dev(ipOf(198, 51, 100, 100)).missed, 1);
  }
}

TEST_F(TableTest, TenDevicesGoingOfflineRaiseTenEventsThenOneChange) {
  answer(1, ipOf(192, 0, 2, 1), lan);
  for (int i = 0; i < 10; ++i) answer(1, ipOf(192, 0, 2, 100 + i), lan);
  P::finishRound(*s, 1);
  for (int64_t r = 2; r <= 3; ++r) {
    answer(r, ipOf(192, 0, 2, 1), lan);
    takeLog();
    P::finishRound(*s, r);
  }
  std::vector<std::string> want(10, "offline");
  want.push_back("change");
  EXPECT_EQ(takeLog(), want);
}

TEST_F(TableTest, SnapshotIsNumericallyOrderedAndIndependent) {
  const Iface f = makeIface("LAN", ipOf(10, 0, 0, 1), 24, "");
  answer(1, ipOf(10, 0, 0, 10), f);
  answer(1, ipOf(10, 0, 0, 2), f);
  P::update(*s, ipOf(10, 0, 0, 10), [](Device& d) { d.Ports = {80}; });
  auto snap = s->Snapshot().first;
  ASSERT_EQ(snap.size(), 2u);
  EXPECT_EQ(snap[0].IP, "10.0.0.2");
  EXPECT_EQ(snap[1].IP, "10.0.0.10");
  snap[1].Ports.push_back(443);
  EXPECT_EQ(s->Snapshot().first[1].Ports, (std::vector<int64_t>{80}));
}

TEST_F(TableTest, UpdateNotifiesOnlyForKnownAddresses) {
  answer(1, ipOf(192, 0, 2, 5), plain);
  takeLog();
  bool called = false;
  P::update(*s, ipOf(192, 0, 2, 6), [&](Device&) { called = true; });
  EXPECT_FALSE(called);
  EXPECT_TRUE(takeLog().empty());
  P::update(*s, ipOf(192, 0, 2, 5), [](Device&) {});
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"change"}));
}

TEST_F(TableTest, BeforeFirstStartSnapshotIsEmptyAndPhaseIsReady) {
  auto fresh = NewScanner(nullptr, net, clock);
  auto [devices, p] = fresh->Snapshot();
  EXPECT_TRUE(devices.empty());
  EXPECT_FALSE(p.Running);
  EXPECT_EQ(p.Phase, "");
  EXPECT_EQ(p.Total, 0);
  EXPECT_EQ(p.ETA, 0);
  EXPECT_EQ(P::phase(*fresh), "Bereit");
}

}  // namespace
}  // namespace engine

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "engine/banner.h"
#include "platform/linux/ports.h"
#include "tests/probes/probe_lab.h"

using namespace std::chrono_literals;
using engine::Context;
using lab::ip;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kSSH = "SSH-2.0-OpenSSH_9.6\r\n";
const std::string kVNC = "RFB 003.008\n";
const std::string kTelnet =
    "\xFF\xFD\x18\xFF\xFB\x01\xFF\xFA\x18\x01\xFF\xF0\xFF\xFD\x1F\r\nrouter login: ";

std::vector<std::string> tcpPeer(const std::string& addr, std::vector<std::string> listeners) {
  std::vector<std::string> argv{"python3", lab::peersScript(), "tcp", addr};
  argv.insert(argv.end(), listeners.begin(), listeners.end());
  return argv;
}

// Waits for a state the test cannot miss; only guards against a hang.
constexpr auto kHangGuard = 30s;

// Set-up that gives the namespace an on-link network with a host that never answers. Its
// hardware address is fixed, so that no address resolution fails after 3 s and ends the
// connects: they stay pending until the scan gives them up.
const std::vector<std::string> kDeadLink{
    "ip link add zp0 type veth peer name zp1", "ip addr add 198.51.100.1/24 dev zp0",
    "ip link set zp0 up", "ip link set zp1 up",
    "ip neigh replace 198.51.100.2 lladdr 02:00:00:00:00:02 dev zp0 nud permanent"};

// Waits until `n` connects of this namespace to `ip` are in `state`; false after the hang guard.
bool awaitSockets(uint32_t ip, int state, int n) {
  const auto guard = Clock::now() + kHangGuard;
  while (lab::tcpSocketsTo(ip, state) < n) {
    if (Clock::now() >= guard) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

}  // namespace

TEST(PortsLive, OpenPortsAndBanners) {
  SKIP_UNLESS_LIVE();
  const auto err = lab::inNetns({}, [] {
    lab::Peer peer(tcpPeer("127.0.0.2", {"22:greet:" + lab::hex(kSSH), "23:greet:" + lab::hex(kTelnet),
                                         "5900:greet:" + lab::hex(kVNC), "80:greet:" + lab::hex("HELLO\n")}));
    ASSERT_TRUE(peer.waitReady());
    const auto r = plat::scanPorts(Context::background(), ip(127, 0, 0, 2), ip(127, 0, 0, 1), 1500ms);
    EXPECT_EQ(r.ports, (std::vector<int64_t>{22, 23, 80, 5900}));  // 443 is closed
    const std::map<int64_t, std::string> want{{22, "OpenSSH_9.6"}, {23, "router login:"}, {5900, "RFB 003.008"}};
    EXPECT_EQ(r.banners, want);  // nothing read on 80
    EXPECT_EQ(engine::formatBanners(r.banners), "SSH: OpenSSH_9.6 | Telnet: router login: | VNC: RFB 003.008");
  });
  EXPECT_EQ(err, "");
}

TEST(PortsLive, SilentAndClosingPeers) {
  SKIP_UNLESS_LIVE();
  const auto err = lab::inNetns({}, [] {
    // 22 greets 300 bytes without a line feed and closes; 5900 accepts and never sends;
    // 23 sends only negotiation with an unterminated subnegotiation.
    lab::Peer peer(tcpPeer("127.0.0.3", {"22:greetclose:" + lab::hex(std::string(300, 'x')),
                                         "5900:silent", "23:greet:" + lab::hex("\xFF\xFD\x18\xFF\xFA\x18\x01 a")}));
    ASSERT_TRUE(peer.waitReady());
    const auto start = Clock::now();
    const auto r = plat::scanPorts(Context::background(), ip(127, 0, 0, 3), 0, 1500ms);
    const auto took = Clock::now() - start;
    EXPECT_EQ(r.ports, (std::vector<int64_t>{22, 23, 5900}));
    const std::map<int64_t, std::string> want{{22, std::string(80, 'x')}};
    EXPECT_EQ(r.banners, want);
    // The silent reads end by their deadline of 1.5 s. Reads taken one after the other would
    // end after 3 s at the earliest (the closing peer's read takes no time): the bound is that
    // floor. The reads of three silent ports, further below, have that fault farther off.
    EXPECT_GE(took, 1400ms);
    EXPECT_LT(took, 3000ms);
  });
  EXPECT_EQ(err, "");
}

TEST(PortsLive, UnusableSourceIsRetriedUnbound) {
  SKIP_UNLESS_LIVE();
  const auto err = lab::inNetns({}, [] {
    lab::Peer peer(tcpPeer("127.0.0.4", {"22:greet:" + lab::hex(kSSH), "443:silent"}));
    ASSERT_TRUE(peer.waitReady());
    // 192.0.2.99 is no address of this namespace: binding to it fails.
    const auto r = plat::scanPorts(Context::background(), ip(127, 0, 0, 4), ip(192, 0, 2, 99), 1500ms);
    EXPECT_EQ(r.ports, (std::vector<int64_t>{22, 443}));
    EXPECT_EQ(r.banners.count(22), 1u);
  });
  EXPECT_EQ(err, "");
}

TEST(PortsLive, ConnectLimitAndCancellation) {
  SKIP_UNLESS_LIVE();
  const auto err = lab::inNetns(kDeadLink, [] {
    const uint32_t dead = ip(198, 51, 100, 2);
    {  // Connects that never complete end with the connect limit of 1 s, made side by side.
       // One after the other, the five would take 5 s: the bound lies between, toward the fault.
      const auto start = Clock::now();
      const auto r = plat::scanPorts(Context::background(), dead, 0, 1000ms);
      const auto took = Clock::now() - start;
      EXPECT_TRUE(r.ports.empty());
      EXPECT_GE(took, 990ms);
      EXPECT_LT(took, 3000ms);
    }
    {  // Cancelling the round ends pending connects at once: right about 0 s after the cancel,
       // the fault (connects left to their limit) 5 s after it; the bound lies between. The
       // round ends once every connect has sent its SYN.
      auto [ctx, cancel] = Context::withCancel(Context::background());
      lab::CancelWhen stopper(cancel, [&] { return awaitSockets(dead, 2, int(engine::probePorts.size())); });
      const auto r = plat::scanPorts(ctx, dead, ip(198, 51, 100, 1), 5000ms);
      const auto end = Clock::now();
      const auto cancelledAt = stopper.join();
      ASSERT_TRUE(stopper.came()) << "the connects were never pending";
      EXPECT_TRUE(r.ports.empty());
      EXPECT_LT(end - cancelledAt, 2500ms);
    }
    {  // A round already over gets nothing and no wait: right about 0 s, the fault (connects
       // made and left to their limit) 5 s; the bound lies between.
      auto [ctx, cancel] = Context::withCancel(Context::background());
      cancel();
      const auto start = Clock::now();
      EXPECT_TRUE(plat::scanPorts(ctx, dead, 0, 5000ms).ports.empty());
      EXPECT_LT(Clock::now() - start, 2500ms);
    }
  });
  EXPECT_EQ(err, "");
}

TEST(PortsLive, CancellationDoesNotCutBannerReads) {
  SKIP_UNLESS_LIVE();
  const auto err = lab::inNetns({}, [] {
    // Three ports whose reads never complete: 22 and 23 silent, 5900 with half a greeting.
    lab::Peer peer(tcpPeer("127.0.0.5", {"22:silent", "23:silent", "5900:greet:" + lab::hex("RFB 003.0")}));
    ASSERT_TRUE(peer.waitReady());
    auto [ctx, cancel] = Context::withCancel(Context::background());
    // The round ends once the three connections are open, while their reads wait.
    lab::CancelWhen stopper(cancel, [] { return awaitSockets(ip(127, 0, 0, 5), 1, 3); });
    const auto start = Clock::now();
    const auto r = plat::scanPorts(ctx, ip(127, 0, 0, 5), 0, 1500ms);
    const auto took = Clock::now() - start;
    stopper.join();
    ASSERT_TRUE(stopper.came()) << "the connections never opened";
    EXPECT_EQ(r.ports, (std::vector<int64_t>{22, 23, 5900}));
    const std::map<int64_t, std::string> want{{5900, "RFB 003.0"}};
    EXPECT_EQ(r.banners, want);
    // The reads ran to their own deadline of 1.5 s, side by side. One after the other they
    // would take 4.5 s at the earliest: the bound lies between, toward the fault.
    EXPECT_GE(took, 1400ms);
    EXPECT_LT(took, 3500ms);
  });
  EXPECT_EQ(err, "");
}

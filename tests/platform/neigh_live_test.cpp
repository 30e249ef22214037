// Live tests of the Linux layer inside the network lab (root only; skipped otherwise).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/netinfo.h"
#include "platform/linux/neigh.h"
#include "platform/linux/netinfo.h"
#include "platform/linux/privileges.h"
#include "tests/lab/lab.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

class PlatLive : public lab::LabTest {
 protected:
  uint32_t ip(const char* key) { return engine::ip2u(lab().get(key)); }

  // The outcome of one ARP request as text: the MAC, or "error" and the time it took.
  static std::string arpText(uint32_t target, uint32_t source) {
    auto start = Clock::now();
    auto r = plat::arpResolve(target, source);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return (r.ok() ? engine::macText(r.value) : "error") + " " + std::to_string(ms);
  }
  static std::string pingText(uint32_t target, std::chrono::milliseconds limit) {
    auto start = Clock::now();
    bool ok = plat::pingHost(target, 0, limit);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return std::string(ok ? "true" : "false") + " " + std::to_string(ms);
  }
  static std::string modeText() {
    const auto& p = plat::privileges();
    return std::string(p.raw ? "raw" : "-") + "," + (p.pingSocket ? "ping" : "-");
  }
};

// Splits "value ms" as written by arpText and pingText.
std::pair<std::string, long> split(const std::string& s) {
  auto sp = s.rfind(' ');
  return {s.substr(0, sp), std::stol(s.substr(sp + 1))};
}

std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

}  // namespace

TEST_F(PlatLive, ListInterfacesSeesTheLabAdapter) {
  auto r = lab().inScanner([] {
    auto list = plat::listInterfaces();
    if (!list.ok()) return "error " + list.err.text;
    std::ostringstream o;
    for (const auto& f : list.value) {
      o << f.ID << ";" << f.Name << ";" << f.Description << ";" << f.MAC << ";" << f.IP << ";"
        << f.Prefix << ";" << f.Network << ";" << f.Gateway << ";";
      for (const auto& d : f.DNS) o << d << ",";
      o << ";" << f.Hosts << ";" << f.Virtual << f.Default << f.Limited << "\n";
    }
    return o.str();
  });
  ASSERT_TRUE(r.ok()) << r.err.text;
  // Only the lab adapter: the loopback adapter yields no record.
  EXPECT_EQ(r.value,
            "lan0|192.0.2.10;lan0;veth pseudo-interface;02:00:00:00:00:10;192.0.2.10;24;"
            "192.0.2.0/24;192.0.2.1;192.0.2.53,;254;110\n");
}

TEST_F(PlatLive, ListInterfacesAppliesTheAdapterRules) {
  // A second adapter with an alias, a /8 address, a link-local address and its own
  // default route; a third one whose link is down (its peer is down).
  auto r = lab().inScanner([] {
    int rc = std::system(
        "ip link add vt0 type veth peer name vt0p && ip link set vt0 alias 'Testadapter' && "
        "ip addr add 203.0.113.5/8 dev vt0 && ip addr add 169.254.3.4/16 dev vt0 && "
        "ip link set vt0p up && ip link set vt0 up && "
        "ip route add default via 203.0.113.1 dev vt0 metric 500 && "
        "ip link add vt1 type veth peer name vt1p && ip addr add 198.51.100.200/24 dev vt1 && "
        "ip link set vt1 up");
    std::string out;
    if (rc != 0) {
      out = "set-up failed";
    } else if (auto list = plat::listInterfaces(); !list.ok()) {
      out = "error " + list.err.text;
    } else {
      std::ostringstream o;
      for (const auto& f : list.value)
        o << f.ID << ";" << f.Description << ";" << f.Prefix << ";" << f.Network << ";"
          << f.Gateway << ";" << f.Hosts << ";" << f.Virtual << f.Default << f.Limited << "\n";
      out = o.str();
    }
    [[maybe_unused]] int ignored = std::system("ip link del vt0; ip link del vt1");
    return out;
  });
  ASSERT_TRUE(r.ok()) << r.err.text;
  EXPECT_EQ(r.value,
            "vt0|203.0.113.5;Testadapter;8;203.0.0.0/16;203.0.113.1;65534;011\n"
            "lan0|192.0.2.10;veth pseudo-interface;24;192.0.2.0/24;192.0.2.1;254;110\n");
}

TEST_F(PlatLive, OwnArpFindsPeersAndGivesUpOnSilence) {
  const uint32_t src = ip("LAB_SCANNER_IP");
  const uint32_t svc = ip("LAB_SERVICES_IP"), quiet = ip("LAB_QUIET_IP"),
                 silent = ip("LAB_SILENT_IP"), far = ip("LAB_FAR_IP");
  auto r = lab().inScanner([&] {
    std::ostringstream o;
    o << modeText() << "\n"
      << arpText(svc, src) << "\n"
      << arpText(quiet, src) << "\n"
      << arpText(silent, src) << "\n"
      << arpText(far, src) << "\n";
    // Many requests at once share the adapter's socket; each gets its own answer.
    std::vector<std::string> res(24);
    std::vector<std::thread> ts;
    for (size_t i = 0; i < res.size(); ++i)
      ts.emplace_back([&, i] {
        uint32_t t = i % 3 == 0 ? svc : i % 3 == 1 ? quiet : silent;
        res[i] = split(arpText(t, src)).first;
      });
    for (auto& t : ts) t.join();
    for (const auto& s : res) o << s << ",";
    return o.str();
  });
  ASSERT_TRUE(r.ok()) << r.err.text;
  auto l = lines(r.value);
  ASSERT_EQ(l.size(), 6u) << r.value;
  EXPECT_EQ(l[0], "raw,-");
  EXPECT_EQ(split(l[1]).first, lab().get("LAB_SERVICES_MAC"));
  EXPECT_EQ(split(l[2]).first, lab().get("LAB_QUIET_MAC")) << "ICMP is ignored, ARP is not";
  EXPECT_EQ(split(l[3]).first, "error");
  EXPECT_GE(split(l[3]).second, plat::kArpGiveUp.count() - 20);
  EXPECT_LE(split(l[3]).second, plat::kArpGiveUp.count() + 1000) << "gives up at the constant";
  EXPECT_EQ(split(l[4]).first, "error") << "an address behind the router is not asked";
  std::string want;
  for (int i = 0; i < 24; ++i)
    want += (i % 3 == 0 ? lab().get("LAB_SERVICES_MAC")
                        : i % 3 == 1 ? lab().get("LAB_QUIET_MAC") : "error") + ",";
  EXPECT_EQ(l[5], want);
}

// A second address that carries a label of its own ("lan0:1") still asks through its
// adapter, from both addresses alike.
TEST_F(PlatLive, OwnArpFromALabelledAddress) {
  const uint32_t svc = ip("LAB_SERVICES_IP");
  const uint32_t labelled = engine::ip2u("192.0.2.11");
  auto r = lab().inScanner([&] {
    std::string out;
    if (std::system("ip addr add 192.0.2.11/24 dev lan0 label lan0:1") != 0) {
      out = "set-up failed";
    } else {
      out = modeText() + "\n" + split(arpText(svc, labelled)).first + "\n" +
            split(arpText(svc, ip("LAB_SCANNER_IP"))).first + "\n";
    }
    [[maybe_unused]] int ignored = std::system("ip addr del 192.0.2.11/24 dev lan0");
    return out;
  });
  ASSERT_TRUE(r.ok()) << r.err.text;
  const std::string mac = lab().get("LAB_SERVICES_MAC");
  EXPECT_EQ(r.value, "raw,-\n" + mac + "\n" + mac + "\n");
}

TEST_F(PlatLive, RawEchoAnswersOnlyFromTheTarget) {
  const uint32_t svc = ip("LAB_SERVICES_IP"), quiet = ip("LAB_QUIET_IP"),
                 silent = ip("LAB_SILENT_IP"), far = ip("LAB_FAR_IP"),
                 unreach = ip("LAB_UNREACHABLE_IP");
  auto r = lab().inScanner([&] {
    std::ostringstream o;
    o << modeText() << "\n"
      << pingText(svc, 1200ms) << "\n"
      << pingText(far, 1200ms) << "\n"
      << pingText(quiet, 1200ms) << "\n"
      << pingText(silent, 1200ms) << "\n"
      << pingText(unreach, 5000ms) << "\n";
    return o.str();
  });
  ASSERT_TRUE(r.ok()) << r.err.text;
  auto l = lines(r.value);
  ASSERT_EQ(l.size(), 6u) << r.value;
  EXPECT_EQ(l[0], "raw,-") << "root in a fresh namespace: no ping sockets (ping_group_range 1 0)";
  EXPECT_EQ(split(l[1]).first, "true");
  EXPECT_EQ(split(l[2]).first, "true") << "routed through the gateway";
  EXPECT_EQ(split(l[3]).first, "false") << "host ignores ICMP echo";
  EXPECT_EQ(split(l[4]).first, "false");
  EXPECT_GE(split(l[4]).second, 1150);
  EXPECT_LE(split(l[4]).second, 2500);
  EXPECT_EQ(split(l[5]).first, "false") << "the router's unreachable report is no answer";
  EXPECT_LT(split(l[5]).second, 4000) << "the unreachable report ends the wait";
}

TEST_F(PlatLive, UnprivilegedFallbacks) {
  const uint32_t src = ip("LAB_SCANNER_IP");
  const uint32_t svc = ip("LAB_SERVICES_IP"), quiet = ip("LAB_QUIET_IP"),
                 silent = ip("LAB_SILENT_IP"), far = ip("LAB_FAR_IP"),
                 unreach = ip("LAB_UNREACHABLE_IP");
  // No raw sockets and no ping sockets: ARP through the kernel, every echo false.
  lab::RunOptions nobody;
  nobody.unprivileged = true;
  auto r = lab().inScanner(
      [&] {
        std::ostringstream o;
        o << ::getuid() << "\n"
          << modeText() << "\n"
          << arpText(svc, src) << "\n"
          << arpText(silent, src) << "\n"
          << pingText(svc, 300ms) << "\n";
        return o.str();
      },
      nobody);
  ASSERT_TRUE(r.ok()) << r.err.text;
  auto l = lines(r.value);
  ASSERT_EQ(l.size(), 5u) << r.value;
  EXPECT_EQ(l[0], "65534");
  EXPECT_EQ(l[1], "-,-");
  EXPECT_EQ(split(l[2]).first, lab().get("LAB_SERVICES_MAC"));
  EXPECT_EQ(split(l[3]).first, "error");
  EXPECT_LE(split(l[3]).second, plat::kKernelArpGiveUp.count() + 500);
  EXPECT_EQ(split(l[4]).first, "false");

  // With ping sockets allowed for every group: echo through them.
  nobody.pingGroupRange = "0 2147483647";
  r = lab().inScanner(
      [&] {
        std::ostringstream o;
        o << modeText() << "\n"
          << pingText(svc, 1200ms) << "\n"
          << pingText(far, 1200ms) << "\n"
          << pingText(quiet, 1200ms) << "\n"
          << pingText(silent, 1200ms) << "\n"
          << pingText(unreach, 5000ms) << "\n";
        return o.str();
      },
      nobody);
  ASSERT_TRUE(r.ok()) << r.err.text;
  l = lines(r.value);
  ASSERT_EQ(l.size(), 6u) << r.value;
  EXPECT_EQ(l[0], "-,ping");
  EXPECT_EQ(split(l[1]).first, "true");
  EXPECT_EQ(split(l[2]).first, "true");
  EXPECT_EQ(split(l[3]).first, "false");
  EXPECT_EQ(split(l[4]).first, "false");
  EXPECT_GE(split(l[4]).second, 1150);
  EXPECT_LE(split(l[4]).second, 2500);
  EXPECT_EQ(split(l[5]).first, "false");
  EXPECT_LT(split(l[5]).second, 4000) << "the unreachable report ends the wait";
}

TEST_F(PlatLive, NeighbourTableKeepsUsableRows) {
  const uint32_t src = ip("LAB_SCANNER_IP");
  const uint32_t svc = ip("LAB_SERVICES_IP"), silent = ip("LAB_SILENT_IP");
  auto r = lab().inScanner([&] {
    // From an empty table: a resolved peer (through the kernel), a failed address, a static
    // unicast row, a static group-address row and a static all-zero row.
    int rc = std::system(
        "ip neigh flush dev lan0 && "
        "ip neigh replace 192.0.2.77 lladdr 02:aa:bb:cc:dd:ee nud permanent dev lan0 && "
        "ip neigh replace 192.0.2.78 lladdr 01:00:5e:00:00:01 nud permanent dev lan0 && "
        "ip neigh replace 192.0.2.79 lladdr 00:00:00:00:00:00 nud permanent dev lan0");
    if (rc != 0) return std::string("ip neigh failed");
    // Kernel resolution regardless of privileges: send as nobody would.
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    for (uint32_t t : {svc, silent}) {
      to.sin_addr.s_addr = htonl(t);
      ::sendto(fd, "", 0, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    ::close(fd);
    (void)src;
    std::this_thread::sleep_for(500ms);
    std::ostringstream o;
    for (const auto& e : plat::arpTable())
      o << engine::ipText(engine::ip2u(e.IP)) << "=" << engine::macText(e.MAC) << ",";
    return o.str();
  });
  ASSERT_TRUE(r.ok()) << r.err.text;
  EXPECT_EQ(r.value, "192.0.2.20=" + lab().get("LAB_SERVICES_MAC") + ",192.0.2.77=02:aa:bb:cc:dd:ee,");
}

namespace {
class PlatLiveScale : public PlatLive {
 protected:
  static void SetUpTestSuite() { startLab(6); }
};
}  // namespace

TEST_F(PlatLiveScale, ExtraRespondersAnswerArpAndEcho) {
  ASSERT_EQ(lab().get("LAB_EXTRA_COUNT"), "6");
  const uint32_t src = ip("LAB_SCANNER_IP"), first = ip("LAB_EXTRA_FIRST");
  auto r = lab().inScanner([&] {
    std::ostringstream o;
    for (uint32_t i = 0; i < 6; ++i)
      o << split(arpText(first + i, src)).first << " " << split(pingText(first + i, 1200ms)).first
        << "\n";
    return o.str();
  });
  ASSERT_TRUE(r.ok()) << r.err.text;
  std::string want;
  for (int i = 0; i < 6; ++i) {
    char mac[32];
    std::snprintf(mac, sizeof mac, "02:00:00:00:01:%02x true\n", i);
    want += mac;
  }
  EXPECT_EQ(r.value, want) << "each responder answers with its own hardware address";
}

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/linux/names.h"
#include "tests/probes/probe_lab.h"

using namespace std::chrono_literals;
using namespace std::string_literals;
using engine::Context;
using lab::ip;
using Clock = std::chrono::steady_clock;

namespace {

// Waits for a state the test cannot miss; only guards against a hang.
constexpr auto kHangGuard = 30s;

// Points the resolver at a test server for the lifetime of the guard.
struct ResolverOverride {
  explicit ResolverOverride(const std::string& csv) { plat::detail::setResolverServersForTest(csv); }
  ~ResolverOverride() { plat::detail::setResolverServersForTest(""); }
};

// A node-status answer: 56 header bytes, the count and the 18-byte entries.
std::string nodeStatus(const std::vector<std::tuple<std::string, uint8_t, uint16_t>>& entries) {
  std::string a(56, '\0');
  a[2] = '\x84';
  a.push_back(char(entries.size()));
  for (const auto& [name, suffix, flags] : entries) {
    std::string n = name;
    n.resize(15, ' ');
    a += n;
    a.push_back(char(suffix));
    a.push_back(char(flags >> 8));
    a.push_back(char(flags & 0xFF));
  }
  return a + std::string(46, '\0');
}

std::vector<std::string> nbnsPeer(const std::string& addr, const std::string& answerHex) {
  return {"python3", lab::peersScript(), "nbns", addr, "137", answerHex};
}

const std::string kDesktopAnswer =
    nodeStatus({{"WORKGROUP", 0x00, 0x8400}, {"DESKTOP-1", 0x20, 0x0400}, {"DESKTOP-1", 0x00, 0x0400}});

// A DNS server that receives queries and never answers.
struct SilentUdp {
  int fd = -1;
  SilentUdp(uint32_t addr, uint16_t port) {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(addr);
    sa.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ~SilentUdp() {
    if (fd >= 0) ::close(fd);
  }
};

std::vector<std::string> dnsmasq(const std::vector<std::string>& ptrRecords) {
  std::vector<std::string> argv{"dnsmasq", "--keep-in-foreground", "--no-resolv", "--no-hosts",
                                "--conf-file=/dev/null", "--listen-address=127.0.0.53",
                                "--bind-interfaces", "--port=5353", "--pid-file=",
                                "--log-facility=/dev/null", "--user=root"};
  for (const auto& r : ptrRecords) argv.push_back("--ptr-record=" + r);
  return argv;
}

// lookupName until the freshly started server answers (it gives no ready signal).
std::string lookupOnceUp(uint32_t addr) {
  const auto deadline = Clock::now() + 20s;
  std::string name;
  while (name.empty() && Clock::now() < deadline) {
    name = plat::lookupName(Context::background(), addr, 0);
    if (name.empty()) std::this_thread::sleep_for(50ms);
  }
  return name;
}

}  // namespace

TEST(NamesLive, ReverseDnsThenNetbios) {
  SKIP_UNLESS_LIVE();
  if (access("/usr/sbin/dnsmasq", X_OK) != 0) GTEST_SKIP() << "dnsmasq is missing";
  const auto err = lab::inNetns({"ip addr add 192.0.2.5/32 dev lo"}, [] {
    ResolverOverride over("127.0.0.53:5353");
    lab::Peer dns(dnsmasq({"57.2.0.192.in-addr.arpa,printer.home.arpa",
                           "58.2.0.192.in-addr.arpa,first.lan", "58.2.0.192.in-addr.arpa,second.lan",
                           "5.2.0.192.in-addr.arpa,5.2.0.192.in-addr.arpa"}));
    lab::Peer nbns(nbnsPeer("192.0.2.5", lab::hex(kDesktopAnswer)));
    ASSERT_TRUE(dns.started());
    ASSERT_TRUE(nbns.waitReady());
    // A PTR name wins (its trailing dot removed); no NetBIOS query needed.
    EXPECT_EQ(lookupOnceUp(ip(192, 0, 2, 57)), "printer.home.arpa");
    // With several PTR names the first one in the answer is taken (dnsmasq lists the
    // record configured last first).
    EXPECT_EQ(plat::lookupName(Context::background(), ip(192, 0, 2, 58), 0), "second.lan");
    // A PTR that only repeats the reverse name is unusable: the NetBIOS name is taken.
    EXPECT_EQ(plat::lookupName(Context::background(), ip(192, 0, 2, 5), ip(192, 0, 2, 5)), "DESKTOP-1");
    EXPECT_EQ(nbns.readLine(kHangGuard), "query 50");
  });
  EXPECT_EQ(err, "");
}

TEST(NamesLive, SilentResolverIsCutAfterTwoSeconds) {
  SKIP_UNLESS_LIVE();
  const auto err = lab::inNetns({}, [] {
    SilentUdp silent(ip(127, 0, 0, 53), 5353);
    ASSERT_GE(silent.fd, 0);
    ResolverOverride over("127.0.0.53:5353");
    const auto start = Clock::now();
    // 192.0.2.77 has no route here, so the NetBIOS step fails at once.
    EXPECT_EQ(plat::lookupName(Context::background(), ip(192, 0, 2, 77), 0), "");
    const auto took = Clock::now() - start;
    // Cut at the limit of 2 s. Left to the resolver's own timers the lookup would end 5 s after
    // the start at the earliest (its first try; 75 s with every retry): the bound lies between,
    // toward the fault.
    EXPECT_GE(took, 1900ms);
    EXPECT_LT(took, 4000ms);
  });
  EXPECT_EQ(err, "");
}

TEST(NamesLive, CancelledRoundSendsNoNetbiosQuery) {
  SKIP_UNLESS_LIVE();
  const auto err = lab::inNetns({"ip addr add 192.0.2.9/32 dev lo"}, [] {
    SilentUdp silent(ip(127, 0, 0, 53), 5353);
    ASSERT_GE(silent.fd, 0);
    ResolverOverride over("127.0.0.53:5353");
    lab::Peer nbns(nbnsPeer("192.0.2.9", lab::hex(kDesktopAnswer)));
    ASSERT_TRUE(nbns.waitReady());
    auto [ctx, cancel] = Context::withCancel(Context::background());
    // The round ends once the reverse query has reached the silent server: the lookup then
    // waits for its answer.
    lab::CancelWhen stopper(cancel, [fd = silent.fd] {
      pollfd p{fd, POLLIN, 0};
      return ::poll(&p, 1, int(std::chrono::milliseconds(kHangGuard).count())) == 1;
    });
    bool cutShort = false;
    EXPECT_EQ(plat::lookupName(ctx, ip(192, 0, 2, 9), 0, &cutShort), "");
    const auto end = Clock::now();
    const auto cancelledAt = stopper.join();
    ASSERT_TRUE(stopper.came()) << "the reverse query never reached the server";
    // The lookup ends at once, in about a millisecond. Left to its own timers it would end at
    // the resolver's next wake-up, a second after the query, or at the 2 s limit: the bound lies
    // between, far from the right time.
    EXPECT_LT(end - cancelledAt, 500ms);
    EXPECT_TRUE(cutShort);
    // The same responder does answer a direct query. It prints a line for each query before it
    // answers, and takes them in the order they came: once the direct query is answered, a
    // query of the cancelled lookup would have its line in the pipe ahead of this one's.
    EXPECT_EQ(plat::netbiosName(ip(192, 0, 2, 9), 0), "DESKTOP-1");
    EXPECT_EQ(nbns.readLine(kHangGuard), "query 50");
    EXPECT_EQ(nbns.readLine(1ms), "") << "the cancelled lookup sent a NetBIOS query";
  });
  EXPECT_EQ(err, "");
}

// A round that ends while the NetBIOS query waits for its answer does not cut the lookup
// short: the query runs to its own deadline, and its "no name" stands.
TEST(NamesLive, RoundEndingDuringTheNetbiosQueryLeavesTheLookupWhole) {
  SKIP_UNLESS_LIVE();
  const auto err = lab::inNetns({"ip addr add 192.0.2.9/32 dev lo"}, [] {
    ResolverOverride over("127.0.0.53:5353");  // nobody listens: the DNS step fails at once
    lab::Peer mute(nbnsPeer("192.0.2.9", "-"));
    ASSERT_TRUE(mute.waitReady());
    auto [ctx, cancel] = Context::withCancel(Context::background());
    // The round ends once the query has reached the responder, which prints a line for it.
    lab::CancelWhen stopper(cancel, [&mute] { return mute.readLine(kHangGuard) == "query 50"; });
    bool cutShort = true;
    const auto start = Clock::now();
    EXPECT_EQ(plat::lookupName(ctx, ip(192, 0, 2, 9), 0, &cutShort), "");
    // The NetBIOS deadline of 1.2 s, not the cancellation a few milliseconds after the start.
    EXPECT_GE(Clock::now() - start, 1150ms);
    stopper.join();
    EXPECT_TRUE(stopper.came()) << "the NetBIOS query never reached the responder";
    EXPECT_FALSE(cutShort);
  });
  EXPECT_EQ(err, "");
}

TEST(NamesLive, NetbiosAnswers) {
  SKIP_UNLESS_LIVE();
  const auto err = lab::inNetns({}, [] {
    // A hostile name: escape sequence, CR LF and NUL bytes, a code page 850 letter.
    const std::string hostile = nodeStatus({{"B\x81RO\x1B[2J\r\n\0X"s, 0x00, 0x0400}});
    lab::Peer good(nbnsPeer("127.0.0.2", lab::hex(kDesktopAnswer)));
    lab::Peer bad(nbnsPeer("127.0.0.3", lab::hex(hostile)));
    lab::Peer mute(nbnsPeer("127.0.0.4", "-"));
    ASSERT_TRUE(good.waitReady());
    ASSERT_TRUE(bad.waitReady());
    ASSERT_TRUE(mute.waitReady());

    EXPECT_EQ(plat::netbiosName(ip(127, 0, 0, 2), ip(127, 0, 0, 1)), "DESKTOP-1");
    // A source address that cannot be bound: the query goes out unbound and is answered.
    EXPECT_EQ(plat::netbiosName(ip(127, 0, 0, 2), ip(192, 0, 2, 99)), "DESKTOP-1");
    EXPECT_EQ(plat::netbiosName(ip(127, 0, 0, 3), 0), "B\xC3\xBCRO[2JX");

    auto start = Clock::now();
    EXPECT_EQ(plat::netbiosName(ip(127, 0, 0, 4), 0), "");  // never answers
    auto took = Clock::now() - start;
    // The query is given up at its deadline of 1.2 s. A second try would end 2.4 s after the
    // start at the earliest; the bound lies between, toward the fault.
    EXPECT_GE(took, 1150ms);
    EXPECT_LT(took, 2200ms);
    EXPECT_EQ(mute.readLine(kHangGuard), "query 50");

    start = Clock::now();
    EXPECT_EQ(plat::netbiosName(ip(127, 0, 0, 5), 0), "");  // nobody listens: refused at once
    // Refused in about a millisecond; a refusal left unread waits for the deadline of 1.2 s.
    EXPECT_LT(Clock::now() - start, 1000ms);
  });
  EXPECT_EQ(err, "");
}

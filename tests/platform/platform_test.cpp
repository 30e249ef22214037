#include <linux/capability.h>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <linux/neighbour.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/netinfo.h"
#include "platform/linux/neigh.h"
#include "platform/linux/netinfo.h"
#include "base/netlink.h"
#include "platform/linux/privileges.h"

using engine::NeighKind;

TEST(PlatNetInfo, ResolvConfServers) {
  const char* text =
      "# generated\n"
      "search lab.test\n"
      "nameserver 192.0.2.53\n"
      "nameserver   2001:db8::1\n"
      "nameserver ::ffff:198.51.100.7\n"
      "  nameserver 0.0.0.0  # kept, as the system reports it\n"
      "nameservers 10.0.0.1\n"
      "nameserver\n"
      "nameserver 300.1.1.1\n"
      "options edns0\n";
  EXPECT_EQ(plat::parseResolvConf(text),
            (std::vector<std::string>{"192.0.2.53", "198.51.100.7", "0.0.0.0"}));
  EXPECT_TRUE(plat::parseResolvConf("").empty());
}

TEST(PlatNetInfo, ResolvedStubIsReplacedByUpstream) {
  std::vector<std::string> upstream = {"192.0.2.1", "198.51.100.53"};
  struct Case {
    std::vector<std::string> system, want;
  } cases[] = {
      {{"127.0.0.53"}, upstream},
      {{"127.0.0.53", "127.0.0.53"}, upstream},
      {{"127.0.0.53", "192.0.2.9"}, {"127.0.0.53", "192.0.2.9"}},
      {{"192.0.2.9"}, {"192.0.2.9"}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::chooseDns(c.system, upstream), c.want);
}

TEST(PlatNetInfo, DescriptionAndVirtualMarking) {
  struct Case {
    const char* name;
    const char* alias;
    const char* kind;
    const char* driver;
    const char* want;
    bool isVirtual;
  } cases[] = {
      {"eth0", "", "", "e1000e", "e1000e", false},
      {"wlan0", "", "", "iwlwifi", "iwlwifi", false},
      {"eth0", "Uplink Büro", "", "e1000e", "Uplink Büro", false},
      {"veth1a2b", "", "veth", "veth", "veth pseudo-interface", true},
      {"br0", "", "bridge", "", "bridge pseudo-interface", true},
      {"tun0", "", "tun", "tun", "tun pseudo-interface", true},
      {"wg0", "", "wireguard", "", "wireguard pseudo-interface", true},
      {"eth0.7", "", "vlan", "802.1Q VLAN Support", "802.1Q VLAN Support", false},
      {"bond0", "", "bond", "", "bond", false},
      {"eth9", "", "", "", "", false},
      // Host-side adapters of hypervisors and container engines, described as other systems
      // describe them; by driver, or by name when the driver does not tell itself.
      {"vboxnet0", "", "", "vboxnetadp", "VirtualBox Host-Only Ethernet Adapter", true},
      {"vboxnet1", "", "", "", "VirtualBox Host-Only Ethernet Adapter", true},
      {"hostonly", "", "", "vboxnetadp", "VirtualBox Host-Only Ethernet Adapter", true},
      {"vmnet1", "", "", "", "VMware Virtual Ethernet Adapter", true},
      {"vmnet8", "", "", "vmnet", "VMware Virtual Ethernet Adapter", true},
      {"virbr0", "", "bridge", "", "libvirt bridge pseudo-interface", true},
      {"docker0", "", "bridge", "", "Docker bridge pseudo-interface", true},
      {"br-3f2a9c1d7e4b", "", "bridge", "", "Docker bridge pseudo-interface", true},
      {"br-lan", "", "bridge", "", "bridge pseudo-interface", true},
      {"vboxnet0", "Labor", "", "vboxnetadp", "VirtualBox Host-Only Ethernet Adapter", true},
      // A look-alike name of an ordinary adapter stays as it is.
      {"vmnetlab", "", "", "e1000e", "e1000e", false},
  };
  for (const auto& c : cases) {
    auto d = plat::describeAdapter(c.name, c.alias, c.kind, c.driver);
    EXPECT_EQ(d, c.want) << c.name;
    EXPECT_EQ(engine::isVirtual(c.name, d), c.isVirtual) << c.name << " / " << d;
  }
}

TEST(PlatNetInfo, UpState) {
  struct Case {
    uint8_t oper;
    uint32_t flags;
    bool up;
  } cases[] = {
      {IF_OPER_UP, IFF_UP | IFF_RUNNING, true},
      {IF_OPER_DOWN, IFF_UP, false},
      {IF_OPER_LOWERLAYERDOWN, IFF_UP, false},
      {IF_OPER_DORMANT, IFF_UP | IFF_RUNNING, false},
      {IF_OPER_UNKNOWN, IFF_UP | IFF_RUNNING, true},  // tun, dummy
      {IF_OPER_UNKNOWN, IFF_UP, false},
      {IF_OPER_UNKNOWN, 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::adapterUp(c.oper, c.flags), c.up) << int(c.oper);
}

namespace {

// One rtnetlink message (header, family header, attributes) at the start of a buffer, with
// `after` bytes behind it that belong to no message.
template <class Family>
std::vector<char> message(uint16_t type, const Family& family, const std::vector<char>& attrs,
                          const std::vector<char>& after = {}) {
  const size_t len = NLMSG_SPACE(sizeof(Family)) + attrs.size();
  std::vector<char> buf(len + after.size(), 0);
  nlmsghdr h{};
  h.nlmsg_len = static_cast<uint32_t>(len);
  h.nlmsg_type = type;
  h.nlmsg_seq = 1;
  std::memcpy(buf.data(), &h, sizeof h);
  std::memcpy(buf.data() + NLMSG_HDRLEN, &family, sizeof family);
  if (!attrs.empty()) std::memcpy(buf.data() + NLMSG_SPACE(sizeof(Family)), attrs.data(), attrs.size());
  if (!after.empty()) std::memcpy(buf.data() + len, after.data(), after.size());
  return buf;
}

std::vector<char> attr(uint16_t type, const void* data, size_t len) {
  std::vector<char> out;
  base::nl::addAttr(out, type, data, len);
  return out;
}

std::vector<char> attr(uint16_t type, std::string_view text) { return attr(type, text.data(), text.size() + 1); }

std::vector<char> operator+(const std::vector<char>& a, const std::vector<char>& b) {
  std::vector<char> out(a.size() + b.size());
  if (!a.empty()) std::memcpy(out.data(), a.data(), a.size());
  if (!b.empty()) std::memcpy(out.data() + a.size(), b.data(), b.size());
  return out;
}

const nlmsghdr* head(const std::vector<char>& buf) { return reinterpret_cast<const nlmsghdr*>(buf.data()); }

}  // namespace

// The rows of the link, address and route dumps, each read from its own message alone.
TEST(PlatNetInfo, DumpRows) {
  ifinfomsg ifi{};
  ifi.ifi_index = 3;
  ifi.ifi_flags = IFF_UP | IFF_RUNNING;
  ifi.ifi_type = ARPHRD_ETHER;
  const uint8_t up = IF_OPER_UP;
  const uint8_t mac[] = {0x02, 0x00, 0x5e, 0x10, 0x00, 0x01};
  const auto kind = attr(IFLA_INFO_KIND, "veth");
  const auto link = message(RTM_NEWLINK, ifi,
                            attr(IFLA_IFNAME, "lab0") + attr(IFLA_IFALIAS, "Lab adapter") +
                                attr(IFLA_OPERSTATE, &up, 1) + attr(IFLA_ADDRESS, mac, sizeof mac) +
                                attr(IFLA_LINKINFO, kind.data(), kind.size()));
  auto l = plat::linkRow(head(link));
  ASSERT_TRUE(l);
  EXPECT_EQ(l->index, 3u);
  EXPECT_EQ(l->name, "lab0");
  EXPECT_EQ(l->alias, "Lab adapter");
  EXPECT_EQ(l->kind, "veth");
  EXPECT_EQ(l->mac, "02:00:5e:10:00:01");
  EXPECT_EQ(l->operState, IF_OPER_UP);

  // An operational state without its byte, as the message's last attribute: the byte behind
  // the message is not the adapter's state.
  const auto cut = message(RTM_NEWLINK, ifi, attr(IFLA_IFNAME, "lab0") + attr(IFLA_OPERSTATE, &up, 0),
                           {static_cast<char>(IF_OPER_UP), 0, 0, 0});
  l = plat::linkRow(head(cut));
  ASSERT_TRUE(l);
  EXPECT_EQ(l->operState, IF_OPER_UNKNOWN);
  EXPECT_FALSE(plat::adapterUp(l->operState, IFF_UP));

  ifaddrmsg ifa{};
  ifa.ifa_family = AF_INET;
  ifa.ifa_prefixlen = 24;
  ifa.ifa_index = 3;
  const uint8_t own[] = {192, 0, 2, 10}, peer[] = {192, 0, 2, 1};
  struct AddrCase {
    std::vector<char> attrs;
    std::optional<uint32_t> ip;
  } addrs[] = {
      {attr(IFA_ADDRESS, own, 4), 0xC000020A},
      {attr(IFA_ADDRESS, peer, 4) + attr(IFA_LOCAL, own, 4), 0xC000020A},  // point-to-point
      {attr(IFA_ADDRESS, own, 3), std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : addrs) {
    const auto m = message(RTM_NEWADDR, ifa, c.attrs);
    auto a = plat::addrRow(head(m));
    ASSERT_EQ(a.has_value(), c.ip.has_value());
    if (a) {
      EXPECT_EQ(a->ip, *c.ip);
      EXPECT_EQ(a->prefix, 24);
    }
  }

  rtmsg rt{};
  rt.rtm_family = AF_INET;
  rt.rtm_table = RT_TABLE_MAIN;
  rt.rtm_type = RTN_UNICAST;
  const uint8_t gw1[] = {192, 0, 2, 1}, gw2[] = {198, 51, 100, 1};
  const uint32_t oif = 3, metric = 5;
  std::vector<char> hops;
  for (auto [index, gw] : {std::pair{3, gw1}, std::pair{4, gw2}}) {
    rtnexthop nh{};
    nh.rtnh_ifindex = index;
    const auto g = attr(RTA_GATEWAY, gw, 4);
    nh.rtnh_len = static_cast<unsigned short>(sizeof nh + g.size());
    std::vector<char> hop(sizeof nh);
    std::memcpy(hop.data(), &nh, sizeof nh);
    hops = hops + hop + g;
  }
  rtmsg other = rt;
  other.rtm_dst_len = 24;
  std::vector<plat::RouteRow> routes;
  plat::defaultRoutes(head(message(RTM_NEWROUTE, rt, attr(RTA_OIF, &oif, 4) + attr(RTA_GATEWAY, gw1, 4))), routes);
  plat::defaultRoutes(head(message(RTM_NEWROUTE, rt, attr(RTA_PRIORITY, &metric, 4) +
                                                         attr(RTA_MULTIPATH, hops.data(), hops.size()))),
                      routes);
  plat::defaultRoutes(head(message(RTM_NEWROUTE, other, attr(RTA_OIF, &oif, 4))), routes);  // not a default
  ASSERT_EQ(routes.size(), 3u);
  EXPECT_EQ(routes[0].oif, 3u);
  EXPECT_EQ(routes[0].gw, 0xC0000201u);
  EXPECT_EQ(routes[1].oif, 3u);
  EXPECT_EQ(routes[1].metric, 5u);
  EXPECT_EQ(routes[2].oif, 4u);
  EXPECT_EQ(routes[2].gw, 0xC6336401u);
}

TEST(PlatNetInfo, HostNameIsShort) {
  char buf[256] = {};
  ASSERT_EQ(::gethostname(buf, sizeof buf - 1), 0);
  std::string full(buf);
  EXPECT_EQ(plat::hostName(), full.substr(0, full.find('.')));
}

TEST(PlatNeigh, NudStates) {
  struct Case {
    uint16_t state;
    NeighKind kind;
  } cases[] = {
      {NUD_PERMANENT, NeighKind::Static},  {NUD_NOARP, NeighKind::Static},
      {NUD_REACHABLE, NeighKind::Dynamic}, {NUD_STALE, NeighKind::Dynamic},
      {NUD_DELAY, NeighKind::Dynamic},     {NUD_PROBE, NeighKind::Dynamic},
      {NUD_INCOMPLETE, NeighKind::Invalid}, {NUD_FAILED, NeighKind::Invalid},
      {NUD_NONE, NeighKind::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::nudKind(c.state), c.kind) << c.state;
}

TEST(PlatNeigh, ProcArpRows) {
  const char* text =
      "IP address       HW type     Flags       HW address            Mask     Device\n"
      "192.0.2.1        0x1         0x2         98:9b:cb:00:00:01     *        lan0\n"
      "192.0.2.5        0x1         0x0         00:00:00:00:00:00     *        lan0\n"
      "192.0.2.7        0x1         0x6         02:aa:bb:cc:dd:ee     *        lan0\n"
      "192.0.2.8        0x1         0x4         01:00:5e:00:00:01     *        lan0\n"
      "192.0.2.9        0x1         0x2         ff:ff:ff:ff:ff:ff     *        lan0\n"
      "192.0.2.10       0x1         0x2         00:11:22:33:44        *        lan0\n"
      "192.0.2.11       0x1         0x2         zz:11:22:33:44:55     *        lan0\n"
      "garbage\n";
  auto rows = plat::parseProcArp(text);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(engine::ipText(engine::ip2u(rows[0].IP)), "192.0.2.1");
  EXPECT_EQ(engine::macText(rows[0].MAC), "98:9b:cb:00:00:01");
  EXPECT_EQ(engine::ipText(engine::ip2u(rows[1].IP)), "192.0.2.7");
  EXPECT_EQ(engine::macText(rows[1].MAC), "02:aa:bb:cc:dd:ee");
}

TEST(PlatPrivileges, FileLimitRaisedToHard) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  long now = plat::raiseFileLimit();
  rlimit after{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
  EXPECT_EQ(after.rlim_cur, before.rlim_max);
  if (after.rlim_cur != RLIM_INFINITY) {
    EXPECT_EQ(now, static_cast<long>(after.rlim_cur));
  }
}

TEST(PlatNeigh, InvalidArgumentsGiveNoAnswer) {
  // No traffic: a zero address or an address no adapter owns is refused before sending.
  EXPECT_FALSE(plat::arpResolve(0, 0xC0000201).ok());
  EXPECT_FALSE(plat::arpResolve(0xC0000214, 0).ok());
  EXPECT_FALSE(plat::arpResolve(0xC0000214, 0xC00002FE).ok());  // 192.0.2.254 is not ours
  EXPECT_FALSE(plat::pingHost(0, 0, std::chrono::milliseconds(100)));
  EXPECT_FALSE(plat::pingHost(0xC0000214, 0, std::chrono::milliseconds(0)));
}

// With raw sockets allowed but no thread to spare, an echo request gets no answer; the
// process goes on. A child process keeps only CAP_NET_RAW under an unprivileged user whose
// thread limit is 0, and pings the loopback address.
TEST(PlatNeigh, RefusedDispatcherThreadIsNoAnswer) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to set up the restricted child";
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::prctl(PR_SET_KEEPCAPS, 1) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0)
      ::_exit(10);
    __user_cap_header_struct hdr{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    data[0].effective = data[0].permitted = 1u << CAP_NET_RAW;
    if (::syscall(SYS_capset, &hdr, data) != 0) ::_exit(11);
    rlimit none{0, 0};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) ::_exit(12);
    if (!plat::privileges().raw || plat::privileges().pingSocket) ::_exit(13);
    bool answered = plat::pingHost(0x7F000001, 0, std::chrono::milliseconds(300));
    ::_exit(answered ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == 13) GTEST_SKIP() << "ping sockets allowed here: no raw echo";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

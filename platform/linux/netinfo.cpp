#include "platform/linux/netinfo.h"

#include <arpa/inet.h>
#include <linux/ethtool.h>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/netinfo.h"
#include "base/netlink.h"

namespace plat {

namespace nl = base::nl;

namespace {

constexpr const char* kResolvConf = "/etc/resolv.conf";
constexpr const char* kResolvedUpstream = "/run/systemd/resolve/resolv.conf";
constexpr const char* kResolvedStub = "127.0.0.53";

std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Driver name through the ethtool ioctl (works without privileges), else the sysfs link.
std::string driverOf(const std::string& ifname) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    ethtool_drvinfo info{};
    info.cmd = ETHTOOL_GDRVINFO;
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, ifname.c_str(), IFNAMSIZ - 1);
    ifr.ifr_data = reinterpret_cast<char*>(&info);
    int r = ::ioctl(fd, SIOCETHTOOL, &ifr);
    ::close(fd);
    if (r == 0) return std::string(info.driver, strnlen(info.driver, sizeof info.driver));
  }
  if (ifname.find('/') != std::string::npos || ifname == "." || ifname == "..") return "";
  char buf[256];
  std::string link = "/sys/class/net/" + ifname + "/device/driver";
  ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return "";
  std::string target(buf, static_cast<size_t>(n));
  auto slash = target.rfind('/');
  return slash == std::string::npos ? target : target.substr(slash + 1);
}

base::Error readLinks(std::map<uint32_t, LinkRow>& links, std::vector<uint32_t>& order) {
  ifinfomsg req{};
  req.ifi_family = AF_UNSPEC;
  return nl::dump(RTM_GETLINK, &req, sizeof req, [&](const nlmsghdr* m) {
    auto l = linkRow(m);
    if (!l) return;
    if (!links.count(l->index)) order.push_back(l->index);
    links[l->index] = std::move(*l);
  });
}

base::Error readAddrs(std::vector<AddrRow>& out) {
  ifaddrmsg req{};
  req.ifa_family = AF_INET;
  return nl::dump(RTM_GETADDR, &req, sizeof req, [&](const nlmsghdr* m) {
    if (auto a = addrRow(m)) out.push_back(*a);
  });
}

base::Error readDefaultRoutes(std::vector<RouteRow>& out) {
  rtmsg req{};
  req.rtm_family = AF_INET;
  return nl::dump(RTM_GETROUTE, &req, sizeof req, [&](const nlmsghdr* m) { defaultRoutes(m, out); });
}

bool softwareKind(std::string_view kind) {
  return !kind.empty() && kind != "vlan" && kind != "bond" && kind != "team";
}

// "prefix" followed by one or more characters of `chars` and nothing else.
bool nameOf(std::string_view name, std::string_view prefix, std::string_view chars) {
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
  return name.substr(prefix.size()).find_first_not_of(chars) == std::string_view::npos;
}

// The host-side adapters that hypervisors and container engines create, described the way
// other systems describe them, so that they are recognised as virtual; "" for any other.
// VirtualBox host-only adapters (vboxnetN, driver vboxnetadp) and VMware's (vmnetN) have no link
// kind and may not report a driver; libvirt's bridges are virbrN, Docker's docker0 and, per
// user-defined network, "br-" with the first 12 hex digits of the network ID.
std::string_view hostAdapterDescription(std::string_view name, std::string_view kind,
                                        std::string_view driver) {
  constexpr std::string_view digits = "0123456789";
  if (driver == "vboxnetadp" || (kind.empty() && nameOf(name, "vboxnet", digits)))
    return "VirtualBox Host-Only Ethernet Adapter";
  if (driver == "vmnet" || (kind.empty() && nameOf(name, "vmnet", digits)))
    return "VMware Virtual Ethernet Adapter";
  if (kind == "bridge") {
    if (nameOf(name, "virbr", digits)) return "libvirt bridge pseudo-interface";
    if (name == "docker0" || (name.size() == 15 && nameOf(name, "br-", "0123456789abcdef")))
      return "Docker bridge pseudo-interface";
  }
  return "";
}

}  // namespace

std::vector<std::string> parseResolvConf(std::string_view text) {
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key, value;
    if (!(words >> key) || key != "nameserver" || !(words >> value)) continue;
    in_addr a4{};
    in6_addr a6{};
    if (::inet_pton(AF_INET, value.c_str(), &a4) == 1) {
      out.push_back(engine::ipText(ntohl(a4.s_addr)));
    } else if (::inet_pton(AF_INET6, value.c_str(), &a6) == 1 && IN6_IS_ADDR_V4MAPPED(&a6)) {
      std::array<uint8_t, 4> b;
      std::memcpy(b.data(), &a6.s6_addr[12], 4);
      out.push_back(engine::ipText(engine::ip2u(b)));
    }
  }
  return out;
}

std::vector<std::string> chooseDns(const std::vector<std::string>& system,
                                   const std::vector<std::string>& upstream) {
  bool onlyStub = !system.empty() && std::all_of(system.begin(), system.end(), [](const auto& s) {
    return s == kResolvedStub;
  });
  return onlyStub ? upstream : system;
}

std::vector<std::string> dnsServers() {
  auto system = parseResolvConf(readFile(kResolvConf));
  bool onlyStub = !system.empty() && chooseDns(system, {}).empty();
  return onlyStub ? chooseDns(system, parseResolvConf(readFile(kResolvedUpstream))) : system;
}

std::string describeAdapter(std::string_view name, std::string_view alias, std::string_view kind,
                            std::string_view driver) {
  if (auto known = hostAdapterDescription(name, kind, driver); !known.empty()) {
    return std::string(known);
  }
  if (!alias.empty()) return std::string(alias);
  if (softwareKind(kind)) return std::string(kind) + " pseudo-interface";
  if (!driver.empty()) return std::string(driver);
  return std::string(kind);
}

bool adapterUp(uint8_t operState, uint32_t flags) {
  if (operState == IF_OPER_UP) return true;
  return operState == IF_OPER_UNKNOWN && (flags & IFF_UP) && (flags & IFF_RUNNING);
}

std::optional<LinkRow> linkRow(const nlmsghdr* m) {
  if (m->nlmsg_type != RTM_NEWLINK || m->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return {};
  auto* ifi = static_cast<const ifinfomsg*>(NLMSG_DATA(m));
  auto attrs = nl::parseAttrs(IFLA_RTA(ifi), IFLA_PAYLOAD(m));
  LinkRow l;
  l.index = static_cast<uint32_t>(ifi->ifi_index);
  l.flags = ifi->ifi_flags;
  l.type = ifi->ifi_type;
  l.name = attrs.str(IFLA_IFNAME);
  l.alias = attrs.str(IFLA_IFALIAS);
  // The state is one byte; an attribute without it leaves the state unknown.
  if (attrs.len(IFLA_OPERSTATE) >= 1) l.operState = *static_cast<const uint8_t*>(attrs.data(IFLA_OPERSTATE));
  if (size_t n = attrs.len(IFLA_ADDRESS))
    l.mac = engine::macText({static_cast<const uint8_t*>(attrs.data(IFLA_ADDRESS)), n});
  if (auto* li = attrs.get(IFLA_LINKINFO)) {
    auto info = nl::parseAttrs(static_cast<const rtattr*>(RTA_DATA(li)), RTA_PAYLOAD(li));
    l.kind = info.str(IFLA_INFO_KIND);
  }
  return l;
}

std::optional<AddrRow> addrRow(const nlmsghdr* m) {
  if (m->nlmsg_type != RTM_NEWADDR || m->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) return {};
  auto* ifa = static_cast<const ifaddrmsg*>(NLMSG_DATA(m));
  if (ifa->ifa_family != AF_INET) return {};
  auto attrs = nl::parseAttrs(IFA_RTA(ifa), IFA_PAYLOAD(m));
  // IFA_LOCAL is the own address; IFA_ADDRESS is the peer on point-to-point links.
  const void* p = attrs.len(IFA_LOCAL) >= 4 ? attrs.data(IFA_LOCAL) : attrs.data(IFA_ADDRESS);
  if (!p || (attrs.len(IFA_LOCAL) < 4 && attrs.len(IFA_ADDRESS) < 4)) return {};
  std::array<uint8_t, 4> b;
  std::memcpy(b.data(), p, 4);
  return AddrRow{ifa->ifa_index, engine::ip2u(b), ifa->ifa_prefixlen};
}

void defaultRoutes(const nlmsghdr* m, std::vector<RouteRow>& out) {
  if (m->nlmsg_type != RTM_NEWROUTE || m->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return;
  auto* rt = static_cast<const rtmsg*>(NLMSG_DATA(m));
  if (rt->rtm_family != AF_INET || rt->rtm_dst_len != 0 || rt->rtm_type != RTN_UNICAST) return;
  auto attrs = nl::parseAttrs(RTM_RTA(rt), RTM_PAYLOAD(m));
  uint32_t table = attrs.u32(RTA_TABLE, rt->rtm_table);
  if (table != RT_TABLE_MAIN) return;
  uint32_t metric = attrs.u32(RTA_PRIORITY, 0);
  auto gwOf = [](const nl::Attrs& a) -> uint32_t {
    if (a.len(RTA_GATEWAY) < 4) return 0;
    std::array<uint8_t, 4> b;
    std::memcpy(b.data(), a.data(RTA_GATEWAY), 4);
    return engine::ip2u(b);
  };
  if (auto* mp = attrs.get(RTA_MULTIPATH)) {
    auto* nh = static_cast<const rtnexthop*>(RTA_DATA(mp));
    int left = static_cast<int>(RTA_PAYLOAD(mp));
    while (left >= static_cast<int>(sizeof(rtnexthop)) && nh->rtnh_len >= sizeof(rtnexthop) &&
           nh->rtnh_len <= left) {
      auto a = nl::parseAttrs(RTNH_DATA(nh), nh->rtnh_len - sizeof(rtnexthop));
      out.push_back({static_cast<uint32_t>(nh->rtnh_ifindex), gwOf(a), metric});
      left -= RTNH_ALIGN(nh->rtnh_len);
      nh = RTNH_NEXT(nh);
    }
    return;
  }
  out.push_back({attrs.u32(RTA_OIF, 0), gwOf(attrs), metric});
}

base::Result<std::vector<engine::Iface>> listInterfaces() {
  using R = base::Result<std::vector<engine::Iface>>;
  std::map<uint32_t, LinkRow> links;
  std::vector<uint32_t> order;
  std::vector<AddrRow> addrs;
  std::vector<RouteRow> routes;
  if (auto e = readLinks(links, order)) return R::fail(e.text);
  if (auto e = readAddrs(addrs)) return R::fail(e.text);
  if (auto e = readDefaultRoutes(routes)) return R::fail(e.text);

  // First IPv4 gateway other than 0.0.0.0 per adapter, lowest metric first.
  std::stable_sort(routes.begin(), routes.end(),
                   [](const RouteRow& a, const RouteRow& b) { return a.metric < b.metric; });
  std::map<uint32_t, uint32_t> gateway;
  for (const auto& r : routes)
    if (r.gw != 0 && !gateway.count(r.oif)) gateway[r.oif] = r.gw;
  const auto dns = dnsServers();

  std::vector<engine::Iface> out;
  for (uint32_t index : order) {
    const LinkRow& l = links[index];
    if (!adapterUp(l.operState, l.flags)) continue;
    if ((l.flags & IFF_LOOPBACK) || l.type == ARPHRD_LOOPBACK) continue;
    std::string description;
    bool wroteDescription = false;
    for (const auto& a : addrs) {
      if (a.index != index || engine::skippedAddress(a.ip)) continue;
      if (!wroteDescription) {
        description = describeAdapter(l.name, l.alias, l.kind, softwareKind(l.kind) ? "" : driverOf(l.name));
        wroteDescription = true;
      }
      engine::Iface f;
      f.IP = engine::ipText(a.ip);
      f.ID = l.name + "|" + f.IP;
      f.Name = l.name;
      f.Description = description;
      f.MAC = l.mac;
      f.Gateway = gateway.count(index) ? engine::ipText(gateway[index]) : "";
      f.DNS = dns;
      f.Prefix = engine::reportedPrefix(a.prefix);
      f.ifIndex = index;
      engine::finishIface(f);
      out.push_back(std::move(f));
    }
  }
  engine::sortIfaces(out);
  return R{std::move(out), {}};
}

std::string hostName() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return "";
  std::string name(buf, strnlen(buf, sizeof buf));
  auto dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

}  // namespace plat

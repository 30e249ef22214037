#include "platform/linux/neigh.h"

#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <linux/errqueue.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "base/thread.h"
#include "base/netlink.h"
#include "base/pollwait.h"
#include "platform/linux/privileges.h"
#include "platform/linux/sockaddr.h"

namespace plat {

namespace nl = base::nl;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr const char* kNoAnswer = "keine Antwort";

struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

int msLeft(Clock::time_point until) { return std::min(base::pollMsUntil(until), 60000); }

// The adapter that owns a local IPv4 address.
struct LocalAddr {
  bool found = false;
  uint32_t ifindex = 0;
  uint32_t mask = 0;
  std::vector<uint8_t> mac;
};

LocalAddr findLocal(uint32_t source) {
  LocalAddr out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (auto* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    auto* sin = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
    if (ntohl(sin->sin_addr.s_addr) != source) continue;
    out.found = true;
    // The name of an address may be its label ("eth0:1"); the index names the adapter.
    out.ifindex = ::if_nametoindex(a->ifa_name);
    if (a->ifa_netmask)
      out.mask = ntohl(reinterpret_cast<sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr);
    break;
  }
  for (auto* a = list; out.found && out.ifindex && a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET) continue;
    auto* ll = reinterpret_cast<sockaddr_ll*>(a->ifa_addr);
    if (static_cast<uint32_t>(ll->sll_ifindex) != out.ifindex) continue;
    out.mac.assign(ll->sll_addr, ll->sll_addr + std::min<size_t>(ll->sll_halen, 8));
    break;
  }
  ::freeifaddrs(list);
  return out;
}

// ---------------------------------------------------------------- own ARP requests

struct ArpWaiter {
  uint32_t target;
  std::vector<uint8_t> mac;
};

// One packet socket per adapter, shared by every request on it; a dispatcher thread
// reads the replies and hands each to the requests waiting for that address.
struct ArpChannel {
  int fd = -1;
  uint32_t ifindex = 0;
  std::vector<uint8_t> ownMac;
  std::mutex mu;
  std::condition_variable cv;
  std::multimap<uint32_t, ArpWaiter*> waiting;
  bool dead = false;
};

std::mutex& channelsMu() {
  static auto* m = new std::mutex;  // never destroyed: dispatcher threads outlive main
  return *m;
}
std::map<uint32_t, std::shared_ptr<ArpChannel>>& channels() {
  static auto* m = new std::map<uint32_t, std::shared_ptr<ArpChannel>>;
  return *m;
}

struct ArpPacket {
  uint16_t htype, ptype;
  uint8_t hlen, plen;
  uint16_t op;
  uint8_t sha[6], spa[4], tha[6], tpa[4];
} __attribute__((packed));
static_assert(sizeof(ArpPacket) == 28);

void arpDispatch(std::shared_ptr<ArpChannel> ch) {
  uint8_t buf[1500];
  for (;;) {
    pollfd p{ch->fd, POLLIN, 0};
    int r = ::poll(&p, 1, 1000);
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;
    ssize_t n = ::recv(ch->fd, buf, sizeof buf, 0);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;  // the adapter went away
    }
    if (n < static_cast<ssize_t>(sizeof(ArpPacket))) continue;
    ArpPacket pk;
    std::memcpy(&pk, buf, sizeof pk);
    if (ntohs(pk.htype) != ARPHRD_ETHER || ntohs(pk.ptype) != ETH_P_IP || pk.hlen != 6 ||
        pk.plen != 4 || ntohs(pk.op) != ARPOP_REPLY)
      continue;
    if (engine::isZeroMAC(pk.sha) || (pk.sha[0] & 1)) continue;
    uint32_t from = engine::ip2u(std::array<uint8_t, 4>{pk.spa[0], pk.spa[1], pk.spa[2], pk.spa[3]});
    std::lock_guard<std::mutex> lk(ch->mu);
    auto range = ch->waiting.equal_range(from);
    for (auto it = range.first; it != range.second; ++it)
      if (it->second->mac.empty()) it->second->mac.assign(pk.sha, pk.sha + 6);
    if (range.first != range.second) ch->cv.notify_all();
  }
  {
    std::lock_guard<std::mutex> lk(channelsMu());
    auto it = channels().find(ch->ifindex);
    if (it != channels().end() && it->second == ch) channels().erase(it);
  }
  std::lock_guard<std::mutex> lk(ch->mu);
  ch->dead = true;
  ::close(ch->fd);
  ch->fd = -1;
  ch->cv.notify_all();
}

base::Result<std::shared_ptr<ArpChannel>> arpChannel(const LocalAddr& local) {
  using R = base::Result<std::shared_ptr<ArpChannel>>;
  std::lock_guard<std::mutex> lk(channelsMu());
  auto& map = channels();
  if (auto it = map.find(local.ifindex); it != map.end()) return R{it->second, {}};
  int fd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ARP));
  if (fd < 0) return R::fail(std::string("ARP-Socket: ") + std::strerror(errno));
  sockaddr_ll ll{};
  ll.sll_family = AF_PACKET;
  ll.sll_protocol = htons(ETH_P_ARP);
  ll.sll_ifindex = static_cast<int>(local.ifindex);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&ll), sizeof ll) != 0) {
    int e = errno;
    ::close(fd);
    return R::fail(std::string("ARP-Socket: ") + std::strerror(e));
  }
  auto ch = std::make_shared<ArpChannel>();
  ch->fd = fd;
  ch->ifindex = local.ifindex;
  ch->ownMac = local.mac;
  // A refused thread is an ARP failure of this request, never the end of the process;
  // the next request tries again.
  if (auto refused = base::startDetached([ch] { arpDispatch(ch); })) {
    ::close(fd);
    return R::fail("ARP-Socket: " + refused.text);
  }
  map[local.ifindex] = ch;
  return R{ch, {}};
}

bool sendArpRequest(ArpChannel& ch, uint32_t target, uint32_t source) {
  ArpPacket pk{};
  pk.htype = htons(ARPHRD_ETHER);
  pk.ptype = htons(ETH_P_IP);
  pk.hlen = 6;
  pk.plen = 4;
  pk.op = htons(ARPOP_REQUEST);
  std::memcpy(pk.sha, ch.ownMac.data(), 6);
  auto s = engine::u2ip(source), t = engine::u2ip(target);
  std::memcpy(pk.spa, s.data(), 4);
  std::memcpy(pk.tpa, t.data(), 4);
  sockaddr_ll to{};
  to.sll_family = AF_PACKET;
  to.sll_protocol = htons(ETH_P_ARP);
  to.sll_ifindex = static_cast<int>(ch.ifindex);
  to.sll_halen = 6;
  std::memset(to.sll_addr, 0xff, 6);
  return ::sendto(ch.fd, &pk, sizeof pk, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
         static_cast<ssize_t>(sizeof pk);
}

base::Result<std::vector<uint8_t>> ownArp(const LocalAddr& local, uint32_t target,
                                          uint32_t source) {
  using R = base::Result<std::vector<uint8_t>>;
  if (local.mac.size() != 6 || engine::isZeroMAC(local.mac))
    return R::fail("Adapter ohne Ethernet-Adresse");
  auto chr = arpChannel(local);
  if (!chr.ok()) return R::fail(chr.err.text);
  auto ch = chr.value;
  ArpWaiter me{target, {}};
  auto start = Clock::now();
  std::unique_lock<std::mutex> lk(ch->mu);
  if (ch->dead) return R::fail("Adapter nicht mehr vorhanden");
  auto slot = ch->waiting.emplace(target, &me);
  for (auto next = start; !ch->dead && me.mac.empty() && next < start + kArpGiveUp;
       next += kArpRetry) {
    sendArpRequest(*ch, target, source);
    ch->cv.wait_until(lk, std::min(next + kArpRetry, start + kArpGiveUp),
                      [&] { return ch->dead || !me.mac.empty(); });
  }
  ch->waiting.erase(slot);
  if (me.mac.empty()) return R::fail(kNoAnswer);
  return R{me.mac, {}};
}

// ------------------------------------------------------ kernel neighbour resolution

struct NeighState {
  bool present = false;
  uint16_t state = 0;
  std::vector<uint8_t> mac;
};

NeighState readNeighbour(uint32_t ifindex, uint32_t target) {
  NeighState out;
  ndmsg req{};
  req.ndm_family = AF_INET;
  req.ndm_ifindex = static_cast<int>(ifindex);
  std::vector<char> attrs;
  auto t = engine::u2ip(target);
  nl::addAttr(attrs, NDA_DST, t.data(), 4);
  nl::get(NETLINK_ROUTE, RTM_GETNEIGH, &req, sizeof req, attrs, [&](const nlmsghdr* m) {
    if (m->nlmsg_type != RTM_NEWNEIGH || m->nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg))) return;
    auto* nd = static_cast<const ndmsg*>(NLMSG_DATA(m));
    auto a = nl::parseAttrs(reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(nd) +
                                                            NLMSG_ALIGN(sizeof(ndmsg))),
                            m->nlmsg_len - NLMSG_LENGTH(sizeof(ndmsg)));
    out.present = true;
    out.state = nd->ndm_state;
    if (size_t n = a.len(NDA_LLADDR)) {
      auto* p = static_cast<const uint8_t*>(a.data(NDA_LLADDR));
      out.mac.assign(p, p + n);
    }
  });
  return out;
}

// Without raw sockets: an empty UDP datagram to the discard port makes the kernel resolve
// the address (its own ARP requests); then the neighbour entry tells the outcome.
base::Result<std::vector<uint8_t>> kernelArp(const LocalAddr& local, uint32_t target,
                                             uint32_t source) {
  using R = base::Result<std::vector<uint8_t>>;
  auto usable = [](const NeighState& n) -> std::optional<std::vector<uint8_t>> {
    auto kind = nudKind(n.state);
    if (!n.present || (kind != engine::NeighKind::Dynamic && kind != engine::NeighKind::Static))
      return std::nullopt;
    if (!engine::neighbourEntry(0, kind, n.mac)) return std::vector<uint8_t>{};
    return n.mac;
  };
  auto known = readNeighbour(local.ifindex, target);
  if (auto mac = usable(known)) {
    if (mac->empty()) return R::fail(kNoAnswer);
    return R{*mac, {}};
  }
  Fd s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (s.fd < 0) return R::fail(std::string("UDP-Socket: ") + std::strerror(errno));
  int one = 1;
  ::setsockopt(s.fd, SOL_IP, IP_RECVERR, &one, sizeof one);
  auto from = inet4(source);
  ::bind(s.fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
  auto to = inet4(target, 9);
  if (::connect(s.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
    return R::fail(std::string("UDP: ") + std::strerror(errno));
  ::send(s.fd, "", 0, 0);
  auto until = Clock::now() + kKernelArpGiveUp;
  for (;;) {
    auto n = readNeighbour(local.ifindex, target);
    if (auto mac = usable(n)) {
      if (mac->empty()) return R::fail(kNoAnswer);
      return R{*mac, {}};
    }
    if (n.present && (n.state & NUD_FAILED)) return R::fail(kNoAnswer);
    if (Clock::now() >= until) return R::fail(kNoAnswer);
    // Sleep briefly; an error report on the socket (host unreachable) ends it early.
    pollfd p{s.fd, 0, 0};
    if (::poll(&p, 1, std::min(25, msLeft(until))) > 0 && (p.revents & POLLERR)) {
      char b[64];
      ::recv(s.fd, b, sizeof b, MSG_ERRQUEUE | MSG_DONTWAIT);
      auto again = readNeighbour(local.ifindex, target);
      if (auto mac = usable(again); mac && !mac->empty()) return R{*mac, {}};
      return R::fail(kNoAnswer);
    }
  }
}

// ------------------------------------------------------------------ ICMP echo

uint16_t checksum(const uint8_t* p, size_t n) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < n; i += 2) sum += uint32_t(p[i]) << 8 | p[i + 1];
  if (n & 1) sum += uint32_t(p[n - 1]) << 8;
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

std::atomic<uint16_t> echoSeq{1};

std::vector<uint8_t> echoRequest(uint16_t id, uint16_t seq) {
  std::vector<uint8_t> pk(8 + kEchoPayload.size(), 0);
  pk[0] = ICMP_ECHO;
  pk[4] = uint8_t(id >> 8);
  pk[5] = uint8_t(id);
  pk[6] = uint8_t(seq >> 8);
  pk[7] = uint8_t(seq);
  std::memcpy(pk.data() + 8, kEchoPayload.data(), kEchoPayload.size());
  uint16_t c = checksum(pk.data(), pk.size());
  pk[2] = uint8_t(c >> 8);
  pk[3] = uint8_t(c);
  return pk;
}

// Through an unprivileged ping socket: the kernel sets the identifier and passes this
// socket only the replies and error reports that belong to it.
bool pingSocketEcho(uint32_t target, std::chrono::milliseconds limit) {
  Fd s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP));
  if (s.fd < 0) return false;
  int one = 1;
  ::setsockopt(s.fd, SOL_IP, IP_RECVERR, &one, sizeof one);
  uint16_t seq = echoSeq++;
  auto pk = echoRequest(0, seq);
  auto to = inet4(target);
  auto until = Clock::now() + limit;
  if (::sendto(s.fd, pk.data(), pk.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
    return false;
  uint8_t buf[1500];
  for (;;) {
    int wait = msLeft(until);
    if (wait <= 0) return false;
    pollfd p{s.fd, POLLIN, 0};
    int r = ::poll(&p, 1, wait);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    if (p.revents & POLLERR) return false;  // unreachable report for our request
    sockaddr_in from{};
    socklen_t fl = sizeof from;
    ssize_t n = ::recvfrom(s.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return false;  // a pending error (unreachable) surfaces here too
    }
    if (n < 8 || buf[0] != ICMP_ECHOREPLY) continue;
    if (ntohl(from.sin_addr.s_addr) != target) continue;
    if ((uint16_t(buf[6]) << 8 | buf[7]) != seq) continue;
    return true;
  }
}

// Raw ICMP: one socket for the process and a dispatcher that hands replies and error
// reports to the request they belong to (by identifier and sequence number).
struct EchoWaiter {
  uint32_t target;
  int state = 0;  // 0 waiting, 1 answered by the target, 2 reported unreachable
};

struct RawIcmp {
  int fd = -1;
  uint16_t id = 0;
  std::mutex mu;
  std::condition_variable cv;
  std::map<uint16_t, EchoWaiter*> waiting;
};

void settle(RawIcmp& ri, uint16_t id, uint16_t seq, uint32_t from, bool reply) {
  if (id != ri.id) return;
  std::lock_guard<std::mutex> lk(ri.mu);
  auto it = ri.waiting.find(seq);
  if (it == ri.waiting.end() || it->second->state) return;
  if (reply && from != it->second->target) return;
  it->second->state = reply ? 1 : 2;
  ri.cv.notify_all();
}

// The echo header of our own request inside an error report: an IP header (when
// present) followed by at least the first 8 bytes of the ICMP message.
bool innerEcho(const uint8_t* p, size_t n, uint16_t& id, uint16_t& seq) {
  if (n >= 20 && (p[0] >> 4) == 4) {
    size_t ihl = size_t(p[0] & 15) * 4;
    if (ihl < 20 || n < ihl + 8 || p[9] != IPPROTO_ICMP) return false;
    p += ihl;
    n -= ihl;
  }
  if (n < 8 || p[0] != ICMP_ECHO) return false;
  id = uint16_t(p[4] << 8 | p[5]);
  seq = uint16_t(p[6] << 8 | p[7]);
  return true;
}

void rawDispatch(RawIcmp* ri) {
  uint8_t buf[2048];
  for (;;) {
    pollfd p{ri->fd, POLLIN, 0};
    int r = ::poll(&p, 1, 1000);
    if (r <= 0) continue;
    if (p.revents & POLLERR) {
      // Error reports queued by IP_RECVERR carry our original request.
      sockaddr_in dst{};
      msghdr m{};
      iovec io{buf, sizeof buf};
      char ctl[512];
      m.msg_name = &dst;
      m.msg_namelen = sizeof dst;
      m.msg_iov = &io;
      m.msg_iovlen = 1;
      m.msg_control = ctl;
      m.msg_controllen = sizeof ctl;
      ssize_t n = ::recvmsg(ri->fd, &m, MSG_ERRQUEUE | MSG_DONTWAIT);
      uint16_t id, seq;
      if (n > 0 && innerEcho(buf, static_cast<size_t>(n), id, seq)) settle(*ri, id, seq, 0, false);
      continue;
    }
    ssize_t n = ::recv(ri->fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 20) continue;
    size_t ihl = size_t(buf[0] & 15) * 4;
    if (ihl < 20 || static_cast<size_t>(n) < ihl + 8) continue;
    uint32_t from = uint32_t(buf[12]) << 24 | uint32_t(buf[13]) << 16 | uint32_t(buf[14]) << 8 | buf[15];
    const uint8_t* icmp = buf + ihl;
    size_t len = static_cast<size_t>(n) - ihl;
    if (icmp[0] == ICMP_ECHOREPLY) {
      settle(*ri, uint16_t(icmp[4] << 8 | icmp[5]), uint16_t(icmp[6] << 8 | icmp[7]), from, true);
    } else if (icmp[0] == ICMP_DEST_UNREACH || icmp[0] == ICMP_TIME_EXCEEDED) {
      uint16_t id, seq;
      if (innerEcho(icmp + 8, len - 8, id, seq)) settle(*ri, id, seq, from, false);
    }
  }
}

// The process's raw ICMP socket with its dispatcher, made on first use; nullptr when it
// cannot be made now (a refused socket or thread), and then tried again on the next call.
RawIcmp* rawIcmp() {
  static auto* mu = new std::mutex;  // never destroyed: the dispatcher outlives main
  static RawIcmp* ri = nullptr;
  std::lock_guard<std::mutex> lk(*mu);
  if (ri) return ri;
  int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) return nullptr;
  int one = 1;
  ::setsockopt(fd, SOL_IP, IP_RECVERR, &one, sizeof one);
  // Let only echo replies and the two error reports through.
  // (ICMP_FILTER of <linux/icmp.h>, which clashes with <netinet/ip_icmp.h>.)
  constexpr int kIcmpFilter = 1;
  uint32_t filter = ~((1u << ICMP_ECHOREPLY) | (1u << ICMP_DEST_UNREACH) |
                      (1u << ICMP_TIME_EXCEEDED));
  ::setsockopt(fd, SOL_RAW, kIcmpFilter, &filter, sizeof filter);
  auto* r = new RawIcmp;  // lives as long as the process
  r->fd = fd;
  r->id = static_cast<uint16_t>(::getpid() ^ 0x5a52);
  if (base::startDetached([r] { rawDispatch(r); })) {
    ::close(fd);
    delete r;
    return nullptr;  // this echo gets no answer, never the end of the process
  }
  ri = r;
  return ri;
}

bool rawEcho(uint32_t target, std::chrono::milliseconds limit) {
  RawIcmp* ri = rawIcmp();
  if (!ri) return false;
  EchoWaiter me{target};
  auto until = Clock::now() + limit;
  std::unique_lock<std::mutex> lk(ri->mu);
  uint16_t seq;
  do seq = echoSeq++;
  while (ri->waiting.count(seq));
  ri->waiting[seq] = &me;
  auto pk = echoRequest(ri->id, seq);
  auto to = inet4(target);
  bool sent = ::sendto(ri->fd, pk.data(), pk.size(), 0, reinterpret_cast<sockaddr*>(&to),
                       sizeof to) == static_cast<ssize_t>(pk.size());
  if (sent) ri->cv.wait_until(lk, until, [&] { return me.state != 0; });
  ri->waiting.erase(seq);
  return me.state == 1;
}

}  // namespace

// ------------------------------------------------------------------ public

engine::NeighKind nudKind(uint16_t state) {
  if (state & (NUD_PERMANENT | NUD_NOARP)) return engine::NeighKind::Static;
  if (state & (NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE))
    return engine::NeighKind::Dynamic;
  if (state & (NUD_INCOMPLETE | NUD_FAILED)) return engine::NeighKind::Invalid;
  return engine::NeighKind::Other;
}

std::vector<engine::ArpEntry> parseProcArp(std::string_view text) {
  std::vector<engine::ArpEntry> out;
  std::istringstream in{std::string(text)};
  std::string line;
  std::getline(in, line);  // column titles
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string ip, hwType, flags, mac;
    if (!(f >> ip >> hwType >> flags >> mac)) continue;
    uint32_t addr = engine::ip2u(ip);
    if (addr == 0) continue;
    unsigned long fl = std::strtoul(flags.c_str(), nullptr, 16);
    auto kind = (fl & ATF_PERM)  ? engine::NeighKind::Static
                : (fl & ATF_COM) ? engine::NeighKind::Dynamic
                                 : engine::NeighKind::Invalid;
    std::vector<uint8_t> bytes;
    std::istringstream m(mac);
    std::string part;
    bool bad = false;
    while (std::getline(m, part, ':')) {
      if (part.empty() || part.size() > 2 ||
          part.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        bad = true;
        break;
      }
      bytes.push_back(static_cast<uint8_t>(std::strtoul(part.c_str(), nullptr, 16)));
    }
    if (bad) continue;
    if (auto e = engine::neighbourEntry(addr, kind, bytes)) out.push_back(*e);
  }
  return out;
}

std::optional<engine::ArpEntry> neighbourRow(const nlmsghdr* m) {
  if (m->nlmsg_type != RTM_NEWNEIGH || m->nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg))) return std::nullopt;
  auto* nd = static_cast<const ndmsg*>(NLMSG_DATA(m));
  if (nd->ndm_family != AF_INET) return std::nullopt;
  auto a = nl::parseAttrs(reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(nd) +
                                                          NLMSG_ALIGN(sizeof(ndmsg))),
                          m->nlmsg_len - NLMSG_LENGTH(sizeof(ndmsg)));
  if (a.len(NDA_DST) != 4) return std::nullopt;
  std::array<uint8_t, 4> ip;
  std::memcpy(ip.data(), a.data(NDA_DST), 4);
  std::span<const uint8_t> mac(static_cast<const uint8_t*>(a.data(NDA_LLADDR)), a.len(NDA_LLADDR));
  return engine::neighbourEntry(engine::ip2u(ip), nudKind(nd->ndm_state), mac);
}

std::vector<engine::ArpEntry> arpTable() {
  std::vector<engine::ArpEntry> out;
  ndmsg req{};
  req.ndm_family = AF_INET;
  auto err = nl::dump(RTM_GETNEIGH, &req, sizeof req, [&](const nlmsghdr* m) {
    if (auto e = neighbourRow(m)) out.push_back(*e);
  });
  if (err) {
    std::ifstream f("/proc/net/arp");
    if (!f) return {};
    std::ostringstream ss;
    ss << f.rdbuf();
    out = parseProcArp(ss.str());
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& x, const auto& y) {
    return engine::ip2u(x.IP) < engine::ip2u(y.IP);
  });
  return out;
}

base::Result<std::vector<uint8_t>> arpResolve(uint32_t target, uint32_t source) {
  using R = base::Result<std::vector<uint8_t>>;
  if (target == 0 || source == 0) return R::fail("keine IPv4-Adresse");
  LocalAddr local = findLocal(source);
  if (!local.found || local.ifindex == 0) return R::fail("Quelladresse gehört zu keinem Adapter");
  // Only addresses on the adapter's own network answer ARP; others are not asked.
  if ((target & local.mask) != (source & local.mask)) return R::fail("nicht im lokalen Netz");
  if (privileges().raw) return ownArp(local, target, source);
  return kernelArp(local, target, source);
}

bool pingHost(uint32_t target, uint32_t /*source*/, std::chrono::milliseconds limit) {
  if (target == 0 || limit <= std::chrono::milliseconds::zero()) return false;
  const auto& priv = privileges();
  if (priv.pingSocket) return pingSocketEcho(target, limit);
  if (priv.raw) return rawEcho(target, limit);
  return false;
}

}  // namespace plat

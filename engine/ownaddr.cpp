#include "engine/ownaddr.h"

#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace engine {

namespace {

size_t addressLength(int family) { return family == AF_INET ? 4 : family == AF_INET6 ? 16 : 0; }

bool same(const OwnAddress& a, const OwnAddress& b) {
  return a.ifindex == b.ifindex && a.family == b.family &&
         std::memcmp(a.bytes, b.bytes, addressLength(a.family)) == 0;
}

// The address an RTM_NEWADDR or RTM_DELADDR message `m` (whole, `len` bytes) is about: the
// local address of the entry (on a point-to-point link the other one is the peer's). False
// when the message holds none.
bool addressOf(const nlmsghdr* m, size_t len, OwnAddress& out) {
  if (len < NLMSG_LENGTH(sizeof(ifaddrmsg))) return false;
  ifaddrmsg ifa;
  std::memcpy(&ifa, NLMSG_DATA(m), sizeof ifa);
  const size_t bytes = addressLength(ifa.ifa_family);
  if (bytes == 0) return false;
  const auto* first = reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(m) +
                                                      NLMSG_LENGTH(NLMSG_ALIGN(sizeof ifa)));
  const size_t attrLen = len > NLMSG_LENGTH(NLMSG_ALIGN(sizeof ifa))
                             ? len - NLMSG_LENGTH(NLMSG_ALIGN(sizeof ifa))
                             : 0;
  const base::nl::Attrs attrs = base::nl::parseAttrs(first, attrLen);
  const unsigned type = attrs.get(IFA_LOCAL) ? IFA_LOCAL : IFA_ADDRESS;
  if (attrs.len(type) < bytes) return false;
  out = OwnAddress{};
  out.ifindex = static_cast<int>(ifa.ifa_index);
  out.family = ifa.ifa_family;
  std::memcpy(out.bytes, attrs.data(type), bytes);
  return true;
}

// The process's list, its watch, and whether the list must be read afresh.
struct Kept {
  std::timed_mutex mutex;
  std::unique_ptr<base::nl::Watch> watch;
  bool stale = true;
  std::vector<OwnAddress> list;
};

Kept& kept() {
  static Kept k;
  return k;
}

}  // namespace

bool applyAddressAnnouncements(const char* buf, size_t n, std::vector<OwnAddress>& list) {
  // Each message is copied out, so that no field is read unaligned or past the datagram.
  std::vector<char> copy;
  size_t left = n;
  for (const char* at = buf; left > 0;) {
    if (left < sizeof(nlmsghdr)) return false;
    nlmsghdr h;
    std::memcpy(&h, at, sizeof h);
    if (h.nlmsg_len < sizeof h || h.nlmsg_len > left) return false;
    if (h.nlmsg_type != RTM_NEWADDR && h.nlmsg_type != RTM_DELADDR) return false;
    copy.assign(at, at + h.nlmsg_len);
    OwnAddress a;
    if (!addressOf(reinterpret_cast<const nlmsghdr*>(copy.data()), copy.size(), a)) return false;
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const OwnAddress& o) { return same(o, a); });
    if (h.nlmsg_type == RTM_NEWADDR && it == list.end()) list.push_back(a);
    if (h.nlmsg_type == RTM_DELADDR && it != list.end()) list.erase(it);
    const size_t step = std::min<size_t>(NLMSG_ALIGN(h.nlmsg_len), left);
    at += step;
    left -= step;
  }
  return true;
}

Own ownAddress(const base::nl::Wait& wait, int family, const unsigned char* bytes) {
  const size_t len = addressLength(family);
  if (len == 0) return Own::Unknown;
  Kept& k = kept();
  // A question waits for another thread's reading of the list no longer than its own deadline.
  std::unique_lock<std::timed_mutex> lock(k.mutex, std::defer_lock);
  if (!lock.try_lock_until(wait.deadline)) return Own::Unknown;
  if (!k.watch) {
    k.watch = std::make_unique<base::nl::Watch>(RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR);
    k.stale = true;
  }
  if (!k.watch->drain([&](const char* buf, size_t n) {
        return applyAddressAnnouncements(buf, n, k.list);
      }))
    k.stale = true;
  if (k.stale) {
    std::vector<OwnAddress> list;
    ifaddrmsg req{};
    req.ifa_family = AF_UNSPEC;
    const base::Error err = base::nl::wholeDump(
        RTM_GETADDR, &req, sizeof req, {}, [&] { list.clear(); },
        [&](const nlmsghdr* m) {
          OwnAddress a;
          if (m->nlmsg_type == RTM_NEWADDR && addressOf(m, m->nlmsg_len, a)) list.push_back(a);
        },
        wait);
    if (err) return Own::Unknown;
    k.list = std::move(list);
    k.stale = false;
  }
  const bool found = std::any_of(k.list.begin(), k.list.end(), [&](const OwnAddress& o) {
    return o.family == family && std::memcmp(o.bytes, bytes, len) == 0;
  });
  return found ? Own::Yes : Own::No;
}

}  // namespace engine

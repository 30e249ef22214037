// Netlink answers from the kernel: the input is one received datagram of a dump (request
// sequence number 1), copied into a buffer of exactly its size so that any read past it is
// caught. Every message is read as a row of the neighbour, link, address and route dumps,
// each from a copy of its own length. The same bytes are also read as the text of
// /proc/net/arp, as the answers to a batch of single requests, and as announcements of links.
#include <linux/neighbour.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/hostjudge.h"
#include "platform/linux/neigh.h"
#include "platform/linux/netinfo.h"
#include "base/netlink.h"
#include "tests/fuzz/fuzz.h"

namespace {

void checkEntry(const engine::ArpEntry& e) {
  bool zero = true;
  for (std::uint8_t b : e.MAC) zero = zero && b == 0;
  FUZZ_CHECK(!zero && !(e.MAC[0] & 1), "a usable row has a unicast hardware address");
}

void onMessage(const nlmsghdr* inDatagram) {
  // Each message alone in a buffer of its own length: a row reader that reads past its
  // message, into the next one or past the datagram, is caught.
  const size_t len = inDatagram->nlmsg_len;
  std::unique_ptr<char[]> own(new char[len]);
  std::memcpy(own.get(), inDatagram, len);
  const auto* m = reinterpret_cast<const nlmsghdr*>(own.get());
  if (auto e = plat::neighbourRow(m)) checkEntry(*e);
  if (auto l = plat::linkRow(m)) {
    for (const std::string* t : {&l->name, &l->alias, &l->kind})
      FUZZ_CHECK(t->size() < m->nlmsg_len, "a link text comes from inside its message");
    FUZZ_CHECK(l->mac.size() <= 8 * 3 - 1, "a hardware address has at most eight bytes");
  }
  plat::addrRow(m);
  std::vector<plat::RouteRow> routes;
  plat::defaultRoutes(m, routes);
  FUZZ_CHECK(routes.size() <= 1 + m->nlmsg_len / sizeof(rtnexthop), "one route per next hop");
  // Every attribute of the message read through the generic accessors.
  if (m->nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg))) return;
  const auto* first = reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(NLMSG_DATA(m)) +
                                                      NLMSG_ALIGN(sizeof(ndmsg)));
  const base::nl::Attrs a = base::nl::parseAttrs(first, m->nlmsg_len - NLMSG_LENGTH(sizeof(ndmsg)));
  for (unsigned t = 0; t < a.byType.size(); ++t) {
    if (!a.get(t)) continue;
    FUZZ_CHECK(a.str(t).size() <= a.len(t), "a text attribute stays inside its payload");
    a.u32(t);
    if (a.len(t)) FUZZ_CHECK(a.data(t) != nullptr, "a payload has its bytes");
  }
}

}  // namespace

FUZZ_TARGET(netlink) {
  std::unique_ptr<char[]> buf(new char[size ? size : 1]);
  if (size) std::memcpy(buf.get(), data, size);
  for (bool dump : {true, false}) {
    base::Error err;
    base::nl::readAnswers(buf.get(), size, 1, dump, onMessage, err);
  }
  // The same bytes as answers to a batch of requests 1 to 8, of which 3 to 6 are awaited.
  std::vector<bool> answered(8, false);
  std::vector<int> errors(8, 0);
  size_t messages = 0;
  const size_t count = base::nl::readManyAnswers(
      buf.get(), size, 1, 2, 6, answered, errors, [&](size_t i, const nlmsghdr* m) {
        FUZZ_CHECK(i >= 2 && i < 6, "an answer to an awaited request");
        onMessage(m);
        ++messages;
      });
  size_t marked = 0, withError = 0;
  for (size_t i = 0; i < answered.size(); ++i) {
    FUZZ_CHECK(answered[i] == (i >= 2 && i < 6 && answered[i]),
               "only awaited requests are answered");
    marked += answered[i];
    withError += errors[i] != 0;
    FUZZ_CHECK(errors[i] == 0 || answered[i], "an error only for an answered request");
  }
  FUZZ_CHECK(count == marked && count == messages + withError && count <= 4,
             "each request answered once");
  // The same bytes as announcements of links, applied to a list of interface indexes.
  std::vector<int> indexes = {1, 4, 9};
  plat::applyLinkAnnouncements(buf.get(), size, indexes);
  FUZZ_CHECK(std::adjacent_find(indexes.begin(), indexes.end(), std::greater_equal<int>()) ==
                 indexes.end(),
             "the interface list stays sorted, each index once");
  for (const engine::ArpEntry& e : plat::parseProcArp(fuzz::text(data, size))) checkEntry(e);
  return 0;
}

#pragma once
// This computer's own addresses, as the web probe asks about them: the addresses of its
// interfaces, kept for the whole process from one address dump and the kernel's
// announcements of addresses since, so that a question costs no dump however many interfaces
// there are or however often they change.
#include <cstddef>
#include <vector>

#include "base/netlink.h"

namespace engine {

// One address of one interface (IPv4 in the first 4 bytes), in network order.
struct OwnAddress {
  int ifindex = 0;
  int family = 0;
  unsigned char bytes[16] = {};
};

// Applies the announcements of addresses in one datagram from the kernel (n bytes at buf) to
// `list`: a new address of an interface is added, a removed one taken away (an address that
// another interface has too stays, as that interface's). False when the datagram holds
// anything else or a message cut short: the list must then be read afresh (what was applied
// before stays).
bool applyAddressAnnouncements(const char* buf, size_t n, std::vector<OwnAddress>& list);

enum class Own { Yes, No, Unknown };

// Whether `family`/`bytes` (AF_INET with 4 bytes, AF_INET6 with 16) is an address of one of
// this computer's interfaces, with the list current at the moment of the question. The list is
// read afresh (within `wait`) when it was never read, when announcements were lost or not
// understood; Unknown when it could not be read in time.
Own ownAddress(const base::nl::Wait& wait, int family, const unsigned char* bytes);

}  // namespace engine

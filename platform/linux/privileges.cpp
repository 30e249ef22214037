#include "platform/linux/privileges.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace plat {

namespace {

bool canOpen(int domain, int type, int protocol) {
  int fd = ::socket(domain, type | SOCK_CLOEXEC, protocol);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

const Privileges& privileges() {
  static const Privileges p = [] {
    Privileges r;
    r.raw = canOpen(AF_PACKET, SOCK_DGRAM, htons(ETH_P_ARP)) &&
            canOpen(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    r.pingSocket = canOpen(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    return r;
  }();
  return p;
}

long raiseFileLimit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return -1;
  if (lim.rlim_cur < lim.rlim_max) {
    rlimit want = lim;
    want.rlim_cur = lim.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &want) == 0) lim = want;
  }
  return lim.rlim_cur == RLIM_INFINITY ? -1 : static_cast<long>(lim.rlim_cur);
}

}  // namespace plat

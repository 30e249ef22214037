// Runs the whole live web test process in a network namespace of its own (when root), with
// only a loopback interface: the test peers' fixed 127.0.0.x:80/443 addresses never clash
// with anything else on the machine, and no request can leave it.
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool loopbackUp() {
  int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
  if (ok) {
    ifr.ifr_flags |= IFF_UP;
    ok = ::ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
  }
  ::close(s);
  return ok;
}

// Before main: only the main thread exists, so every thread and child started later
// inherits the namespace.
const bool isolated = [] {
  if (::geteuid() != 0) return false;
  if (::unshare(CLONE_NEWNET) != 0 || !loopbackUp()) {
    std::fprintf(stderr, "live web tests: could not enter a private network namespace\n");
    std::_Exit(1);
  }
  return true;
}();

}  // namespace

// Runs the whole live web test process in a network namespace of its own (when root), with
// only a loopback interface: the test peers' fixed 127.0.0.x:80/443 addresses never clash
// with anything else on the machine, and no request can leave it.
//
// The process also gets a mount namespace of its own, in which /etc/hosts, /etc/resolv.conf
// and /etc/nsswitch.conf are files of the test: names resolve through the system's resolver
// (as libcurl resolves them) from the test's hosts file first, then from a name server on
// 127.0.0.1 that a test may start, and never from the machine's own configuration.
#include "tests/web/private_netns.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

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

// Lays a fresh file with `text` over `path` (a bind mount of this mount namespace only). The
// file is unlinked at once: it lives as long as the mount does.
bool overlay(const char* path, const std::string& text) {
  char tmpl[] = "/tmp/zarvik-etc-XXXXXX";
  int fd = ::mkstemp(tmpl);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
            ::fchmod(fd, 0644) == 0;
  ::close(fd);
  ok = ok && ::mount(tmpl, path, nullptr, MS_BIND, nullptr) == 0;
  ::unlink(tmpl);
  return ok;
}

// The machine's name-service configuration with hosts looked up in the hosts file, then DNS.
std::string nsswitch() {
  std::ifstream in("/etc/nsswitch.conf");
  std::string line, out;
  while (std::getline(in, line))
    if (line.compare(0, 6, "hosts:") != 0) out += line + "\n";
  return out + "hosts: files dns\n";
}

bool ownFiles() {
  return ::unshare(CLONE_NEWNS) == 0 &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         overlay("/etc/nsswitch.conf", nsswitch()) &&
         overlay("/etc/hosts", "127.0.0.1 localhost\n::1 localhost\n") &&
         overlay("/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
}

// Before main: only the main thread exists, so every thread and child started later
// inherits the namespaces.
const bool isolated = [] {
  if (::geteuid() != 0) return false;
  if (::unshare(CLONE_NEWNET) != 0 || !loopbackUp() || !ownFiles()) {
    std::fprintf(stderr, "live web tests: could not enter private network and mount namespaces\n");
    std::_Exit(1);
  }
  return true;
}();

}  // namespace

namespace webtest {

bool setHosts(const std::string& text) {
  if (!isolated) return false;
  int fd = ::open("/etc/hosts", O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

}  // namespace webtest

#pragma once
// A change asked of the kernel over rtnetlink by a test (a route or a link switched on and
// off), acknowledged before the next: one request of the test's own socket and its answer.
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/netlink.h"

namespace webtest {

// Sends the request `type` with `flags` (NLM_F_REQUEST and NLM_F_ACK added), the family header
// `hdr` and the encoded `attrs`, on the netlink socket `fd` with sequence number `seq`, and reads
// the kernel's acknowledgement. 0 when done; otherwise the kernel's errno, or -1 for a failure of
// the socket or no acknowledgement in time, with the text in `err` (after `what`).
inline int netlinkRequest(int fd, uint32_t seq, uint16_t type, uint16_t flags, const void* hdr,
                          size_t hdrLen, const std::vector<char>& attrs, const std::string& what,
                          std::string& err) {
  std::vector<char> req(NLMSG_SPACE(hdrLen), 0);
  std::memcpy(req.data() + NLMSG_HDRLEN, hdr, hdrLen);
  req.insert(req.end(), attrs.begin(), attrs.end());
  auto* h = reinterpret_cast<nlmsghdr*>(req.data());
  h->nlmsg_len = static_cast<uint32_t>(req.size());
  h->nlmsg_type = type;
  h->nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | NLM_F_ACK | flags);
  h->nlmsg_seq = seq;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(fd, req.data(), req.size(), 0, reinterpret_cast<sockaddr*>(&kernel),
             sizeof kernel) < 0) {
    err = what + ": send: " + std::strerror(errno);
    return -1;
  }
  alignas(nlmsghdr) char buf[8192];
  for (;;) {
    // The kernel acknowledges at once; the limit only keeps a lost answer from hanging the test.
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, 10000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      err = what + ": no acknowledgement from the kernel in 10 s";
      return -1;
    }
    const ssize_t n = recv(fd, buf, sizeof buf, MSG_TRUNC);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || n > static_cast<ssize_t>(sizeof buf)) {
      err = what + ": receive: " + (n < 0 ? std::strerror(errno) : "answer too long");
      return -1;
    }
    base::Error e;
    int code = 0;
    if (base::nl::readAnswers(buf, static_cast<size_t>(n), seq, false, [](const nlmsghdr*) {}, e,
                              &code)) {
      if (e) err = what + ": " + e.message();
      return e ? (code != 0 ? code : -1) : 0;
    }
  }
}

}  // namespace webtest

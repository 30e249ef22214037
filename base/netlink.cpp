#include "base/netlink.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "base/pollwait.h"

namespace base::nl {

namespace {

// How long one dump may wait for the kernel between two answer messages.
constexpr int kReplyWaitMs = 2000;

std::string sysErr(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

}  // namespace

const void* Attrs::data(unsigned type) const {
  auto a = get(type);
  return a ? RTA_DATA(a) : nullptr;
}

size_t Attrs::len(unsigned type) const {
  auto a = get(type);
  return a ? RTA_PAYLOAD(a) : 0;
}

std::string Attrs::str(unsigned type) const {
  auto a = get(type);
  if (!a) return "";
  const char* p = static_cast<const char*>(RTA_DATA(a));
  size_t n = RTA_PAYLOAD(a);
  return std::string(p, strnlen(p, n));
}

uint32_t Attrs::u32(unsigned type, uint32_t def) const {
  auto a = get(type);
  if (!a || RTA_PAYLOAD(a) < 4) return def;
  uint32_t v;
  std::memcpy(&v, RTA_DATA(a), 4);
  return v;
}

Attrs parseAttrs(const rtattr* a, size_t len) {
  Attrs out;
  int left = static_cast<int>(len);
  for (; RTA_OK(a, left); a = RTA_NEXT(a, left)) {
    unsigned t = a->rta_type & NLA_TYPE_MASK;
    if (t >= 512) continue;
    if (out.byType.size() <= t) out.byType.resize(t + 1, nullptr);
    if (!out.byType[t]) out.byType[t] = a;
  }
  return out;
}

void addAttr(std::vector<char>& out, uint16_t type, const void* data, size_t len) {
  size_t at = out.size();
  out.resize(at + RTA_SPACE(len), 0);
  auto* a = reinterpret_cast<rtattr*>(out.data() + at);
  a->rta_type = type;
  a->rta_len = static_cast<unsigned short>(RTA_LENGTH(len));
  std::memcpy(RTA_DATA(a), data, len);
}

namespace {

base::Error talk(int protocol, uint16_t type, uint16_t flags, const void* hdr, size_t hdrLen,
                 const std::vector<char>& attrs,
                 const std::function<void(const nlmsghdr*)>& each, int* kernelError,
                 const Wait* wait) {
  int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, protocol);
  if (fd < 0) return base::Error(sysErr("netlink", errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  int one = 1;
  ::setsockopt(fd, SOL_NETLINK, NETLINK_EXT_ACK, &one, sizeof one);

  static std::atomic<uint32_t> seqCounter{1};
  uint32_t seq = seqCounter++;
  std::vector<char> req(NLMSG_SPACE(hdrLen), 0);
  req.insert(req.end(), attrs.begin(), attrs.end());
  auto* nh = reinterpret_cast<nlmsghdr*>(req.data());
  nh->nlmsg_len = static_cast<uint32_t>(req.size());
  nh->nlmsg_type = type;
  nh->nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | flags);
  nh->nlmsg_seq = seq;
  std::memcpy(NLMSG_DATA(nh), hdr, hdrLen);
  const bool isDump = flags & NLM_F_DUMP;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, req.data(), nh->nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) < 0)
    return base::Error(sysErr("netlink send", errno));

  std::vector<char> buf(1 << 16);
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wait ? wait->cancelFd : -1, POLLIN, 0}};
    const nfds_t nfds = wait && wait->cancelFd >= 0 ? 2 : 1;
    int r = ::poll(p, nfds, wait ? base::pollMsUntil(wait->deadline) : kReplyWaitMs);
    if (r < 0 && errno == EINTR) continue;
    // An answer that is there is taken, also once the wait is over.
    if (r <= 0 || !(p[0].revents & (POLLIN | POLLERR | POLLHUP))) {
      if (nfds == 2 && p[1].revents != 0) return base::Error("netlink: cancelled");
      return base::Error("netlink: no answer from the kernel");
    }
    // Peek the size first so that large messages are never cut.
    ssize_t want = ::recv(fd, nullptr, 0, MSG_PEEK | MSG_TRUNC);
    if (want > static_cast<ssize_t>(buf.size())) buf.resize(static_cast<size_t>(want));
    ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Error(sysErr("netlink receive", errno));
    }
    base::Error err;
    if (readAnswers(buf.data(), static_cast<size_t>(n), seq, isDump, each, err, kernelError)) return err;
  }
}

}  // namespace

bool readAnswers(const char* buf, size_t n, uint32_t seq, bool isDump,
                 const std::function<void(const nlmsghdr*)>& each, base::Error& err,
                 int* kernelError) {
  // The walk of NLMSG_OK and NLMSG_NEXT, in unsigned sizes: a message whose length is shorter
  // than its header or longer than what is left ends the datagram.
  size_t left = n;
  for (const char* at = buf; left >= sizeof(nlmsghdr);) {
    auto* m = reinterpret_cast<const nlmsghdr*>(at);
    if (m->nlmsg_len < sizeof(nlmsghdr) || m->nlmsg_len > left) break;
    const size_t step = std::min<size_t>(NLMSG_ALIGN(m->nlmsg_len), left);
    at += step;
    left -= step;
    if (m->nlmsg_seq != seq) continue;
    if (m->nlmsg_type == NLMSG_DONE) return true;
    if (m->nlmsg_type == NLMSG_ERROR) {
      // The error code follows the header; a message too short to hold it is a failure too.
      if (m->nlmsg_len < NLMSG_LENGTH(sizeof(int))) {
        err = base::Error("netlink: error message too short");
        return true;
      }
      auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(m));
      if (e->error == 0) return true;
      // A negative errno; negated in unsigned arithmetic, so that no value overflows.
      const int code = static_cast<int>(0u - static_cast<unsigned>(e->error));
      if (kernelError) *kernelError = code;
      err = base::Error(sysErr("netlink", code));
      return true;
    }
    each(m);
    if (!isDump) return true;
  }
  return false;
}

base::Error dump(uint16_t type, const void* hdr, size_t hdrLen,
                 const std::function<void(const nlmsghdr*)>& each) {
  return talk(NETLINK_ROUTE, type, NLM_F_DUMP, hdr, hdrLen, {}, each, nullptr, nullptr);
}

base::Error get(int protocol, uint16_t type, const void* hdr, size_t hdrLen,
                const std::vector<char>& attrs, const std::function<void(const nlmsghdr*)>& each,
                int* kernelError, const Wait* wait) {
  if (kernelError) *kernelError = 0;
  return talk(protocol, type, 0, hdr, hdrLen, attrs, each, kernelError, wait);
}

}  // namespace base::nl

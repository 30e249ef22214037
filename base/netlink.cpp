#include "base/netlink.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "base/pollwait.h"

namespace base::nl {

namespace {

// How long one dump may wait for the kernel between two answer messages.
constexpr int kReplyWaitMs = 2000;

std::string sysErr(const char* what, int err) {
  return std::string(what) + ": " + std::strerror(err);
}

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

// A netlink socket of `protocol` that closes itself; fd is -1 when it could not be made.
struct Socket {
  int fd;
  explicit Socket(int protocol) : fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, protocol)) {}
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
};

// Whether a datagram came from the kernel. Another process may send to a netlink socket's
// port as well, with any header it likes: only the sender's address, which the kernel fills
// in, tells the kernel's answers apart. (A header's nlmsg_pid is the port id of the request's
// sender in the kernel's answers, not the answer's sender.)
bool fromKernel(const sockaddr_nl& from, socklen_t len) {
  return len >= sizeof from && from.nl_family == AF_NETLINK && from.nl_pid == 0;
}

// Waits until `fd` has an answer to read (`ready`), as `wait` says, without it as long as a
// dump may wait between two messages; an answer that is there is taken, also once the wait is
// over. Not ready without an error after an interruption: call again.
base::Error awaitAnswer(int fd, const Wait* wait, bool& ready) {
  ready = false;
  pollfd p[2] = {{fd, POLLIN, 0}, {wait ? wait->cancelFd : -1, POLLIN, 0}};
  const nfds_t nfds = wait && wait->cancelFd >= 0 ? 2 : 1;
  const int r = ::poll(p, nfds, wait ? base::pollMsUntil(wait->deadline) : kReplyWaitMs);
  if (r < 0) return errno == EINTR ? base::Error() : base::Error(sysErr("netlink: poll", errno));
  if (r == 0 || !(p[0].revents & (POLLIN | POLLERR | POLLHUP))) {
    if (nfds == 2 && p[1].revents != 0) return base::Error("netlink: cancelled");
    return base::Error("netlink: no answer from the kernel");
  }
  ready = true;
  return {};
}

// Receives the next datagram on `fd` into `buf` (grown to its size, so that nothing is cut),
// its length in `n` (0 after an interruption, or for a datagram that another process sent:
// call again). Waits as `wait` says, without it as long as a dump may wait between two
// messages; an answer that is there is taken, also once the wait is over.
base::Error receive(int fd, const Wait* wait, std::vector<char>& buf, size_t& n) {
  n = 0;
  if (buf.size() < (1 << 14)) buf.resize(1 << 14);
  bool ready = false;
  if (base::Error e = awaitAnswer(fd, wait, ready)) return e;
  if (!ready) return {};
  const ssize_t want = ::recv(fd, nullptr, 0, MSG_PEEK | MSG_TRUNC);
  if (want > static_cast<ssize_t>(buf.size())) buf.resize(static_cast<size_t>(want));
  sockaddr_nl from{};
  socklen_t fromLen = sizeof from;
  const ssize_t got =
      ::recvfrom(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
  if (got < 0) {
    if (errno == EINTR) return {};
    // ENOBUFS: answers were dropped because the socket's queue was full.
    return base::Error(sysErr("netlink receive", errno));
  }
  if (fromKernel(from, fromLen)) n = static_cast<size_t>(got);
  return {};
}

// Calls `each` for every whole message of one received datagram (n bytes at buf), in the
// unsigned walk of NLMSG_OK and NLMSG_NEXT: a message whose length is shorter than its header
// or longer than what is left ends the datagram. `each` returns false to stop the walk.
template <typename Each>
void forEachMessage(const char* buf, size_t n, Each each) {
  size_t left = n;
  for (const char* at = buf; left >= sizeof(nlmsghdr);) {
    auto* m = reinterpret_cast<const nlmsghdr*>(at);
    if (m->nlmsg_len < sizeof(nlmsghdr) || m->nlmsg_len > left) break;
    const size_t step = std::min<size_t>(NLMSG_ALIGN(m->nlmsg_len), left);
    at += step;
    left -= step;
    if (!each(m)) return;
  }
}

// The errno value of an NLMSG_ERROR message: 0 for an acknowledgement, -1 when the message is
// too short to hold the code.
int errorCode(const nlmsghdr* m) {
  if (m->nlmsg_len < NLMSG_LENGTH(sizeof(int))) return -1;
  const int e = static_cast<const nlmsgerr*>(NLMSG_DATA(m))->error;
  // A negative errno; negated in unsigned arithmetic, so that no value overflows.
  return e == 0 ? 0 : static_cast<int>(0u - static_cast<unsigned>(e));
}

base::Error talk(int protocol, uint16_t type, uint16_t flags, const void* hdr, size_t hdrLen,
                 const std::vector<char>& attrs,
                 const std::function<void(const nlmsghdr*)>& each, int* kernelError,
                 const Wait* wait, bool* interrupted = nullptr) {
  const Socket sock(protocol);
  const int fd = sock.fd;
  if (fd < 0) return base::Error(sysErr("netlink", errno));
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

  std::vector<char> buf;
  for (;;) {
    size_t n = 0;
    if (base::Error e = receive(fd, wait, buf, n)) return e;
    if (n == 0) continue;
    base::Error err;
    if (readAnswers(buf.data(), n, seq, isDump, each, err, kernelError, interrupted)) return err;
  }
}

}  // namespace

bool readAnswers(const char* buf, size_t n, uint32_t seq, bool isDump,
                 const std::function<void(const nlmsghdr*)>& each, base::Error& err,
                 int* kernelError, bool* interrupted) {
  bool ended = false;
  forEachMessage(buf, n, [&](const nlmsghdr* m) {
    if (m->nlmsg_seq != seq) return true;
    if (interrupted && (m->nlmsg_flags & NLM_F_DUMP_INTR)) *interrupted = true;
    if (m->nlmsg_type == NLMSG_DONE) return !(ended = true);
    if (m->nlmsg_type == NLMSG_ERROR) {
      const int code = errorCode(m);
      if (code < 0) {
        err = base::Error("netlink: error message too short");
      } else if (code > 0) {
        if (kernelError) *kernelError = code;
        err = base::Error(sysErr("netlink", code));
      }
      return !(ended = true);
    }
    each(m);
    return !(ended = !isDump);
  });
  return ended;
}

base::Error dump(uint16_t type, const void* hdr, size_t hdrLen,
                 const std::function<void(const nlmsghdr*)>& each, const Wait* wait) {
  return talk(NETLINK_ROUTE, type, NLM_F_DUMP, hdr, hdrLen, {}, each, nullptr, wait);
}

base::Error wholeDump(uint16_t type, const void* hdr, size_t hdrLen, const std::vector<char>& attrs,
                      const std::function<void()>& begin,
                      const std::function<void(const nlmsghdr*)>& each, const Wait& wait) {
  for (;;) {
    begin();
    bool interrupted = false;
    if (base::Error e = talk(NETLINK_ROUTE, type, NLM_F_DUMP, hdr, hdrLen, attrs, each, nullptr,
                             &wait, &interrupted))
      return e;
    if (!interrupted) return {};
    // The kernel hands out the parts of a dump as they are read, at once, so the wait alone
    // would never end a dump that changes keep interrupting: the deadline and the
    // cancellation are looked at before each new attempt.
    if (std::chrono::steady_clock::now() >= wait.deadline)
      return base::Error("netlink: dump interrupted by changes until the deadline");
    if (wait.cancelFd >= 0) {
      pollfd p{wait.cancelFd, POLLIN, 0};
      if (::poll(&p, 1, 0) > 0) return base::Error("netlink: cancelled");
    }
  }
}

base::Error get(int protocol, uint16_t type, const void* hdr, size_t hdrLen,
                const std::vector<char>& attrs, const std::function<void(const nlmsghdr*)>& each,
                int* kernelError, const Wait* wait) {
  if (kernelError) *kernelError = 0;
  return talk(protocol, type, 0, hdr, hdrLen, attrs, each, kernelError, wait);
}

size_t readManyAnswers(const char* buf, size_t n, uint32_t first, size_t from, size_t to,
                       std::vector<bool>& answered, std::vector<int>& kernelErrors,
                       const std::function<void(size_t, const nlmsghdr*)>& each) {
  to = std::min({to, answered.size(), kernelErrors.size()});
  size_t count = 0;
  forEachMessage(buf, n, [&](const nlmsghdr* m) {
    const uint32_t i = m->nlmsg_seq - first;  // wraps for answers to no request of these
    if (i < from || i >= to || answered[i]) return true;
    if (m->nlmsg_type == NLMSG_ERROR) {
      const int code = errorCode(m);
      if (code == 0) return true;  // an acknowledgement is no answer
      kernelErrors[i] = code;
    } else if (m->nlmsg_type == NLMSG_DONE) {
      return true;
    } else {
      each(i, m);
    }
    answered[i] = true;
    ++count;
    return true;
  });
  return count;
}

base::Error getMany(int protocol, uint16_t type, const void* hdrs, size_t hdrLen, size_t count,
                    const std::function<void(size_t, const nlmsghdr*)>& each,
                    std::vector<int>& kernelErrors, const Wait& wait) {
  kernelErrors.assign(count, 0);
  if (count == 0) return {};
  const Socket sock(protocol);
  if (sock.fd < 0) return base::Error(sysErr("netlink", errno));
  // Errors without a copy of the request: smaller answers, more of them fit the queue.
  int one = 1;
  ::setsockopt(sock.fd, SOL_NETLINK, NETLINK_CAP_ACK, &one, sizeof one);
  // The kernel answers the requests of one datagram while it is being sent, each answer a
  // datagram of its own in the socket's queue: few enough requests at a time that their
  // answers fit it (a queue that overflows fails the exchange, it loses nothing unseen).
  constexpr size_t kAtOnce = 128;
  int queue = 1 << 20;  // as far as the system allows
  ::setsockopt(sock.fd, SOL_SOCKET, SO_RCVBUF, &queue, sizeof queue);
  static std::atomic<uint32_t> seqCounter{1u << 31};
  const uint32_t first = seqCounter.fetch_add(static_cast<uint32_t>(count));
  const size_t msgLen = NLMSG_SPACE(hdrLen);
  // The answers are short (an error, or one socket's description without extensions, some
  // 200 bytes); they are received many at a time, each into a slot of its own. One that does
  // not fit its slot fails the exchange. The slots are not cleared: a slot is read no further
  // than the datagram received into it, and under the heap's threshold for a mapping of its
  // own they cost no page faults of a fresh mapping either.
  constexpr size_t kSlots = 64, kSlotLen = 1024;
  std::vector<char> out;
  const std::unique_ptr<char[]> slots(new char[kSlots * kSlotLen]);
  mmsghdr msgs[kSlots];
  iovec iov[kSlots];
  sockaddr_nl senders[kSlots];
  std::vector<bool> answered(count, false);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  for (size_t from = 0; from < count; from += kAtOnce) {
    const size_t to = std::min(count, from + kAtOnce);
    out.assign((to - from) * msgLen, 0);
    for (size_t i = from; i < to; ++i) {
      auto* nh = reinterpret_cast<nlmsghdr*>(out.data() + (i - from) * msgLen);
      nh->nlmsg_len = static_cast<uint32_t>(NLMSG_LENGTH(hdrLen));
      nh->nlmsg_type = type;
      nh->nlmsg_flags = NLM_F_REQUEST;
      nh->nlmsg_seq = first + static_cast<uint32_t>(i);
      std::memcpy(NLMSG_DATA(nh), static_cast<const char*>(hdrs) + i * hdrLen, hdrLen);
    }
    if (::sendto(sock.fd, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) < 0)
      return base::Error(sysErr("netlink send", errno));
    size_t pending = to - from;
    while (pending > 0) {
      bool ready = false;
      if (base::Error e = awaitAnswer(sock.fd, &wait, ready)) return e;
      if (!ready) continue;
      for (size_t k = 0; k < kSlots; ++k) {
        iov[k] = {slots.get() + k * kSlotLen, kSlotLen};
        msgs[k] = {};
        msgs[k].msg_hdr.msg_iov = &iov[k];
        msgs[k].msg_hdr.msg_iovlen = 1;
        msgs[k].msg_hdr.msg_name = &senders[k];
        msgs[k].msg_hdr.msg_namelen = sizeof senders[k];
      }
      const int got = ::recvmmsg(sock.fd, msgs, kSlots, MSG_DONTWAIT, nullptr);
      if (got < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        // ENOBUFS: answers were dropped because the socket's queue was full.
        return base::Error(sysErr("netlink receive", errno));
      }
      for (int k = 0; k < got; ++k) {
        if (!fromKernel(senders[k], msgs[k].msg_hdr.msg_namelen)) continue;
        if (msgs[k].msg_hdr.msg_flags & MSG_TRUNC) return base::Error("netlink: answer too long");
        pending -= readManyAnswers(slots.get() + static_cast<size_t>(k) * kSlotLen,
                                   msgs[k].msg_len, first, from, to, answered, kernelErrors, each);
      }
    }
  }
  return {};
}

}  // namespace base::nl

#pragma once
// Minimal netlink client with a bounded wait: rtnetlink dump requests, and single requests on
// rtnetlink (a route, a neighbour) or sock_diag (one socket looked up by its addresses).
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"

namespace base::nl {

// One attribute list parsed into (type -> payload) views; later duplicates are ignored.
struct Attrs {
  std::vector<const rtattr*> byType;
  const rtattr* get(unsigned type) const { return type < byType.size() ? byType[type] : nullptr; }
  const void* data(unsigned type) const;
  size_t len(unsigned type) const;
  std::string str(unsigned type) const;
  uint32_t u32(unsigned type, uint32_t def = 0) const;
};
Attrs parseAttrs(const rtattr* first, size_t len);

// How long a request waits for the kernel's answer: until `deadline`, and no longer than until
// the descriptor `cancelFd` (when not negative) turns readable.
struct Wait {
  std::chrono::steady_clock::time_point deadline;
  int cancelFd = -1;
};

// Sends an rtnetlink dump request (`type` with NLM_F_DUMP, `hdr` as the family header) and
// calls `each` for every answer message. Errors of the socket or the kernel become the error.
// Without `wait` each answer message is awaited as long as the kernel may take between two
// messages of a dump; with it, until its deadline or cancellation.
base::Error dump(uint16_t type, const void* hdr, size_t hdrLen,
                 const std::function<void(const nlmsghdr*)>& each, const Wait* wait = nullptr);

// Dumps as `dump` does, with `attrs` after the family header, and again while the kernel
// marks the dump interrupted (NLM_F_DUMP_INTR: a change during it may have hidden entries or
// shown some twice), until the deadline or cancellation of `wait`. `begin` is called before
// each attempt, so that the caller collects afresh. A dump still interrupted then is an error.
base::Error wholeDump(uint16_t type, const void* hdr, size_t hdrLen, const std::vector<char>& attrs,
                      const std::function<void()>& begin,
                      const std::function<void(const nlmsghdr*)>& each, const Wait& wait);

// Sends one request (`type`, the family header and already encoded attributes) without
// NLM_F_DUMP on the netlink `protocol` (NETLINK_ROUTE, NETLINK_SOCK_DIAG) and calls `each` for
// the single answer message. When the kernel answers with an error, `kernelError` (if given)
// receives its errno value; it stays 0 otherwise. Without `wait` the answer is awaited as
// long as one dump waits between two messages.
base::Error get(int protocol, uint16_t type, const void* hdr, size_t hdrLen,
                const std::vector<char>& attrs, const std::function<void(const nlmsghdr*)>& each,
                int* kernelError = nullptr, const Wait* wait = nullptr);

// Sends `count` single requests of one `type` on the netlink `protocol` at once, request i with
// the family header at `hdrs + i * hdrLen` and no attributes, and calls `each(i, m)` for the
// answer message of request i. `kernelErrors` gets one value per request: the errno value of
// the kernel's error answer, 0 when it answered with a message. The answers are awaited until
// the deadline or cancellation of `wait`; an answer missing then, one lost to a full queue of
// the socket, or an error of the socket is the error.
base::Error getMany(int protocol, uint16_t type, const void* hdrs, size_t hdrLen, size_t count,
                    const std::function<void(size_t, const nlmsghdr*)>& each,
                    std::vector<int>& kernelErrors, const Wait& wait);

// Walks the messages of one received datagram (n bytes at buf, aligned for nlmsghdr) for the
// requests numbered `first + i`, i in [from, to), that have no answer yet in `answered`: marks
// each one answered, with the kernel's errno in `kernelErrors[i]` for an error answer or
// `each(i, m)` called for an answer message, and returns how many it answered. Acknowledgements,
// ends of dumps and answers to other requests are passed over.
size_t readManyAnswers(const char* buf, size_t n, uint32_t first, size_t from, size_t to,
                       std::vector<bool>& answered, std::vector<int>& kernelErrors,
                       const std::function<void(size_t, const nlmsghdr*)>& each);

// Walks the messages of one received datagram (n bytes at buf, aligned for nlmsghdr) and
// calls `each` for every answer message of request `seq`. True when the exchange has ended
// (the end of a dump, the kernel's acknowledgement or error, or the answer of a single
// request), with the kernel's error in `err`; false when more datagrams follow. `interrupted`,
// when given, is set when a message of the request carries NLM_F_DUMP_INTR.
bool readAnswers(const char* buf, size_t n, uint32_t seq, bool isDump,
                 const std::function<void(const nlmsghdr*)>& each, base::Error& err,
                 int* kernelError = nullptr, bool* interrupted = nullptr);

// Appends one attribute (header, payload, alignment padding) to `out`.
void addAttr(std::vector<char>& out, uint16_t type, const void* data, size_t len);

}  // namespace base::nl

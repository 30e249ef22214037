// The web probe's judge of this computer: the rule over the kernel's answers, and the wait for
// an answer within the caller's deadline and cancellation.
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/netlink.h"
#include "platform/linux/hostjudge.h"

namespace {

using engine::RouteKind;
using plat::SocketFound;

const char* name(RouteKind k) {
  switch (k) {
    case RouteKind::Local: return "Local";
    case RouteKind::Elsewhere: return "Elsewhere";
    case RouteKind::Unknown: return "Unknown";
  }
  return "?";
}

TEST(HostJudgeRule, PeerByTheKernelsAnswers) {
  constexpr SocketFound C = SocketFound::Connection, L = SocketFound::Listener,
                        N = SocketFound::None, F = SocketFound::Failed;
  constexpr RouteKind Loc = RouteKind::Local, Else = RouteKind::Elsewhere, Unk = RouteKind::Unknown;
  struct Case {
    SocketFound own, other;
    RouteKind flow, want;
    const char* why;
  } cases[] = {
      {C, C, Else, Loc, "a socket of this computer at the other end, whatever the route says now"},
      {C, C, Unk, Loc, "found: nothing more to ask"},
      {C, N, Loc, Loc,
       "no end found, but the flow is routed here: an end no lookup shows (fails closed)"},
      {C, N, Else, Else, "nothing here, and the flow goes elsewhere"},
      {C, N, Unk, Unk, "nothing found, and the flow's route unknown"},
      {C, L, Loc, Loc, "a listener here could hold it (SYN cookie) and the flow is routed here"},
      {C, L, Else, Else, "a listener on the port, but the flow goes elsewhere"},
      {C, L, Unk, Unk, "a listener, and the flow's route unknown"},
      {C, F, Else, Unk, "the other end's lookup failed"},
      {N, N, Else, Unk, "its own socket not found: the kernel's 'none' proves nothing"},
      {N, C, Loc, Unk, "its own socket not found"},
      {L, N, Else, Unk, "a listener in place of its own socket"},
      {F, N, Else, Unk, "its own lookup failed"},
  };
  for (const auto& c : cases) {
    plat::PeerFacts f;
    f.own = c.own;
    f.other = c.other;
    f.flow = c.flow;
    EXPECT_EQ(name(plat::judgePeer(f)), std::string(name(c.want))) << c.why;
  }
}

TEST(HostJudgeRule, LookupsOnSeveralInterfacesCombine) {
  constexpr SocketFound C = SocketFound::Connection, L = SocketFound::Listener,
                        N = SocketFound::None, F = SocketFound::Failed;
  struct Case {
    SocketFound a, b, want;
  } cases[] = {
      {N, N, N}, {N, L, L}, {L, N, L}, {L, L, L}, {N, F, F}, {L, F, F},
      {F, N, F}, {C, N, C}, {N, C, C}, {C, F, C}, {F, C, C}, {L, C, C},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plat::combine(c.a, c.b), c.want)
        << static_cast<int>(c.a) << "+" << static_cast<int>(c.b);
  }
}

// Many lookups of TCP sockets in one exchange, more than go to the kernel at a time: each
// answer is given to its own request, whichever datagram it came in. One request names a
// listening socket of the test; every other one a port that the test holds bound but not
// listening, where the kernel finds nothing.
TEST(NetlinkBatch, AnswersEachRequestInItsPlace) {
  auto boundSocket = [](bool listening) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    if (listening) {
      EXPECT_EQ(listen(s, 1), 0);
    }
    EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
    return std::pair<int, uint16_t>(s, a.sin_port);
  };
  const auto [listener, listenPort] = boundSocket(true);
  const auto [idle, idlePort] = boundSocket(false);
  constexpr size_t kCount = 300, kListener = 250;
  std::vector<inet_diag_req_v2> reqs(kCount);
  for (size_t i = 0; i < kCount; ++i) {
    inet_diag_req_v2& r = reqs[i];
    r.sdiag_family = AF_INET;
    r.sdiag_protocol = IPPROTO_TCP;
    r.idiag_states = ~0u;
    r.id.idiag_sport = i == kListener ? listenPort : idlePort;
    r.id.idiag_dport = htons(static_cast<uint16_t>(1000 + i));
    r.id.idiag_src[0] = r.id.idiag_dst[0] = htonl(INADDR_LOOPBACK);
    r.id.idiag_cookie[0] = r.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  }
  std::vector<int> errors;
  std::vector<size_t> answeredWithMessage;
  const base::Error err = base::nl::getMany(
      NETLINK_SOCK_DIAG, SOCK_DIAG_BY_FAMILY, reqs.data(), sizeof reqs[0], kCount,
      [&](size_t i, const nlmsghdr* m) {
        answeredWithMessage.push_back(i);
        ASSERT_GE(m->nlmsg_len, NLMSG_LENGTH(sizeof(inet_diag_msg)));
        const auto* d = static_cast<const inet_diag_msg*>(NLMSG_DATA(m));
        EXPECT_EQ(d->idiag_state, TCP_LISTEN);
        EXPECT_EQ(d->id.idiag_sport, listenPort);
      },
      // The kernel answers at once: a few seconds only end an exchange that lost its answers.
      errors, {std::chrono::steady_clock::now() + std::chrono::seconds(5), -1});
  ASSERT_FALSE(err) << err.text;
  EXPECT_EQ(answeredWithMessage, std::vector<size_t>{kListener});
  ASSERT_EQ(errors.size(), kCount);
  for (size_t i = 0; i < kCount; ++i)
    EXPECT_EQ(errors[i], i == kListener ? 0 : ENOENT) << "request " << i;
  close(listener);
  close(idle);
}

// Announcements of links applied to a sorted list of interface indexes: which change the list,
// which leave it as it is, and which make it unusable (read afresh).
TEST(LinkAnnouncements, KeepTheListOfInterfaces) {
  struct Msg {
    uint16_t type;
    unsigned char family;
    int index;
  };
  auto datagram = [](const std::vector<Msg>& msgs) {
    std::vector<char> out;
    for (const Msg& m : msgs) {
      std::vector<char> one(NLMSG_SPACE(sizeof(ifinfomsg)) + 8, 0);  // and one attribute's room
      auto* h = reinterpret_cast<nlmsghdr*>(one.data());
      h->nlmsg_len = static_cast<uint32_t>(one.size());
      h->nlmsg_type = m.type;
      auto* link = static_cast<ifinfomsg*>(NLMSG_DATA(h));
      link->ifi_family = m.family;
      link->ifi_index = m.index;
      out.insert(out.end(), one.begin(), one.end());
    }
    return out;
  };
  struct Case {
    const char* what;
    std::vector<Msg> msgs;
    bool understood;
    std::vector<int> after;  // from {1, 5, 9}
  } cases[] = {
      {"a new link is added in its place", {{RTM_NEWLINK, AF_UNSPEC, 7}}, true, {1, 5, 7, 9}},
      {"a change of a link that is there", {{RTM_NEWLINK, AF_UNSPEC, 5}}, true, {1, 5, 9}},
      {"a link removed", {{RTM_DELLINK, AF_UNSPEC, 5}}, true, {1, 9}},
      {"a port that left a bridge is still a link", {{RTM_DELLINK, AF_BRIDGE, 5}}, true, {1, 5, 9}},
      {"another name of a link", {{RTM_NEWLINKPROP, AF_UNSPEC, 9}}, true, {1, 5, 9}},
      {"several in one datagram",
       {{RTM_DELLINK, AF_UNSPEC, 1}, {RTM_NEWLINK, AF_UNSPEC, 12}, {RTM_NEWLINK, AF_UNSPEC, 12}},
       true,
       {5, 9, 12}},
      {"anything else", {{RTM_NEWLINK, AF_UNSPEC, 3}, {RTM_NEWADDR, AF_INET, 9}}, false, {}},
  };
  for (const Case& c : cases) {
    std::vector<int> list = {1, 5, 9};
    const std::vector<char> d = datagram(c.msgs);
    EXPECT_EQ(plat::applyLinkAnnouncements(d.data(), d.size(), list), c.understood) << c.what;
    if (c.understood) {
      EXPECT_EQ(list, c.after) << c.what;
    }
  }
  // A message cut short, or a datagram too short for a header: read afresh.
  std::vector<char> d = datagram({{RTM_NEWLINK, AF_UNSPEC, 7}});
  std::vector<int> list = {1};
  EXPECT_FALSE(plat::applyLinkAnnouncements(d.data(), d.size() - 4, list));
  EXPECT_FALSE(plat::applyLinkAnnouncements(d.data(), NLMSG_HDRLEN - 1, list));
  reinterpret_cast<nlmsghdr*>(d.data())->nlmsg_len = NLMSG_HDRLEN;  // no room for the link
  EXPECT_FALSE(plat::applyLinkAnnouncements(d.data(), d.size(), list));
}

// A dump that the kernel marks interrupted (by any of its messages, its end included) is told
// apart from one that is whole.
TEST(NetlinkDump, InterruptionIsReported) {
  auto message = [](uint16_t type, uint16_t flags) {
    std::vector<char> m(NLMSG_SPACE(sizeof(int)), 0);
    auto* h = reinterpret_cast<nlmsghdr*>(m.data());
    h->nlmsg_len = static_cast<uint32_t>(m.size());
    h->nlmsg_type = type;
    h->nlmsg_flags = static_cast<uint16_t>(NLM_F_MULTI | flags);
    h->nlmsg_seq = 7;
    return m;
  };
  for (const auto& [row, done, want] :
       {std::tuple{0, 0, false}, std::tuple{NLM_F_DUMP_INTR, 0, true},
        std::tuple{0, NLM_F_DUMP_INTR, true}}) {
    std::vector<char> d = message(RTM_NEWLINK, static_cast<uint16_t>(row));
    const std::vector<char> end = message(NLMSG_DONE, static_cast<uint16_t>(done));
    d.insert(d.end(), end.begin(), end.end());
    base::Error err;
    bool interrupted = false;
    int rows = 0;
    EXPECT_TRUE(base::nl::readAnswers(d.data(), d.size(), 7, true, [&](const nlmsghdr*) { ++rows; },
                                      err, nullptr, &interrupted));
    EXPECT_EQ(rows, 1);
    EXPECT_FALSE(err);
    EXPECT_EQ(interrupted, want) << row << " " << done;
  }
}

// The route of an IPv4-mapped IPv6 address is the IPv4 route of the address it stands for: a
// connection to it is IPv4. The IPv6 routes know nothing of ::ffff:127.0.0.1.
TEST(HostJudgeRoute, AMappedAddressIsAskedInIPv4) {
  const unsigned char mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  EXPECT_EQ(name(plat::hostJudge().route(engine::Context::background(), deadline, AF_INET6,
                                         mapped)),
            std::string("Local"));
}

// A netlink message that the kernel takes without any answer (no acknowledgement asked for).
base::Error unanswered(const base::nl::Wait& wait) {
  const char none[4] = {};
  return base::nl::get(NETLINK_ROUTE, NLMSG_NOOP, none, sizeof none, {}, [](const nlmsghdr*) {},
                       nullptr, &wait);
}

// Another process may send to the port of the client's netlink socket, with any header: what
// it sends is no answer of the kernel. The client waits for a request that the kernel never
// answers, in a child process (whose first netlink socket takes the child's process id as its
// port), while this process sends error answers to that port for every sequence number the
// child's request can have. The client must take none of them and wait until its deadline.
TEST(NetlinkSender, AnswersFromAnotherProcessAreNotTaken) {
  using Clock = std::chrono::steady_clock;
  const int spoofer = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  ASSERT_GE(spoofer, 0);
  sockaddr_nl self{};
  self.nl_family = AF_NETLINK;
  ASSERT_EQ(bind(spoofer, reinterpret_cast<sockaddr*>(&self), sizeof self), 0);
  // Error answers (EPERM) for the single requests' and the batches' first sequence numbers.
  std::vector<char> fake;
  for (uint32_t base : {1u, 1u << 31}) {
    for (uint32_t seq = base; seq < base + 400; ++seq) {
      std::vector<char> m(NLMSG_SPACE(sizeof(nlmsgerr)), 0);
      auto* h = reinterpret_cast<nlmsghdr*>(m.data());
      h->nlmsg_len = static_cast<uint32_t>(m.size());
      h->nlmsg_type = NLMSG_ERROR;
      h->nlmsg_seq = seq;
      static_cast<nlmsgerr*>(NLMSG_DATA(h))->error = -EPERM;
      fake.insert(fake.end(), m.begin(), m.end());
    }
  }
  for (bool batch : {false, true}) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const base::nl::Wait wait{Clock::now() + std::chrono::seconds(2), -1};
      std::string text;
      if (batch) {
        const char none[4] = {};
        std::vector<int> errors;
        const base::Error e = base::nl::getMany(NETLINK_ROUTE, NLMSG_NOOP, none, sizeof none, 1,
                                                [](size_t, const nlmsghdr*) {}, errors, wait);
        text = e ? e.text : "answered, error " + std::to_string(errors[0]);
      } else {
        const base::Error e = unanswered(wait);
        text = e ? e.text : "answered";
      }
      (void)!write(out[1], text.data(), text.size());
      _exit(0);
    }
    close(out[1]);
    sockaddr_nl to{};
    to.nl_family = AF_NETLINK;
    to.nl_pid = static_cast<uint32_t>(child);
    int status = 0;
    // Sent until the child has ended; the guard of 30 s only keeps a hang from lasting.
    for (const auto start = Clock::now(); waitpid(child, &status, WNOHANG) == 0;) {
      sendto(spoofer, fake.data(), fake.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      usleep(5000);
      if (Clock::now() - start > std::chrono::seconds(30)) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the child did not end";
      }
    }
    char buf[256] = {};
    const ssize_t n = read(out[0], buf, sizeof buf - 1);
    close(out[0]);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0),
              "netlink: no answer from the kernel")
        << (batch ? "batch" : "single request");
  }
  close(spoofer);
}

TEST(NetlinkWait, EndsAtTheCallersDeadlineOrCancellation) {
  using Clock = std::chrono::steady_clock;
  // Over at the caller's deadline, 3 s: not at the client's own limit of 2 s per request, which
  // ends before it, and not at 5 s, where a wait ends that lets that limit run once more after
  // the deadline. The upper bound lies halfway between 3 s and 5 s, plainly, not on a log
  // scale: the lateness of a busy machine adds the wake-up delay of one thread, a time that does
  // not grow with the length of the wait.
  const auto start = Clock::now();
  base::Error err = unanswered({start + std::chrono::seconds(3), -1});
  const auto waited = Clock::now() - start;
  const auto waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(waited).count();
  EXPECT_GE(waited, std::chrono::seconds(3)) << "waited " << waitedMs << " ms";
  EXPECT_LT(waited, std::chrono::seconds(4)) << "waited " << waitedMs << " ms";
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text, "netlink: no answer from the kernel");

  // Cancelled: over at once, however far the deadline (the guard of 30 s is only reached when
  // the cancellation is not watched, and then the text tells).
  const int cancel = eventfd(1, EFD_CLOEXEC);
  ASSERT_GE(cancel, 0);
  err = unanswered({Clock::now() + std::chrono::seconds(30), cancel});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text, "netlink: cancelled");

  // An answer that is there is taken, also when the deadline has passed or the wait is
  // cancelled.
  const unsigned char loopback[4] = {127, 0, 0, 1};
  const auto ctx = engine::Context::background();
  EXPECT_EQ(
      name(plat::hostJudge().route(ctx, Clock::now() - std::chrono::seconds(1), AF_INET, loopback)),
      std::string("Local"));
  auto [cancelled, cancelIt] = engine::Context::withCancel(ctx);
  cancelIt();
  EXPECT_EQ(name(plat::hostJudge().route(cancelled, Clock::now() + std::chrono::seconds(30),
                                         AF_INET, loopback)),
            std::string("Local"));
  close(cancel);
}

}  // namespace

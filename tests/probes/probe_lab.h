#pragma once
// A throw-away network namespace for live probe tests: the body runs on a thread of its
// own that has left the machine's network namespace, so every socket it opens and every
// peer process it starts sees only the namespace's loopback (and what the set-up adds).
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"

// Skips the current test, visibly, where live tests cannot run.
#define SKIP_UNLESS_LIVE()                                               \
  do {                                                                   \
    if (auto why = lab::skipReason(); !why.empty()) GTEST_SKIP() << why; \
  } while (0)

namespace lab {

// Empty when live tests can run here, else the reason to skip them.
std::string skipReason();

// Runs `setup` shell commands (after "ip link set lo up") and then `body` on a new thread
// inside a fresh network namespace; returns "" or what went wrong before the body ran.
std::string inNetns(const std::vector<std::string>& setup, const std::function<void()>& body);

constexpr uint32_t ip(int a, int b, int c, int d) {
  return (uint32_t(a) << 24) | (uint32_t(b) << 16) | (uint32_t(c) << 8) | uint32_t(d);
}

std::string hex(const std::string& bytes);

// A peer process with its standard output on a pipe; terminated (by its PID) when destroyed.
class Peer : public testsupport::Process {
 public:
  using Process::Process;
  // Waits for the "ready" line.
  bool waitReady(std::chrono::milliseconds limit = std::chrono::seconds(30));
};

// Calls `cancel` on a thread of its own once `reached` returns, that is once the probe has come
// to the step the cancellation is meant for; `reached` waits for that with a hang guard and says
// whether the step came. Joined at the latest when the object ends.
class CancelWhen {
 public:
  CancelWhen(std::function<void()> cancel, std::function<bool()> reached);
  ~CancelWhen();
  CancelWhen(const CancelWhen&) = delete;
  CancelWhen& operator=(const CancelWhen&) = delete;
  // Waits for the cancel; the moment it happened.
  std::chrono::steady_clock::time_point join();
  // Whether the awaited step came (once joined).
  bool came() const { return came_; }

 private:
  std::atomic<bool> came_{false};
  std::chrono::steady_clock::time_point at_;
  std::thread thread_;
};

// The TCP sockets of the calling thread's network namespace that connect to `ip` and are in
// `state` (as /proc/net/tcp numbers it: 1 established, 2 SYN sent).
int tcpSocketsTo(uint32_t ip, int state);

// The peers script next to this test's sources.
std::string peersScript();

}  // namespace lab

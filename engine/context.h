#pragma once
// Cancellation context: a tree of cancellable scopes with optional deadlines.
//
// A scan run owns one context, each scan round a child of it, and single requests
// may derive children with a time limit. Cancelling a context cancels all of its
// descendants. Every context exposes a file descriptor (an eventfd) that becomes
// readable once the context is done, so poll loops wake at once on cancellation;
// deadlines are not signalled through the descriptor, poll loops bound their wait
// with remaining() instead.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace engine {

class Context;
using Ctx = std::shared_ptr<Context>;
using CancelFunc = std::function<void()>;

class Context : public std::enable_shared_from_this<Context> {
 public:
  using Clock = std::chrono::steady_clock;
  using Duration = Clock::duration;

  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // The root context: never cancelled, no deadline.
  static Ctx background();
  // A child that is cancelled by the returned function or when the parent is done.
  static std::pair<Ctx, CancelFunc> withCancel(const Ctx& parent);
  // A child that is also done once `limit` has passed.
  static std::pair<Ctx, CancelFunc> withTimeout(const Ctx& parent, Duration limit);
  static std::pair<Ctx, CancelFunc> withDeadline(const Ctx& parent, Clock::time_point deadline);

  // Cancelled explicitly (itself or an ancestor) or past its deadline.
  bool done() const;
  // Done because the deadline passed (and not cancelled before).
  bool deadlineExceeded() const;
  // "context canceled", "context deadline exceeded" or "" while not done.
  std::string err() const;
  bool hasDeadline() const { return hasDeadline_; }
  Clock::time_point deadline() const { return deadline_; }
  // Time left until the deadline (Duration::max() without one; zero when past it).
  Duration remaining() const;
  // Milliseconds to pass to poll(): min(limitMs, time to the deadline), 0 once done;
  // limitMs < 0 means no own limit (-1 returned when the context has no deadline either).
  int pollTimeout(int limitMs) const;
  // Descriptor that becomes readable when the context is cancelled (not on deadline).
  int fd() const { return efd_; }
  // Blocks until the context is done or `limit` has passed; returns done().
  bool waitFor(Duration limit) const;
  void cancel();

 private:
  Context(bool hasDeadline, Clock::time_point deadline);
  static std::pair<Ctx, CancelFunc> makeChild(const Ctx& parent, bool hasDeadline,
                                              Clock::time_point deadline);
  void signal();

  const bool hasDeadline_;
  const Clock::time_point deadline_;
  int efd_ = -1;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool cancelled_ = false;
  std::vector<std::weak_ptr<Context>> children_;
};

}  // namespace engine

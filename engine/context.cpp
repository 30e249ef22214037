#include "engine/context.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace engine {

Context::Context(bool hasDeadline, Clock::time_point deadline)
    : hasDeadline_(hasDeadline), deadline_(deadline) {
  efd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

Context::~Context() {
  if (efd_ >= 0) ::close(efd_);
}

Ctx Context::background() {
  static Ctx root(new Context(false, Clock::time_point::max()));
  return root;
}

std::pair<Ctx, CancelFunc> Context::makeChild(const Ctx& parent, bool hasDeadline,
                                              Clock::time_point deadline) {
  if (parent && parent->hasDeadline_) {
    deadline = hasDeadline ? std::min(deadline, parent->deadline_) : parent->deadline_;
    hasDeadline = true;
  }
  Ctx child(new Context(hasDeadline, deadline));
  if (parent) {
    bool parentCancelled;
    {
      std::lock_guard<std::mutex> lk(parent->mu_);
      parentCancelled = parent->cancelled_;
      if (!parentCancelled) {
        auto& ch = parent->children_;
        ch.erase(std::remove_if(ch.begin(), ch.end(), [](const auto& w) { return w.expired(); }),
                 ch.end());
        ch.push_back(child);
      }
    }
    if (parentCancelled) child->cancel();
  }
  std::weak_ptr<Context> weak = child;
  return {child, [weak] {
            if (auto c = weak.lock()) c->cancel();
          }};
}

std::pair<Ctx, CancelFunc> Context::withDeadline(const Ctx& parent, Clock::time_point deadline) {
  return makeChild(parent, true, deadline);
}

std::pair<Ctx, CancelFunc> Context::withCancel(const Ctx& parent) {
  return makeChild(parent, false, Clock::time_point::max());
}

std::pair<Ctx, CancelFunc> Context::withTimeout(const Ctx& parent, Duration limit) {
  return withDeadline(parent, Clock::now() + limit);
}

bool Context::done() const {
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (cancelled_) return true;
  }
  return hasDeadline_ && Clock::now() >= deadline_;
}

bool Context::deadlineExceeded() const {
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (cancelled_) return false;
  }
  return hasDeadline_ && Clock::now() >= deadline_;
}

std::string Context::err() const {
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (cancelled_) return "context canceled";
  }
  if (hasDeadline_ && Clock::now() >= deadline_) return "context deadline exceeded";
  return "";
}

Context::Duration Context::remaining() const {
  if (!hasDeadline_) return Duration::max();
  auto now = Clock::now();
  return now >= deadline_ ? Duration::zero() : deadline_ - now;
}

int Context::pollTimeout(int limitMs) const {
  if (done()) return 0;
  if (!hasDeadline_) return limitMs;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(remaining()).count() + 1;
  if (limitMs < 0) return static_cast<int>(std::min<int64_t>(left, INT32_MAX));
  return static_cast<int>(std::min<int64_t>(left, limitMs));
}

bool Context::waitFor(Duration limit) const {
  auto until = Clock::now() + limit;
  if (hasDeadline_) until = std::min(until, deadline_);
  std::unique_lock<std::mutex> lk(mu_);
  cv_.wait_until(lk, until, [&] { return cancelled_; });
  lk.unlock();
  return done();
}

void Context::signal() {
  if (efd_ >= 0) {
    uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(efd_, &one, sizeof one);
  }
}

void Context::cancel() {
  std::vector<std::shared_ptr<Context>> children;
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (cancelled_) return;
    cancelled_ = true;
    for (auto& w : children_)
      if (auto c = w.lock()) children.push_back(std::move(c));
    children_.clear();
  }
  signal();
  cv_.notify_all();
  for (auto& c : children) c->cancel();
}

}  // namespace engine

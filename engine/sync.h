#pragma once
// Small synchronisation kit for the engine's worker pools.
//
//   Semaphore    counting semaphore whose acquire gives up when a context is done
//   Handover<T>  unbuffered hand-over: a producer passes one job straight to a waiting
//                worker and blocks until a worker has taken it (the probe workers)
//   BoundedQueue<T>  queue with a fixed capacity (the fingerprint workers)
//
// Every wait ends as soon as the context passed in is done: deadlines are honoured
// exactly, cancellation is noticed within kCancelCheck (contexts signal cancellation
// only through their descriptor, which a condition variable cannot wait on).
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "engine/context.h"

namespace engine {

// Longest time a blocked wait takes to notice that its context was cancelled.
inline constexpr std::chrono::milliseconds kCancelCheck{20};

// Waits on `cv` until `ready()` holds or `ctx` is done; returns ready(). A null ctx
// waits without limit.
template <class Pred>
bool waitReady(std::condition_variable& cv, std::unique_lock<std::mutex>& lk, const Ctx& ctx,
               Pred ready) {
  while (!ready()) {
    if (!ctx) {
      cv.wait(lk);
      continue;
    }
    if (ctx->done()) return ready();
    auto until = Context::Clock::now() + kCancelCheck;
    if (ctx->hasDeadline() && ctx->deadline() < until) until = ctx->deadline();
    cv.wait_until(lk, until);
  }
  return true;
}

class Semaphore {
 public:
  explicit Semaphore(int64_t slots) : free_(slots) {}
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  // Takes one slot, waiting for one to become free; false (and no slot taken) when
  // ctx is done first. A context that is already done takes no slot.
  bool acquire(const Ctx& ctx);
  // Takes a slot only when one is free right now.
  bool tryAcquire();
  // Gives back a slot taken by acquire or tryAcquire.
  void release();
  int64_t available() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  int64_t free_;
};

// Unbuffered hand-over of jobs from producers to workers. put() returns only once a
// worker has taken the job (true) or the context is done or the hand-over closed
// (false; the job was then taken by nobody).
template <class T>
class Handover {
 public:
  Handover() = default;
  Handover(const Handover&) = delete;
  Handover& operator=(const Handover&) = delete;

  bool put(const Ctx& ctx, T job) {
    std::unique_lock<std::mutex> lk(mu_);
    // One offer at a time: wait until the slot is free.
    if (!waitReady(producers_, lk, ctx, [&] { return closed_ || !slot_; }) || closed_)
      return false;
    slot_.emplace(std::move(job));
    uint64_t mine = ++offered_;
    workers_.notify_one();
    if (waitReady(producers_, lk, ctx, [&] { return taken_ >= mine || closed_; }) &&
        taken_ >= mine)
      return true;
    // Nobody took it in time: withdraw the offer (it is still in the slot).
    slot_.reset();
    producers_.notify_all();
    return false;
  }

  // Waits for the next job; nothing when the hand-over is closed or ctx is done.
  std::optional<T> take(const Ctx& ctx) {
    std::unique_lock<std::mutex> lk(mu_);
    if (!waitReady(workers_, lk, ctx, [&] { return closed_ || slot_.has_value(); }) ||
        !slot_)
      return std::nullopt;
    std::optional<T> job(std::move(slot_));
    slot_.reset();
    taken_ = offered_;
    producers_.notify_all();
    return job;
  }

  // Ends the hand-over: waiting and later put() and take() calls return at once.
  void close() {
    std::lock_guard<std::mutex> lk(mu_);
    closed_ = true;
    slot_.reset();
    producers_.notify_all();
    workers_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable producers_, workers_;
  std::optional<T> slot_;
  uint64_t offered_ = 0, taken_ = 0;
  bool closed_ = false;
};

// FIFO with a fixed capacity. After close(), pushes fail and pops drain what is left.
template <class T>
class BoundedQueue {
 public:
  explicit BoundedQueue(size_t capacity) : cap_(capacity ? capacity : 1) {}
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // Adds without waiting; false when full or closed.
  bool tryPush(T v) {
    std::lock_guard<std::mutex> lk(mu_);
    if (closed_ || q_.size() >= cap_) return false;
    q_.push_back(std::move(v));
    notEmpty_.notify_one();
    return true;
  }

  // Adds, waiting for room; false when closed or ctx is done first.
  bool push(const Ctx& ctx, T v) {
    std::unique_lock<std::mutex> lk(mu_);
    if (!waitReady(notFull_, lk, ctx, [&] { return closed_ || q_.size() < cap_; }) || closed_)
      return false;
    q_.push_back(std::move(v));
    notEmpty_.notify_one();
    return true;
  }

  // Next item, waiting for one; nothing when closed and empty, or when ctx is done first.
  std::optional<T> pop(const Ctx& ctx) {
    std::unique_lock<std::mutex> lk(mu_);
    if (!waitReady(notEmpty_, lk, ctx, [&] { return closed_ || !q_.empty(); }) || q_.empty())
      return std::nullopt;
    std::optional<T> v(std::move(q_.front()));
    q_.pop_front();
    notFull_.notify_one();
    return v;
  }

  void close() {
    std::lock_guard<std::mutex> lk(mu_);
    closed_ = true;
    notEmpty_.notify_all();
    notFull_.notify_all();
  }

  size_t size() const {
    std::lock_guard<std::mutex> lk(mu_);
    return q_.size();
  }
  size_t capacity() const { return cap_; }
  bool closed() const {
    std::lock_guard<std::mutex> lk(mu_);
    return closed_;
  }

 private:
  const size_t cap_;
  mutable std::mutex mu_;
  std::condition_variable notEmpty_, notFull_;
  std::deque<T> q_;
  bool closed_ = false;
};

}  // namespace engine

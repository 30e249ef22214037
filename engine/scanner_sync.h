#pragma once
// The scanner's own synchronisation pieces: a counting semaphore whose wait ends on
// cancellation, an unbuffered hand-over queue and a bounded queue.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "engine/context.h"

namespace engine::scansync {

// How often a blocked wait looks at its context. Cancellation has no condition variable
// of ours to signal, so waits that must end on it wake up at this pace.
inline constexpr std::chrono::milliseconds kCancelPoll{10};

// Counting semaphore; acquire() gives up when the context is done.
class slotSemaphore {
 public:
  explicit slotSemaphore(int slots) : free_(slots) {}
  // True with a slot held; false (and no slot) once `ctx` is done first.
  bool acquire(const Ctx& ctx) {
    std::unique_lock<std::mutex> lk(mu_);
    while (free_ == 0) {
      if (ctx->done()) return false;
      cv_.wait_for(lk, kCancelPoll);
    }
    if (ctx->done()) return false;
    --free_;
    return true;
  }
  void release() {
    {
      std::lock_guard<std::mutex> lk(mu_);
      ++free_;
    }
    cv_.notify_one();
  }
  int available() const {
    std::lock_guard<std::mutex> lk(mu_);
    return free_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  int free_;
};

// Unbuffered queue: give() returns only once a taker has the item (or the context is done).
template <class T>
class handOver {
 public:
  // True when a taker took the item; false when `ctx` was done first (the item is dropped).
  bool give(T item, const Ctx& ctx) {
    std::unique_lock<std::mutex> lk(mu_);
    if (ctx->done()) return false;
    slot_ = std::move(item);
    ++seq_;
    const uint64_t mine = seq_;
    takers_.notify_one();
    while (taken_ < mine) {
      if (ctx->done()) {
        slot_.reset();
        taken_ = mine;  // nobody may take it any more
        return false;
      }
      giver_.wait_for(lk, kCancelPoll);
    }
    return true;
  }
  // The next item, or nothing once the queue is closed.
  std::optional<T> take() {
    std::unique_lock<std::mutex> lk(mu_);
    takers_.wait(lk, [&] { return slot_.has_value() || closed_; });
    if (!slot_) return std::nullopt;
    std::optional<T> out = std::move(slot_);
    slot_.reset();
    taken_ = seq_;
    giver_.notify_one();
    return out;
  }
  void close() {
    {
      std::lock_guard<std::mutex> lk(mu_);
      closed_ = true;
    }
    takers_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable takers_, giver_;
  std::optional<T> slot_;
  uint64_t seq_ = 0, taken_ = 0;
  bool closed_ = false;
};

// Bounded FIFO: push() waits while full; pop() returns nothing once closed and empty.
template <class T>
class boundedQueue {
 public:
  explicit boundedQueue(size_t cap) : cap_(cap) {}
  void push(T item) {
    std::unique_lock<std::mutex> lk(mu_);
    notFull_.wait(lk, [&] { return q_.size() < cap_; });
    q_.push_back(std::move(item));
    lk.unlock();
    notEmpty_.notify_one();
  }
  std::optional<T> pop() {
    std::unique_lock<std::mutex> lk(mu_);
    notEmpty_.wait(lk, [&] { return !q_.empty() || closed_; });
    if (q_.empty()) return std::nullopt;
    T out = std::move(q_.front());
    q_.pop_front();
    lk.unlock();
    notFull_.notify_one();
    return out;
  }
  void close() {
    {
      std::lock_guard<std::mutex> lk(mu_);
      closed_ = true;
    }
    notEmpty_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable notFull_, notEmpty_;
  std::deque<T> q_;
  size_t cap_;
  bool closed_ = false;
};

}  // namespace engine::scansync

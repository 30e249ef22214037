#include "engine/sync.h"

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using engine::BoundedQueue;
using engine::Context;
using engine::Handover;
using engine::Semaphore;

namespace {

// How long a wait that ends on a cancellation, a deadline or a close may take before the test
// calls it hung; far above what it needs, also in a sanitizer build on a busy machine.
constexpr std::chrono::seconds kHangGuard{30};

// Runs `fn` on a thread and reports whether it finished within `limit`.
template <class F>
bool finishesWithin(std::chrono::milliseconds limit, F fn) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    fn();
    done = true;
  });
  auto until = std::chrono::steady_clock::now() + limit;
  while (!done && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  bool ok = done;
  t.join();
  return ok;
}

}  // namespace

TEST(Semaphore, CountsSlotsAndWaitsForRelease) {
  Semaphore sem(2);
  auto ctx = Context::background();
  EXPECT_TRUE(sem.acquire(ctx));
  EXPECT_TRUE(sem.tryAcquire());
  EXPECT_FALSE(sem.tryAcquire());
  EXPECT_EQ(sem.available(), 0);

  std::atomic<bool> got{false};
  std::thread waiter([&] { got = sem.acquire(ctx); });
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(got);
  sem.release();
  waiter.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(sem.available(), 0);
}

TEST(Semaphore, AcquireGivesUpWhenContextEnds) {
  Semaphore sem(0);
  // Cancelled while waiting, deadline passing while waiting, already done before the call.
  auto [cancelled, cancel] = Context::withCancel(Context::background());
  std::thread canceller([c = cancel] {
    std::this_thread::sleep_for(30ms);
    c();
  });
  EXPECT_TRUE(finishesWithin(kHangGuard, [&, ctx = cancelled] { EXPECT_FALSE(sem.acquire(ctx)); }));
  canceller.join();

  auto [timed, stop] = Context::withTimeout(Context::background(), 40ms);
  EXPECT_TRUE(finishesWithin(kHangGuard, [&, ctx = timed] { EXPECT_FALSE(sem.acquire(ctx)); }));

  Semaphore one(1);
  EXPECT_FALSE(one.acquire(cancelled));
  EXPECT_EQ(one.available(), 1) << "a done context must not take a slot";
  stop();
}

TEST(Semaphore, NeverExceedsItsSlotsUnderLoad) {
  Semaphore sem(3);
  std::atomic<int> inside{0}, most{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < 16; ++i)
    ts.emplace_back([&] {
      for (int k = 0; k < 50; ++k) {
        ASSERT_TRUE(sem.acquire(Context::background()));
        int now = ++inside;
        int prev = most.load();
        while (now > prev && !most.compare_exchange_weak(prev, now)) {
        }
        std::this_thread::yield();
        --inside;
        sem.release();
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_LE(most.load(), 3);
  EXPECT_EQ(sem.available(), 3);
}

TEST(Handover, PutReturnsOnlyOnceAWorkerTookTheJob) {
  Handover<int> h;
  auto ctx = Context::background();
  std::atomic<bool> putDone{false};
  std::thread producer([&] {
    EXPECT_TRUE(h.put(ctx, 7));
    putDone = true;
  });
  std::this_thread::sleep_for(40ms);
  EXPECT_FALSE(putDone) << "no worker has taken the job yet";
  auto job = h.take(ctx);
  producer.join();
  ASSERT_TRUE(job.has_value());
  EXPECT_EQ(*job, 7);
}

TEST(Handover, EveryJobReachesExactlyOneWorker) {
  Handover<int> h;
  auto ctx = Context::background();
  std::mutex mu;
  std::multiset<int> seen;
  std::vector<std::thread> workers;
  for (int w = 0; w < 8; ++w)
    workers.emplace_back([&] {
      while (auto job = h.take(ctx)) {
        std::lock_guard<std::mutex> lk(mu);
        seen.insert(*job);
      }
    });
  std::vector<std::thread> producers;
  for (int p = 0; p < 2; ++p)
    producers.emplace_back([&, p] {
      for (int i = 0; i < 500; ++i) EXPECT_TRUE(h.put(ctx, p * 1000 + i));
    });
  for (auto& t : producers) t.join();
  h.close();
  for (auto& t : workers) t.join();
  ASSERT_EQ(seen.size(), 1000u);
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < 500; ++i) EXPECT_EQ(seen.count(p * 1000 + i), 1u);
}

TEST(Handover, WaitsEndOnCancelAndClose) {
  // A producer with no worker gives up when its context is cancelled; the job is withdrawn.
  Handover<int> h;
  auto [ctx, cancel] = Context::withCancel(Context::background());
  std::thread canceller([c = cancel] {
    std::this_thread::sleep_for(30ms);
    c();
  });
  EXPECT_TRUE(finishesWithin(kHangGuard, [&, c = ctx] { EXPECT_FALSE(h.put(c, 1)); }));
  canceller.join();
  auto [later, stop] = Context::withTimeout(Context::background(), 30ms);
  EXPECT_FALSE(h.take(later).has_value()) << "a withdrawn job must not reach a worker";

  // A worker waiting without a deadline leaves once the hand-over closes; puts then fail.
  Handover<int> closing;
  std::thread closer([&] {
    std::this_thread::sleep_for(30ms);
    closing.close();
  });
  EXPECT_TRUE(finishesWithin(kHangGuard, [&] {
    EXPECT_FALSE(closing.take(Context::background()).has_value());
  }));
  closer.join();
  EXPECT_FALSE(closing.put(Context::background(), 2));
  stop();
}

TEST(BoundedQueue, KeepsOrderAndCapacity) {
  BoundedQueue<int> q(2);
  auto ctx = Context::background();
  EXPECT_TRUE(q.tryPush(1));
  EXPECT_TRUE(q.push(ctx, 2));
  EXPECT_FALSE(q.tryPush(3)) << "full";
  auto [timed, stop] = Context::withTimeout(ctx, 30ms);
  EXPECT_FALSE(q.push(timed, 3)) << "blocking push gives up with its context";
  EXPECT_EQ(q.size(), 2u);

  std::thread consumer([&] {
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(q.pop(ctx), 1);
  });
  EXPECT_TRUE(q.push(ctx, 3)) << "blocking push waits for room";
  consumer.join();
  EXPECT_EQ(q.pop(ctx), 2);
  EXPECT_EQ(q.pop(ctx), 3);
  stop();
}

TEST(BoundedQueue, CloseDrainsThenEnds) {
  BoundedQueue<int> q(4);
  auto ctx = Context::background();
  q.tryPush(1);
  q.tryPush(2);
  q.close();
  EXPECT_FALSE(q.tryPush(3));
  EXPECT_FALSE(q.push(ctx, 3));
  EXPECT_EQ(q.pop(ctx), 1);
  EXPECT_EQ(q.pop(ctx), 2);
  EXPECT_EQ(q.pop(ctx), std::nullopt);

  // A pop waiting on an empty queue ends on close and on cancellation.
  BoundedQueue<int> empty(1);
  std::thread closer([&] {
    std::this_thread::sleep_for(30ms);
    empty.close();
  });
  EXPECT_TRUE(finishesWithin(kHangGuard, [&] { EXPECT_EQ(empty.pop(ctx), std::nullopt); }));
  closer.join();

  BoundedQueue<int> idle(1);
  auto [c, cancel] = Context::withCancel(ctx);
  std::thread canceller([f = cancel] {
    std::this_thread::sleep_for(30ms);
    f();
  });
  EXPECT_TRUE(finishesWithin(kHangGuard, [&, cc = c] { EXPECT_EQ(idle.pop(cc), std::nullopt); }));
  canceller.join();
}

#include "engine/context.h"

#include <poll.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using engine::Context;

TEST(Context, CancelReachesDescendantsAndWakesPoll) {
  auto [run, cancelRun] = Context::withCancel(Context::background());
  auto [round, cancelRound] = Context::withCancel(run);
  auto [req, cancelReq] = Context::withTimeout(round, 10s);
  EXPECT_FALSE(req->done());
  EXPECT_EQ(req->err(), "");

  std::thread t([c = cancelRun] {
    std::this_thread::sleep_for(20ms);
    c();
  });
  pollfd p{req->fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 30000), 1);  // the limit only guards against a hang
  t.join();
  EXPECT_TRUE(run->done());
  EXPECT_TRUE(round->done());
  EXPECT_TRUE(req->done());
  EXPECT_EQ(req->err(), "context canceled");
  EXPECT_FALSE(Context::background()->done());
}

TEST(Context, DeadlineIsInheritedAndReported) {
  auto [outer, c1] = Context::withTimeout(Context::background(), 30ms);
  auto [inner, c2] = Context::withTimeout(outer, 10s);
  EXPECT_TRUE(inner->hasDeadline());
  EXPECT_LE(inner->deadline(), outer->deadline());
  EXPECT_LE(inner->pollTimeout(5000), 31);
  EXPECT_EQ(inner->pollTimeout(-1) <= 31, true);
  EXPECT_TRUE(inner->waitFor(5s));
  EXPECT_TRUE(inner->deadlineExceeded());
  EXPECT_EQ(inner->err(), "context deadline exceeded");
  EXPECT_EQ(inner->pollTimeout(100), 0);
  auto [plain, c3] = Context::withCancel(Context::background());
  EXPECT_EQ(plain->pollTimeout(-1), -1);
  EXPECT_EQ(plain->pollTimeout(250), 250);
}

TEST(Context, ChildOfCancelledParentStartsDone) {
  auto [parent, cancel] = Context::withCancel(Context::background());
  cancel();
  auto [child, c2] = Context::withCancel(parent);
  EXPECT_TRUE(child->done());
  pollfd p{child->fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 1);
  EXPECT_FALSE(child->waitFor(0ms) == false);
}

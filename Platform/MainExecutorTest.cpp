/*
 * Drives the shared executor from the main thread while workers post to it, and checks order,
 * delays and timeouts. The tests share one instance, so a task left queued by one would run in the
 * next with references to dead locals.
 */
#include "Platform/MainExecutor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace orvane::platform {
namespace {

using namespace std::chrono_literals;

TEST(MainExecutor, RunsPostedWorkOnTheMainThreadInOrder) {
  MainExecutor& main = MainExecutor::shared();
  ASSERT_TRUE(main.isCurrent());
  std::vector<int> order;
  std::atomic<bool> otherThreadSawMain{true};
  std::thread worker([&] {
    otherThreadSawMain = main.isCurrent();
    main.post([&] { order.push_back(1); });
    main.post([&] {
      order.push_back(2);
      main.post([&] { order.push_back(3); });  // posted while draining: runs in the same drain
    });
  });
  // After the join both posts are queued, so a single drain sees them.
  worker.join();
  main.runUntilIdle();
  EXPECT_FALSE(otherThreadSawMain);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(MainExecutor, DelayedTasksRunWhenDueAndInDeadlineOrder) {
  MainExecutor& main = MainExecutor::shared();
  std::vector<int> order;
  // Posted latest deadline first, so running in posting order would give 2, 1.
  main.postAfter(60ms, [&] { order.push_back(2); });
  main.postAfter(20ms, [&] { order.push_back(1); });
  main.runUntilIdle();
  EXPECT_TRUE(order.empty()) << "not due yet";
  EXPECT_TRUE(main.runUntil([&] { return order.size() == 2; }, 2s));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(MainExecutor, RunUntilWakesForWorkPostedFromAnotherThread) {
  MainExecutor& main = MainExecutor::shared();
  bool done = false;
  std::thread worker([&] {
    std::this_thread::sleep_for(20ms);
    main.post([&] { done = true; });
  });
  EXPECT_TRUE(main.runUntil([&] { return done; }, 5s));
  worker.join();
  // The condition never holds, so this returns false once the 10 ms have passed.
  EXPECT_FALSE(main.runUntil([] { return false; }, 10ms));
}

}  // namespace
}  // namespace orvane::platform

/*
 * Checks the concurrency limit and the destructor, using latches instead of sleeps to bring the
 * workers into a known state.
 */
#include "Platform/OperationQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <mutex>
#include <vector>

namespace orvane::platform {
namespace {

TEST(OperationQueue, RunsAtMostTheLimitAtOnceAndEverythingInTheEnd) {
  OperationQueue queue(3);
  std::atomic<int> running = 0, most = 0, done = 0;
  // The first three hold until all three run together, so a queue that starts more would
  // show it in `most`.
  std::latch together(3);
  for (int i = 0; i < 12; ++i) {
    queue.addOperation([&, i](std::stop_token) {
      const int now = ++running;
      int seen = most.load();
      // Raises the maximum to now. A failed exchange reloads seen, so the loop ends once another
      // thread has stored at least as much.
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      if (i < 3) together.arrive_and_wait();
      --running;
      ++done;
    });
  }
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(done, 12);
  EXPECT_EQ(most, 3);
}

TEST(OperationQueue, DestroyingItDropsWhatHasNotStartedAndStopsWhatRuns) {
  std::atomic<int> started = 0;
  std::latch running(1);
  {
    OperationQueue queue(1);
    queue.addOperation([&](std::stop_token stop) {
      ++started;
      running.count_down();
      while (!stop.stop_requested()) std::this_thread::yield();
    });
    for (int i = 0; i < 5; ++i) queue.addOperation([&](std::stop_token) { ++started; });
    // Makes sure the first operation is running before the queue is destroyed; the other five are
    // still pending behind it, so started stays 1.
    running.wait();
  }
  EXPECT_EQ(started, 1);
}

}  // namespace
}  // namespace orvane::platform

/*
 * Tests the debouncer mostly on a manual clock, so time passes only when a test calls `advance`.
 * The last test uses the main executor's real timer instead.
 */
#include "OrvaneCore/foundations/Debouncer.h"

#include <gtest/gtest.h>

#include "Platform/MainExecutor.h"
#include "testing/ManualClock.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using platform::MainExecutor;

class DebouncerTest : public ::testing::Test {
 protected:
  testing::ManualClock clock;
  Debouncer::Wait wait() {
    return [this](Debouncer::Duration d, std::stop_token stop, std::function<void(bool)> done) {
      clock.wait(d, std::move(stop), std::move(done));
    };
  }
  void advance(std::chrono::milliseconds by) {
    clock.advance(by);
    // The wait's report is only posted to the main executor, so it must be drained before a test
    // can see the action's effect.
    MainExecutor::shared().runUntilIdle();
  }
};

TEST_F(DebouncerTest, OnlyTheLastOfABurstRunsADelayAfterTheLastCall) {
  Debouncer debouncer(100ms, wait());
  std::vector<int> ran;
  debouncer.schedule([&] { ran.push_back(1); });
  advance(10ms);
  debouncer.schedule([&] { ran.push_back(2); });
  advance(10ms);
  debouncer.schedule([&] { ran.push_back(3); });
  // The calls came at 0, 10 and 20 ms, so the last is due at 120. This step ends at 119, past the
  // 100 and 110 of the replaced calls, and one more millisecond runs the third.
  advance(99ms);
  EXPECT_TRUE(ran.empty());
  advance(1ms);
  EXPECT_EQ(ran, std::vector<int>{3});
}

TEST_F(DebouncerTest, CancelPreventsTheActionAndLaterSchedulesWork) {
  Debouncer debouncer(100ms, wait());
  std::vector<int> ran;
  debouncer.schedule([&] { ran.push_back(1); });
  debouncer.cancel();
  bool idle = false;
  debouncer.waitUntilIdle([&] { idle = true; });
  // One millisecond is far short of the 100 ms delay, but it drains the executor, which delivers
  // the stopped wait's report.
  advance(1ms);
  EXPECT_TRUE(idle) << "a cancelled wait ends without waiting out its delay";
  advance(200ms);
  EXPECT_TRUE(ran.empty());

  debouncer.schedule([&] { ran.push_back(2); });
  advance(100ms);
  EXPECT_EQ(ran, std::vector<int>{2});
}

TEST_F(DebouncerTest, WaitUntilIdleReturnsAfterTheActionRan) {
  Debouncer debouncer(50ms, wait());
  bool idle = false;
  debouncer.waitUntilIdle([&] { idle = true; });
  EXPECT_TRUE(idle) << "nothing scheduled: at once";

  std::vector<std::string> events;
  debouncer.schedule([&] { events.push_back("action"); });
  debouncer.waitUntilIdle([&] { events.push_back("idle"); });
  advance(50ms);
  EXPECT_EQ(events, (std::vector<std::string>{"action", "idle"}));
}

TEST_F(DebouncerTest, AFailingWaitSkipsTheAction) {
  bool ran = false;
  Debouncer debouncer(50ms, [](Debouncer::Duration, std::stop_token, std::function<void(bool)> done) {
    // The wait reports failure before `schedule` has even returned; draining the executor then
    // runs the task's `finish`, which skips the action.
    done(false);
  });
  debouncer.schedule([&] { ran = true; });
  MainExecutor::shared().runUntilIdle();
  EXPECT_FALSE(ran);
}

TEST_F(DebouncerTest, DestroyingTheDebouncerWhileWaitingNeverRunsTheAction) {
  bool ran = false;
  {
    Debouncer debouncer(50ms, wait());
    debouncer.schedule([&] { ran = true; });
  }
  // Twice the delay, so an action that survived the destructor would have run by now.
  advance(100ms);
  EXPECT_FALSE(ran);
}

TEST(DebouncerOnTheMainExecutor, RunsWithRealTime) {
  Debouncer debouncer(30ms);
  int runs = 0;
  debouncer.schedule([&] { ++runs; });
  debouncer.schedule([&] { runs += 10; });
  bool idle = false;
  debouncer.waitUntilIdle([&] { idle = true; });
  ASSERT_TRUE(MainExecutor::shared().runUntil([&] { return idle; }, 5s));
  // The replaced action would add 1 and the last adds 10, so exactly 10 proves that the last alone
  // ran.
  EXPECT_EQ(runs, 10);

  debouncer.schedule([&] { ++runs; });
  debouncer.cancel();
  idle = false;
  debouncer.waitUntilIdle([&] { idle = true; });
  ASSERT_TRUE(MainExecutor::shared().runUntil([&] { return idle; }, 5s));
  EXPECT_EQ(runs, 10);
}

}  // namespace
}  // namespace orvane

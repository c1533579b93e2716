/*
 * Checks which observers are called, when, and on which thread. Each test has its own center, so
 * observers cannot leak between tests, but delivery from another thread still goes through the
 * shared main executor.
 */
#include "Platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <thread>

#include "Platform/MainExecutor.h"

namespace orvane::platform {
namespace {

// A minimal typed message: from reads the key that userInfo writes. When the value is absent or
// not an int it answers nothing, and observe then skips the handler.
struct SomethingDidChange {
  static constexpr std::string_view name = "SomethingDidChange";
  int value = 0;
  UserInfo userInfo() const { return {{"value", value}}; }
  static std::optional<SomethingDidChange> from(const Notification& n) {
    auto value = userInfoValue<int>(n.userInfo, "value");
    if (!value) return std::nullopt;
    return SomethingDidChange{*value};
  }
};

TEST(NotificationCenter, DeliversSynchronouslyToLiveObserversOfTheName) {
  NotificationCenter center;
  std::vector<int> seen;
  auto observation = center.observe<SomethingDidChange>(nullptr, [&](const SomethingDidChange& m) {
    seen.push_back(m.value);
  });
  int others = 0;
  auto other = center.addObserver("OtherDidChange", nullptr, [&](const Notification&) { ++others; });

  center.post(SomethingDidChange{7});
  EXPECT_EQ(seen, std::vector<int>{7}) << "delivered before post returns";
  EXPECT_EQ(others, 0);

  observation.reset();  // the center holds observers weakly
  center.post(SomethingDidChange{8});
  EXPECT_EQ(seen, std::vector<int>{7});
}

TEST(NotificationCenter, FiltersBySenderAndSkipsObserversDroppedDuringDelivery) {
  NotificationCenter center;
  int a = 0, b = 0, fromAny = 0;
  // Only the addresses matter: both hold 0, yet they count as two senders.
  const int senderA = 0, senderB = 0;
  // Declared ahead of both registrations because the first handler captures it by reference.
  NotificationCenter::Observation second;
  auto first = center.addObserver("N", &senderA, [&](const Notification&) {
    ++a;
    // Both observers were already collected for this post, so b stays 0 only because deliver locks
    // each weak pointer again before calling.
    second.reset();  // drops the next observer before it is reached
  });
  second = center.addObserver("N", &senderA, [&](const Notification&) { ++b; });
  auto any = center.addObserver("N", nullptr, [&](const Notification&) { ++fromAny; });

  // Sender B matches only the observer registered without a sender.
  center.post(Notification{"N", &senderB, {}});
  EXPECT_EQ(a, 0);
  EXPECT_EQ(fromAny, 1);
  center.post(Notification{"N", &senderA, {}});
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(fromAny, 2);
}

TEST(NotificationCenter, PostsFromOtherThreadsAreDeliveredOnTheMainThread) {
  NotificationCenter center;
  bool deliveredOnMain = false;
  bool delivered = false;
  auto observation = center.addObserver("N", nullptr, [&](const Notification&) {
    delivered = true;
    deliveredOnMain = MainExecutor::shared().isCurrent();
  });
  // After the join the delivery is queued but not run, so the flag stays false until this thread
  // drains the executor.
  std::thread([&] { center.post(Notification{"N", nullptr, {}}); }).join();
  EXPECT_FALSE(delivered);
  MainExecutor::shared().runUntilIdle();
  EXPECT_TRUE(delivered);
  EXPECT_TRUE(deliveredOnMain);
}

}  // namespace
}  // namespace orvane::platform

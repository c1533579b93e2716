/*
 * Keeps a list of weak registrations and calls the handlers whose name and sender match a
 * notification. On the main thread post delivers at once; from elsewhere it hands the notification
 * to MainExecutor. deliver works from a snapshot, so no handler runs with the mutex held and
 * handlers may register observers.
 */
#include "Platform/NotificationCenter.h"

#include <mutex>
#include <vector>

#include "Platform/MainExecutor.h"

namespace orvane::platform {

namespace {
struct Registration {
  std::string name;
  const void* sender;
  NotificationCenter::Handler handler;
};
}  // namespace

struct NotificationCenter::State {
  std::mutex mutex;
  std::vector<std::weak_ptr<Registration>> registrations;
};

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::shared() {
  static NotificationCenter* center = new NotificationCenter();  // process lifetime
  return *center;
}

NotificationCenter::Observation NotificationCenter::addObserver(std::string name, const void* sender,
                                                                Handler handler) {
  auto registration =
      std::make_shared<Registration>(Registration{std::move(name), sender, std::move(handler)});
  std::lock_guard lock(state_->mutex);
  // Dropped observers leave expired entries behind, and this is where they are swept out.
  std::erase_if(state_->registrations, [](const auto& weak) { return weak.expired(); });
  state_->registrations.push_back(registration);
  return registration;
}

void NotificationCenter::post(Notification notification) {
  MainExecutor& main = MainExecutor::shared();
  if (main.isCurrent()) {
    deliver(notification);
    return;
  }
  main.post([weakState = std::weak_ptr<State>(state_), this, n = std::move(notification)] {
    // If the center is destroyed before the task runs, the weak pointer has expired and `this` is
    // not touched.
    if (weakState.lock()) deliver(n);
  });
}

void NotificationCenter::deliver(const Notification& notification) {
  // Collect first: handlers may add or drop observers while being called.
  std::vector<std::weak_ptr<Registration>> targets;
  {
    std::lock_guard lock(state_->mutex);
    for (const auto& weak : state_->registrations) {
      auto registration = weak.lock();
      if (!registration || registration->name != notification.name) continue;
      // A registration with a null sender accepts every sender.
      if (registration->sender && registration->sender != notification.sender) continue;
      targets.push_back(weak);
    }
  }
  // An observer dropped by an earlier handler of the same post is not called.
  for (const auto& weak : targets) {
    // The strong reference keeps the handler alive while it runs, even if it drops its own
    // observation.
    if (auto registration = weak.lock()) registration->handler(notification);
  }
}

}  // namespace orvane::platform

/*
 * Each `schedule` makes a task of its own, asks the previous one to stop and starts the injected
 * wait. The wait's report is posted to the main thread, where `finish` runs or skips the action
 * and then calls the idle waiters. Cancelling or destroying the debouncer only requests a stop;
 * the task is shared with the wait's callback, so its waiters are still called when the report
 * arrives.
 */
#include "OrvaneCore/foundations/Debouncer.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/MainExecutor.h"

namespace orvane {

using platform::MainExecutor;

// Lives until the wait has reported back, whatever happens to the debouncer.
struct Debouncer::Task {
  std::stop_source stop;
  std::function<void()> action;
  bool finished = false;  // main thread
  std::vector<std::function<void()>> idleWaiters;  // main thread

  void finish(bool waited) {
    if (finished) return;
    finished = true;
    // The stop is tested again because a cancel can come after the wait has ended but before this
    // posted call runs.
    if (waited && !stop.stop_requested() && action) action();
    action = nullptr;
    auto waiters = std::move(idleWaiters);
    for (auto& waiter : waiters) waiter();
  }
};

Debouncer::Wait Debouncer::mainExecutorWait() {
  return [](Duration duration, std::stop_token stop, std::function<void(bool)> completion) {
    struct Once {
      std::atomic<bool> done{false};
      std::function<void(bool)> completion;
      std::optional<std::stop_callback<std::function<void()>>> onStop;
      void complete(bool waited) {
        // Timer and stop callback may race on different threads; the exchange lets just the first
        // one report.
        if (!done.exchange(true)) completion(waited);
      }
    };
    auto once = std::make_shared<Once>();
    once->completion = std::move(completion);
    // `Once` owns the stop callback through `onStop`, so a strong reference there would make it
    // own itself. The timer's closure keeps it alive.
    std::weak_ptr<Once> weak = once;
    MainExecutor::shared().postAfter(std::chrono::duration_cast<MainExecutor::Clock::duration>(duration),
                                     [once] {
                                       once->complete(true);
                                       once->onStop.reset();
                                     });
    once->onStop.emplace(stop, std::function<void()>([weak] {
                           if (auto alive = weak.lock()) alive->complete(false);
                         }));
  };
}

Debouncer::Debouncer(Duration delay, Wait wait) : delay_(delay), wait_(std::move(wait)) {}

Debouncer::~Debouncer() {
  if (pending_) pending_->stop.request_stop();
}

void Debouncer::schedule(std::function<void()> action) {
  MainExecutor::shared().assertCurrent();
  if (pending_) pending_->stop.request_stop();
  auto task = std::make_shared<Task>();
  task->action = std::move(action);
  pending_ = task;
  wait_(delay_, task->stop.get_token(), [task](bool waited) {
    MainExecutor::shared().post([task, waited] { task->finish(waited); });
  });
}

void Debouncer::cancel() {
  MainExecutor::shared().assertCurrent();
  if (pending_) pending_->stop.request_stop();
}

void Debouncer::waitUntilIdle(std::function<void()> completion) {
  MainExecutor::shared().assertCurrent();
  if (!pending_ || pending_->finished) {
    completion();
    return;
  }
  pending_->idleWaiters.push_back(std::move(completion));
}

}  // namespace orvane

#pragma once
// Collapses a burst of requests into one action: each `schedule` replaces the previous
// request, and only the last action runs, `delay` after the last call, on the main thread.
// An action that has begun is never interrupted; cancelling only prevents actions that have
// not begun. Destroying the debouncer cancels what is pending.
//
// Main thread only. The wait is injected so tests can drive time themselves.

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

namespace orvane {

class Debouncer {
 public:
  using Duration = std::chrono::nanoseconds;
  // Waits `duration`, then calls `completion(true)` from any thread; calls `completion(false)`
  // instead when the wait fails or `stop` is requested first. Must call it exactly once.
  using Wait = std::function<void(Duration duration, std::stop_token stop,
                                  std::function<void(bool completed)> completion)>;

  // A wait on the main executor's timer that ends at once when stopped.
  static Wait mainExecutorWait();

  explicit Debouncer(Duration delay, Wait wait = mainExecutorWait());
  ~Debouncer();
  Debouncer(const Debouncer&) = delete;
  Debouncer& operator=(const Debouncer&) = delete;

  Duration delay() const { return delay_; }

  void schedule(std::function<void()> action);
  void cancel();
  // Calls `completion` on the main thread once the last scheduled task has finished (run or
  // skipped); at once when nothing was ever scheduled or it has already finished.
  void waitUntilIdle(std::function<void()> completion);

 private:
  struct Task;
  Duration delay_;
  Wait wait_;
  std::shared_ptr<Task> pending_;
};

}  // namespace orvane

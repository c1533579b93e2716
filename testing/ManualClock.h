#pragma once
// A clock that moves only when a test says so. Waits registered through `waiter()` finish
// when `advance` passes their deadline; their completions then run (the caller usually
// drains the main executor afterwards).

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <vector>

namespace orvane::testing {

class ManualClock {
 public:
  using Duration = std::chrono::nanoseconds;
  using TimePoint = std::chrono::system_clock::time_point;
  // completion(true) when the wait ran out, completion(false) when it was stopped.
  using Completion = std::function<void(bool)>;

  explicit ManualClock(TimePoint start = TimePoint(std::chrono::seconds(1'700'000'000)))
      : now_(start) {}

  TimePoint now() const {
    std::lock_guard lock(mutex_);
    return now_;
  }
  std::function<TimePoint()> nowFunction() {
    return [this] { return now(); };
  }

  // Registers a wait of `duration` from now.
  void wait(Duration duration, std::stop_token stop, Completion completion) {
    std::lock_guard lock(mutex_);
    waits_.push_back({now_ + duration, std::move(stop), std::move(completion)});
  }

  // Moves time forward and finishes every wait that is due or was stopped, in deadline order.
  void advance(Duration by) {
    std::vector<Pending> finished;
    {
      std::lock_guard lock(mutex_);
      now_ += std::chrono::duration_cast<TimePoint::duration>(by);
      std::multimap<TimePoint, Pending> due;
      std::vector<Pending> keep;
      for (auto& pending : waits_) {
        if (pending.deadline <= now_ || pending.stop.stop_requested()) {
          due.emplace(pending.deadline, std::move(pending));
        } else {
          keep.push_back(std::move(pending));
        }
      }
      waits_ = std::move(keep);
      for (auto& [_, pending] : due) finished.push_back(std::move(pending));
    }
    for (auto& pending : finished) pending.completion(!pending.stop.stop_requested());
  }

  std::size_t pendingWaits() const {
    std::lock_guard lock(mutex_);
    return waits_.size();
  }

 private:
  struct Pending {
    TimePoint deadline;
    std::stop_token stop;
    Completion completion;
  };
  mutable std::mutex mutex_;
  TimePoint now_;
  std::vector<Pending> waits_;
};

}  // namespace orvane::testing

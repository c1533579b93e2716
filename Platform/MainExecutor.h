#pragma once
// The main executor: the one thread on which workspaces, entries, documents, controllers
// and notification delivery live.
//
// The main thread is the process's initial thread. Work reaches it through `post` from any
// thread. The library never spins a loop of its own: an application installs an adapter
// that wakes its own loop (Qt, GLib), which then calls `drain()`. Tests and the
// command-line programs use the small built-in loop (`runUntilIdle`, `runUntil`).

#include <chrono>
#include <functional>
#include <memory>
#include <source_location>

namespace orvane::platform {

class MainExecutor {
 public:
  using Clock = std::chrono::steady_clock;
  using Task = std::function<void()>;

  // Told that work is waiting; called from any thread, must only schedule a `drain()`.
  class Adapter {
   public:
    virtual ~Adapter() = default;
    virtual void wake() = 0;
    // Ask to be woken again at `deadline` for a delayed task.
    virtual void wakeAt(Clock::time_point deadline) = 0;
  };

  static MainExecutor& shared();

  // Queues `task` to run on the main thread after the tasks already queued. Any thread.
  void post(Task task);
  // Queues `task` to run on the main thread once `delay` has passed. Any thread.
  void postAfter(Clock::duration delay, Task task);

  // Whether the calling thread is the main thread.
  bool isCurrent() const;
  // Stops the process with a message when not on the main thread: for entry points that
  // the core confines to it.
  void assertCurrent(std::source_location where = std::source_location::current()) const;

  void setAdapter(std::shared_ptr<Adapter> adapter);

  // Runs every task that is due now, including tasks those tasks post. Main thread only.
  // Returns the number of tasks run.
  std::size_t drain();
  // Runs due tasks until none is queued; delayed tasks that are not yet due are left.
  void runUntilIdle();
  // Runs tasks (waiting for posted and delayed ones) until `done()` is true or `timeout`
  // passes. Answers `done()`.
  bool runUntil(const std::function<bool()>& done, Clock::duration timeout);
  // Runs tasks for `duration`, then returns.
  void runFor(Clock::duration duration);

 private:
  MainExecutor();
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace orvane::platform

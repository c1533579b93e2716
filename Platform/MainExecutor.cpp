/*
 * Takes tasks from any thread and runs them on the process's initial thread. post fills the ready
 * queue and postAfter a heap ordered by deadline; drain moves due tasks across and runs them one
 * by one, and runUntil alternates drain with a timed wait. One mutex guards the queues and the
 * adapter pointer, and it is released before a task or an adapter is called.
 */
#include "Platform/MainExecutor.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <queue>
#include <vector>

namespace orvane::platform {

struct MainExecutor::State {
  struct Delayed {
    Clock::time_point deadline;
    std::uint64_t sequence;
    Task task;
    // With std::greater this puts the earliest deadline on top; the sequence number breaks ties,
    // so equal deadlines run in the order they were posted.
    bool operator>(const Delayed& other) const {
      return deadline != other.deadline ? deadline > other.deadline : sequence > other.sequence;
    }
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Task> ready;
  std::priority_queue<Delayed, std::vector<Delayed>, std::greater<>> delayed;
  std::uint64_t sequence = 0;
  std::uint64_t generation = 0;  // bumped by every post, so waits notice new work
  std::shared_ptr<Adapter> adapter;

  // Moves due delayed tasks to the ready queue. Caller holds the mutex.
  void promoteDue(Clock::time_point now) {
    while (!delayed.empty() && delayed.top().deadline <= now) {
      // top() is const, hence the cast. Only the task is moved out; the deadline and sequence that
      // pop() compares stay intact.
      ready.push_back(std::move(const_cast<Delayed&>(delayed.top()).task));
      delayed.pop();
    }
  }
};

MainExecutor::MainExecutor() : state_(std::make_unique<State>()) {}

MainExecutor& MainExecutor::shared() {
  static MainExecutor* executor = new MainExecutor();  // never destroyed: threads may post late
  return *executor;
}

void MainExecutor::post(Task task) {
  std::shared_ptr<Adapter> adapter;
  {
    std::lock_guard lock(state_->mutex);
    state_->ready.push_back(std::move(task));
    ++state_->generation;
    // The copy keeps the adapter alive if setAdapter replaces it meanwhile, and lets it be called
    // after the lock is released.
    adapter = state_->adapter;
  }
  state_->changed.notify_all();
  if (adapter) adapter->wake();
}

void MainExecutor::postAfter(Clock::duration delay, Task task) {
  auto deadline = Clock::now() + delay;
  std::shared_ptr<Adapter> adapter;
  {
    std::lock_guard lock(state_->mutex);
    state_->delayed.push(State::Delayed{deadline, state_->sequence++, std::move(task)});
    ++state_->generation;
    adapter = state_->adapter;
  }
  state_->changed.notify_all();
  if (adapter) adapter->wakeAt(deadline);
}

bool MainExecutor::isCurrent() const {
  // Asked on every main-thread entry point: each thread asks the kernel once.
  static thread_local int answer = -1;
  // On Linux the initial thread's id equals the process id.
  if (answer < 0) answer = static_cast<pid_t>(syscall(SYS_gettid)) == getpid() ? 1 : 0;
  return answer == 1;
}

void MainExecutor::assertCurrent(std::source_location where) const {
  if (isCurrent()) return;
  std::fprintf(stderr, "orvane: %s (%s:%u) must run on the main thread\n", where.function_name(),
               where.file_name(), where.line());
  std::abort();
}

void MainExecutor::setAdapter(std::shared_ptr<Adapter> adapter) {
  std::lock_guard lock(state_->mutex);
  state_->adapter = std::move(adapter);
}

std::size_t MainExecutor::drain() {
  assertCurrent();
  std::size_t count = 0;
  for (;;) {
    Task task;
    {
      std::lock_guard lock(state_->mutex);
      state_->promoteDue(Clock::now());
      if (state_->ready.empty()) break;
      task = std::move(state_->ready.front());
      state_->ready.pop_front();
    }
    // Runs without the mutex, so a task may itself post. A task that always posts another keeps
    // this loop going.
    task();
    ++count;
  }
  return count;
}

void MainExecutor::runUntilIdle() { drain(); }

bool MainExecutor::runUntil(const std::function<bool()>& done, Clock::duration timeout) {
  assertCurrent();
  auto limit = Clock::now() + timeout;
  for (;;) {
    drain();
    if (done()) return true;
    std::unique_lock lock(state_->mutex);
    auto now = Clock::now();
    if (now >= limit) return done();
    auto wakeAt = limit;
    // Sleeps no longer than the next deadline: with tasks due in 20 ms and 60 ms and a timeout of
    // 2 s, the first wait lasts about 20 ms.
    if (!state_->delayed.empty()) wakeAt = std::min(wakeAt, state_->delayed.top().deadline);
    auto seen = state_->generation;
    // A new delayed task leaves the ready queue empty, so the changed generation is what ends the
    // wait and lets wakeAt be worked out again.
    state_->changed.wait_until(lock, wakeAt,
                               [&] { return !state_->ready.empty() || state_->generation != seen; });
  }
}

void MainExecutor::runFor(Clock::duration duration) {
  runUntil([] { return false; }, duration);
}

}  // namespace orvane::platform

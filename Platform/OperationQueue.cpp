/*
 * Runs queued operations on worker threads started on demand. addOperation appends to pending_ and
 * either starts a worker or wakes one; work takes from the front. The queue and the counters
 * change only under mutex_.
 */
#include "Platform/OperationQueue.h"

#include <algorithm>

namespace orvane::platform {

// A limit of 0 becomes 1, since without a worker nothing would ever run.
OperationQueue::OperationQueue(std::size_t maxConcurrentOperationCount)
    : limit_(std::max<std::size_t>(1, maxConcurrentOperationCount)) {}

OperationQueue::~OperationQueue() {
  {
    std::lock_guard lock(mutex_);
    pending_.clear();
    stopping_ = true;
  }
  for (auto& thread : threads_) thread.request_stop();
  changed_.notify_all();
  threads_.clear();
}

void OperationQueue::addOperation(Operation operation) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    pending_.push_back(std::move(operation));
    // A worker that was notified but has not woken still counts as idle, so the comparison is with
    // the queue length: one idle worker and two pending operations start another thread.
    if (idle_ < pending_.size() && threads_.size() < limit_) {
      threads_.emplace_back([this](std::stop_token stop) { work(stop); });
      return;
    }
  }
  changed_.notify_one();
}

void OperationQueue::work(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    const bool hasWork = changed_.wait(lock, stop, [this] { return !pending_.empty() || stopping_; });
    --idle_;
    if (!hasWork || stopping_) return;
    Operation operation = std::move(pending_.front());
    pending_.pop_front();
    ++running_;
    lock.unlock();
    // Runs unlocked, so other workers and addOperation can proceed.
    operation(stop);
    lock.lock();
    --running_;
    finished_.notify_all();
  }
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [this] { return pending_.empty() && running_ == 0; });
}

}  // namespace orvane::platform

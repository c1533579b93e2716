#pragma once
// A queue of background operations run on worker threads, at most a fixed number at once, in
// the order they were added. Workers are started as work arrives, up to the limit, and then
// wait for more; a queue that was never given work holds no thread.
//
// Any thread may add operations. Destroying the queue cancels the operations not yet started
// and waits for the running ones; an operation that may run long should watch the stop token.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace orvane::platform {

class OperationQueue {
 public:
  using Operation = std::function<void(std::stop_token)>;

  explicit OperationQueue(std::size_t maxConcurrentOperationCount);
  ~OperationQueue();
  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  std::size_t maxConcurrentOperationCount() const { return limit_; }

  void addOperation(Operation operation);
  // Blocks until every operation added so far has ended.
  void waitUntilAllOperationsAreFinished();

 private:
  void work(std::stop_token stop);
  std::condition_variable_any finished_;

  const std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<Operation> pending_;
  std::size_t running_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  // Last: the workers join before the state they use goes away.
  std::vector<std::jthread> threads_;
};

}  // namespace orvane::platform

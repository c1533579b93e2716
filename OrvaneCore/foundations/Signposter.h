#pragma once
// Performance intervals of quick open, written as debug records in the "quickOpen"
// category: "prepare" (with the number of entries) and "match" (with the query length).
// Each interval has a fresh identifier; ending one twice says so in the end record.
// Any thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace orvane {

class SignpostInterval {
 public:
  const std::string& name() const { return name_; }
  std::uint64_t identifier() const { return identifier_; }

 private:
  friend class Signposter;
  std::string name_;
  std::uint64_t identifier_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::shared_ptr<std::atomic<bool>> ended_;
};

class Signposter {
 public:
  // The process-wide quick-open signposter.
  static Signposter& quickOpen();

  SignpostInterval beginPrepare(long entryCount);
  SignpostInterval beginMatch(long queryLength);
  void end(const SignpostInterval& interval);

  // The category records go to ("quickOpen").
  static constexpr const char* kCategory = "quickOpen";

 private:
  SignpostInterval begin(std::string name, const std::string& message);
  std::atomic<std::uint64_t> nextIdentifier_{1};
};

}  // namespace orvane

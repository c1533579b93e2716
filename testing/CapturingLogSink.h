/*
 * Keeps log records in memory and swaps the sink that does so in and out of the global log.
 * Constructing a ScopedLogCapture installs a new sink and remembers the one it replaced, which the
 * destructor puts back, so nested captures must end in reverse order. Records are added and read
 * under one mutex, and readers get copies.
 */
#pragma once
// A log sink that keeps every record, for tests that check what was logged. Installed for
// the lifetime of the value; the previous sink comes back afterwards.

#include <memory>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Log.h"

namespace orvane::testing {

struct CapturedRecord {
  platform::LogLevel level;
  std::string subsystem;
  std::string category;
  std::string line;
};

class CapturingLogSink final : public platform::LogSink {
 public:
  explicit CapturingLogSink(platform::LogLevel threshold = platform::LogLevel::debug)
      : threshold_(threshold) {}
  bool isEnabled(platform::LogLevel level, std::string_view) const override {
    // off is refused by itself because, with a threshold of off, the comparison alone would let it
    // through.
    return level != platform::LogLevel::off && level >= threshold_;
  }
  // The threshold is not looked at here, so filtering rests on callers asking isEnabled first.
  void write(platform::LogLevel level, std::string_view subsystem, std::string_view category,
             std::string_view line) override {
    std::lock_guard lock(mutex_);
    records_.push_back({level, std::string(subsystem), std::string(category), std::string(line)});
  }
  std::vector<CapturedRecord> records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    // records() takes the lock and returns a copy; holding mutex_ here as well would deadlock, as
    // it is not recursive.
    for (const auto& record : records()) out.push_back(record.line);
    return out;
  }
  void setThreshold(platform::LogLevel threshold) { threshold_ = threshold; }

 private:
  mutable std::mutex mutex_;
  std::vector<CapturedRecord> records_;
  std::atomic<platform::LogLevel> threshold_;
};

// Installs a capturing sink while in scope.
class ScopedLogCapture {
 public:
  explicit ScopedLogCapture(platform::LogLevel threshold = platform::LogLevel::debug)
      : sink_(std::make_shared<CapturingLogSink>(threshold)), previous_(platform::setLogSink(sink_)) {}
  ~ScopedLogCapture() { platform::setLogSink(previous_); }
  CapturingLogSink& sink() { return *sink_; }
  std::vector<std::string> lines() const { return sink_->lines(); }

 private:
  // Must stay declared before previous_, whose initializer passes the finished sink_ to
  // setLogSink.
  std::shared_ptr<CapturingLogSink> sink_;
  std::shared_ptr<platform::LogSink> previous_;
};

}  // namespace orvane::testing

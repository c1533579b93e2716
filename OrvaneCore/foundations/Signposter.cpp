/*
 * Hands out timed intervals and writes a debug record when each begins and ends. The interval
 * carries its own start time and ended flag, so the signposter itself holds only the counter for
 * identifiers.
 */
#include "OrvaneCore/foundations/Signposter.h"

#include <fmt/format.h>

#include "Platform/AppInfo.h"
#include "Platform/Log.h"

namespace orvane {
namespace {
bool enabled() { return platform::logSink().isEnabled(platform::LogLevel::debug, Signposter::kCategory); }
void write(const std::string& line) {
  platform::logSink().write(platform::LogLevel::debug, platform::applicationIdentifier(),
                            Signposter::kCategory, line);
}
}  // namespace

Signposter& Signposter::quickOpen() {
  // Allocated once and never deleted, so it can still be used while other static objects are being
  // destroyed.
  static Signposter* signposter = new Signposter();
  return *signposter;
}

SignpostInterval Signposter::beginPrepare(long entryCount) {
  return begin("prepare", fmt::format("{} entries", entryCount));
}

SignpostInterval Signposter::beginMatch(long queryLength) {
  return begin("match", fmt::format("query length {}", queryLength));
}

SignpostInterval Signposter::begin(std::string name, const std::string& message) {
  SignpostInterval interval;
  interval.name_ = std::move(name);
  // Relaxed order is enough, since the identifiers only have to differ.
  interval.identifier_ = nextIdentifier_.fetch_add(1, std::memory_order_relaxed);
  interval.start_ = std::chrono::steady_clock::now();
  // Copies of an interval share this flag, so ending one copy ends them all.
  interval.ended_ = std::make_shared<std::atomic<bool>>(false);
  if (enabled()) write(fmt::format("begin {} #{}: {}", interval.name_, interval.identifier_, message));
  return interval;
}

void Signposter::end(const SignpostInterval& interval) {
  // Set before the test for enabled logging, so a second end is noticed even if the first wrote
  // nothing. The exchange lets just one of several simultaneous callers see false.
  bool alreadyEnded = interval.ended_ && interval.ended_->exchange(true);
  if (!enabled()) return;
  if (alreadyEnded || !interval.ended_) {
    write(fmt::format("end {} #{}: [Error] Interval already ended", interval.name_, interval.identifier_));
    return;
  }
  auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - interval.start_);
  write(fmt::format("end {} #{} ({:.3f} ms)", interval.name_, interval.identifier_, elapsed.count()));
}

}  // namespace orvane

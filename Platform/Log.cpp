/*
 * Turns a text selection into level thresholds per category and keeps one process-wide sink for
 * records. LogSelection parses the text and StderrLogSink compares levels against it. logSink and
 * setLogSink share the owning slot, the atomic pointer and the mutex; once the pointer is
 * published, logSink reads it without locking.
 */
#include "Platform/Log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <fmt/format.h>

namespace orvane::platform {

std::optional<LogLevel> logLevelFromName(std::string_view name) {
  if (name == "debug") return LogLevel::debug;
  if (name == "info") return LogLevel::info;
  // Three names fold into one level, so logLevelName gives back "notice" whichever of them was
  // parsed.
  if (name == "notice" || name == "default" || name == "warning") return LogLevel::notice;
  if (name == "error") return LogLevel::error;
  if (name == "off" || name == "none") return LogLevel::off;
  return std::nullopt;
}

std::string_view logLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::notice: return "notice";
    case LogLevel::error: return "error";
    case LogLevel::off: return "off";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return "?";
}

LogSelection LogSelection::parse(std::string_view selection) {
  LogSelection parsed;
  while (!selection.empty()) {
    auto comma = selection.find(',');
    std::string_view item = selection.substr(0, comma);
    // Without the npos case, comma + 1 would wrap to 0 and the last item would be parsed forever.
    selection = comma == std::string_view::npos ? std::string_view{} : selection.substr(comma + 1);
    auto colon = item.find(':');
    // An item without a colon is a level for every category, so "info" means "*:info". In
    // "workspace:debug,*:error" the first item goes to perCategory_ and the second sets fallback_.
    std::string_view category = colon == std::string_view::npos ? "*" : item.substr(0, colon);
    std::string_view levelName = colon == std::string_view::npos ? item : item.substr(colon + 1);
    auto level = logLevelFromName(levelName);
    if (!level || category.empty()) continue;
    if (category == "*") {
      parsed.fallback_ = *level;
    } else {
      parsed.perCategory_.emplace_back(std::string(category), *level);
    }
  }
  return parsed;
}

LogSelection LogSelection::fromEnvironment() {
  const char* selection = std::getenv("ORVANE_LOG");
  return parse(selection ? selection : "");
}

LogLevel LogSelection::threshold(std::string_view category) const {
  // The last item naming a category wins, as later items refine earlier ones.
  for (auto it = perCategory_.rbegin(); it != perCategory_.rend(); ++it) {
    if (it->first == category) return it->second;
  }
  return fallback_;
}

StderrLogSink::StderrLogSink(LogSelection selection) : selection_(std::move(selection)) {}

bool StderrLogSink::isEnabled(LogLevel level, std::string_view category) const {
  // A threshold of off lies above error and so blocks every real level. The first test rejects off
  // as a record's own level, which would otherwise pass any threshold.
  return level != LogLevel::off && level >= selection_.threshold(category);
}

void StderrLogSink::write(LogLevel level, std::string_view subsystem, std::string_view category,
                          std::string_view line) {
  // One fputs per record keeps lines from different threads whole.
  std::string record =
      fmt::format("{} [{}] {}: {}\n", subsystem, category, logLevelName(level), line);
  // The threshold is not checked here, so callers must ask isEnabled first.
  std::fputs(record.c_str(), stderr);
}

namespace {
std::mutex gSinkMutex;
std::shared_ptr<LogSink>& sinkSlot() {
  static std::shared_ptr<LogSink> slot =
      std::make_shared<StderrLogSink>(LogSelection::fromEnvironment());
  return slot;
}
// Readers take the raw pointer without the lock; replaced sinks are kept alive for the
// process's lifetime so a record in flight never writes into a destroyed sink.
std::atomic<LogSink*> gCurrent{nullptr};
std::vector<std::shared_ptr<LogSink>>& retiredSinks() {
  static std::vector<std::shared_ptr<LogSink>> retired;
  return retired;
}
}  // namespace

LogSink& logSink() {
  LogSink* sink = gCurrent.load(std::memory_order_acquire);
  if (sink) return *sink;
  std::lock_guard lock(gSinkMutex);
  sink = sinkSlot().get();
  gCurrent.store(sink, std::memory_order_release);
  return *sink;
}

std::shared_ptr<LogSink> setLogSink(std::shared_ptr<LogSink> sink) {
  std::lock_guard lock(gSinkMutex);
  // Reads ORVANE_LOG again, so the restored sink follows the variable's present value.
  if (!sink) sink = std::make_shared<StderrLogSink>(LogSelection::fromEnvironment());
  std::shared_ptr<LogSink> previous = sinkSlot();
  retiredSinks().push_back(previous);
  sinkSlot() = sink;
  gCurrent.store(sink.get(), std::memory_order_release);
  return previous;
}

}  // namespace orvane::platform

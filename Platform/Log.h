#pragma once
// The process's logging sink: every log record of the system ends up here.
//
// Four levels, least severe first: debug < info < notice (also named "default" or
// "warning") < error. A sink answers whether a level is enabled for a (subsystem, category)
// pair before anything is composed, so a disabled level costs one call.
//
// The default sink writes to stderr and reads its selection from ORVANE_LOG, a comma list of
// "category:level" items where "*" names every category, for example
// "workspace:debug,*:error". Unset, every category logs notice and above.
// Thread-safe: records may come from any thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::platform {

enum class LogLevel { debug = 0, info = 1, notice = 2, error = 3, off = 4 };

[[nodiscard]] std::optional<LogLevel> logLevelFromName(std::string_view name);
std::string_view logLevelName(LogLevel level);

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual bool isEnabled(LogLevel level, std::string_view category) const = 0;
  virtual void write(LogLevel level, std::string_view subsystem, std::string_view category,
                     std::string_view line) = 0;
};

// The level selection of ORVANE_LOG (or any text in its syntax).
class LogSelection {
 public:
  // Unknown levels or malformed items are ignored; the rest still applies.
  static LogSelection parse(std::string_view selection);
  static LogSelection fromEnvironment();
  LogLevel threshold(std::string_view category) const;

 private:
  LogLevel fallback_ = LogLevel::notice;
  std::vector<std::pair<std::string, LogLevel>> perCategory_;
};

class StderrLogSink final : public LogSink {
 public:
  explicit StderrLogSink(LogSelection selection);
  bool isEnabled(LogLevel level, std::string_view category) const override;
  void write(LogLevel level, std::string_view subsystem, std::string_view category,
             std::string_view line) override;

 private:
  LogSelection selection_;
};

// The sink in use; the stderr sink until replaced. Never null.
LogSink& logSink();
// Installs a sink (tests install a capturing one). Passing null restores the stderr sink.
// Returns the sink that was installed before.
std::shared_ptr<LogSink> setLogSink(std::shared_ptr<LogSink> sink);

}  // namespace orvane::platform

#pragma once
// One log line shape for the whole system:
//   message[ — error description][ | key=value, key=value]
// with the context entries rendered, sorted as whole texts and joined by ", ".
//
// Messages and contexts may be passed as callables; they are evaluated only when the
// level is enabled, so disabled logging in hot paths costs one test. `warning` is tested
// at the notice ("default") level and written at the error level; `error` takes an
// already evaluated error. Usable from any thread; holds no mutable state.

#include <initializer_list>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "OrvaneCore/foundations/Describe.h"
#include "OrvaneCore/foundations/LogCategory.h"
#include "Platform/Log.h"

namespace orvane {

// The context of a log line: keys with the textual description of their values.
class LogContext {
 public:
  struct Entry {
    std::string key;
    std::string value;
  };
  LogContext() = default;
  LogContext(std::initializer_list<Entry> entries) : entries_(entries) {}
  template <class T>
  LogContext& add(std::string key, const T& value) {
    entries_.push_back({std::move(key), describeValue(value)});
    return *this;
  }
  const std::vector<Entry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<Entry> entries_;
};

// Renders a value for a context entry: `LogContext{{"key", ctx(value)}}`.
template <class T>
std::string ctx(const T& value) {
  return describeValue(value);
}

// Composes the line; `error` is the error's description when there is one.
std::string composeLogLine(std::string_view message, const std::optional<std::string>& error,
                           const LogContext* context);

class OrvaneLogger {
 public:
  explicit OrvaneLogger(LogCategory category) : category_(category) {}
  LogCategory category() const { return category_; }

  template <class Message, class Context = std::nullptr_t>
  void debug(Message&& message, Context&& context = nullptr) const {
    emit(platform::LogLevel::debug, platform::LogLevel::debug, message, nullptr, context);
  }
  template <class Message, class Context = std::nullptr_t>
  void info(Message&& message, Context&& context = nullptr) const {
    emit(platform::LogLevel::info, platform::LogLevel::info, message, nullptr, context);
  }
  template <class Message, class Context = std::nullptr_t>
  void warning(Message&& message, Context&& context = nullptr) const {
    emit(platform::LogLevel::notice, platform::LogLevel::error, message, nullptr, context);
  }
  template <class Message, class Error, class Context = std::nullptr_t>
  void error(Message&& message, const Error& error, Context&& context = nullptr) const {
    std::string description = describeValue(error);
    emit(platform::LogLevel::error, platform::LogLevel::error, message, &description, context);
  }

 private:
  template <class Message, class Context>
  void emit(platform::LogLevel tested, platform::LogLevel written, Message& message,
            const std::string* error, Context& context) const {
    platform::LogSink& sink = platform::logSink();
    std::string_view category = rawValue(category_);
    if (!sink.isEnabled(tested, category)) return;
    std::string text = evaluate(message);
    std::optional<LogContext> evaluatedContext = evaluateContext(context);
    std::optional<std::string> errorText;
    if (error) errorText = *error;
    std::string line = composeLogLine(text, errorText, evaluatedContext ? &*evaluatedContext : nullptr);
    if (sink.isEnabled(written, category)) write(written, line);
  }

  template <class Message>
  static std::string evaluate(Message& message) {
    if constexpr (std::is_invocable_v<Message&>) {
      return std::string(message());
    } else {
      return std::string(message);
    }
  }

  template <class Context>
  static std::optional<LogContext> evaluateContext(Context& context) {
    if constexpr (std::is_same_v<std::decay_t<Context>, std::nullptr_t>) {
      return std::nullopt;
    } else if constexpr (std::is_invocable_v<Context&>) {
      return LogContext(context());
    } else {
      return LogContext(context);
    }
  }

  void write(platform::LogLevel level, const std::string& line) const;

  LogCategory category_;
};

}  // namespace orvane

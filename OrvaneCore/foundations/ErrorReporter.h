#pragma once
// The path for failures the user must see: the failure is logged at the error level in its
// category and, for `alert`, handed to the presenter the application installed. The library
// never installs a presenter; without one, an alert is only logged. The presenter runs on
// the reporting thread.

#include <functional>
#include <string>

#include "OrvaneCore/foundations/OrvaneLogger.h"

namespace orvane {

struct ErrorReporter {
  ErrorReporter() = delete;

  enum class Presentation { log, alert };
  // Receives the message and the error's description (the context is not passed).
  using Presenter = std::function<void(const std::string& message, const std::string& error)>;

  // Replaces the presenter (an empty function clears the slot).
  static void setPresenter(Presenter presenter);

  template <class Error>
  static void report(const std::string& message, const Error& error, LogCategory category,
                     Presentation presentation, const LogContext& context = {}) {
    reportDescribed(message, describeValue(error), category, presentation, context);
  }

 private:
  static void reportDescribed(const std::string& message, const std::string& error,
                              LogCategory category, Presentation presentation,
                              const LogContext& context);
};

}  // namespace orvane

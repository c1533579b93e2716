/*
 * Passes the engine's messages to the platform's log sink at error or notice level, asking the
 * sink first whether it takes that level for the "editor" category.
 */
#include "Scribe/internal/Log.h"

#include "Platform/AppInfo.h"
#include "Platform/Log.h"

namespace scribe::internal {

namespace {

void write(orvane::platform::LogLevel level, std::string_view message) {
  auto& sink = orvane::platform::logSink();
  if (!sink.isEnabled(level, "editor")) return;
  sink.write(level, orvane::platform::applicationIdentifier(), "editor", message);
}

}  // namespace

void logError(std::string_view message) {
  write(orvane::platform::LogLevel::error, message);
}
void logNotice(std::string_view message) {
  write(orvane::platform::LogLevel::notice, message);
}

}  // namespace scribe::internal

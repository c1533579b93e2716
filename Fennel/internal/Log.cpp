/*
 * Passes notices to the platform's log sink, returning before the application identifier is looked
 * up when that level is disabled.
 */
#include "Fennel/internal/Log.h"

#include "Platform/AppInfo.h"
#include "Platform/Log.h"

namespace fennel::internal {

void logNotice(std::string_view message) {
  auto& sink = orvane::platform::logSink();
  if (!sink.isEnabled(orvane::platform::LogLevel::notice, "fennel")) return;
  sink.write(orvane::platform::LogLevel::notice, orvane::platform::applicationIdentifier(), "fennel",
             message);
}

}  // namespace fennel::internal

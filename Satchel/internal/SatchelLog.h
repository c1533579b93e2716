#pragma once
// Log lines of the package layer, in the "document" category of the application's log.

#include <string>

#include "Platform/AppInfo.h"
#include "Platform/Log.h"

namespace satchel::internal {

inline void log(orvane::platform::LogLevel level, const std::string& line) {
  auto& sink = orvane::platform::logSink();
  if (sink.isEnabled(level, "document")) {
    sink.write(level, orvane::platform::applicationIdentifier(), "document", line);
  }
}

// The comparison form of a name for "is this the same name": NFC and lower case, with a
// shortcut for ASCII, which is nearly every name in a package.
std::string foldedName(const std::string& name);

}  // namespace satchel::internal

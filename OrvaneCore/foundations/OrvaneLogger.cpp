/*
 * Builds the text of a log line and hands finished lines to the platform's sink under the
 * application's identifier and the logger's category. Composing is a free function without state,
 * so it can be tested without a sink.
 */
#include "OrvaneCore/foundations/OrvaneLogger.h"

#include <algorithm>

#include "Platform/AppInfo.h"

namespace orvane {

std::string composeLogLine(std::string_view message, const std::optional<std::string>& error,
                           const LogContext* context) {
  std::string line(message);
  if (error) {
    line += " \u2014 ";
    line += *error;
  }
  if (context && !context->empty()) {
    std::vector<std::string> rendered;
    rendered.reserve(context->entries().size());
    for (const auto& entry : context->entries()) rendered.push_back(entry.key + "=" + entry.value);
    // Whole texts are sorted, not keys: "a-b=1" comes before "a=2" because "-" sorts before "=".
    std::sort(rendered.begin(), rendered.end());
    line += " | ";
    for (std::size_t i = 0; i < rendered.size(); ++i) {
      if (i > 0) line += ", ";
      line += rendered[i];
    }
  }
  return line;
}

void OrvaneLogger::write(platform::LogLevel level, const std::string& line) const {
  platform::logSink().write(level, platform::applicationIdentifier(), rawValue(category_), line);
}

}  // namespace orvane

#pragma once
// The engine's log lines: category "editor" under the application's subsystem.

#include <string_view>

namespace scribe::internal {

void logError(std::string_view message);
void logNotice(std::string_view message);

}  // namespace scribe::internal

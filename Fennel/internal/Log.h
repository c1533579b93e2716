#pragma once
// The library's log lines: category "fennel" under the application's subsystem.

#include <string_view>

namespace fennel::internal {

void logNotice(std::string_view message);

}  // namespace fennel::internal

#pragma once
// Build-time identity of the application.

#include <string_view>

namespace orvane::platform {

// The application's reverse-DNS identifier (log subsystem, folder names, type identifiers).
std::string_view applicationIdentifier();
// The maker's reverse-DNS namespace.
std::string_view makerIdentifier();

}  // namespace orvane::platform

#pragma once
// Build-time identity of the application, which a program may override at start-up (the
// previewer runs under an identifier of its own, so it keeps its own data and settings).

#include <string>
#include <string_view>

namespace orvane::platform {

// The process's reverse-DNS identifier (log subsystem, folder names, type identifiers).
std::string_view applicationIdentifier();
// Replaces it; call once, before anything reads it.
void setApplicationIdentifier(std::string identifier);
// The maker's reverse-DNS namespace.
std::string_view makerIdentifier();

}  // namespace orvane::platform

#pragma once
// Shared output conventions of the command-line tool: JSON documents on stdout (one per
// command, or one per line for streams), errors on stderr with a non-zero status.

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

namespace orvane::cli {

using Json = nlohmann::ordered_json;

// Exit statuses.
inline constexpr int kExitOK = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Writes one JSON document and a newline; text that is not UTF-8 is replaced, never fatal.
void printJson(const Json& document, bool pretty = true);
// "orvane: <message>" on stderr; answers `status`.
int fail(const std::string& message, int status = kExitFailure);

// RFC 3339 in UTC with milliseconds, e.g. "2026-12-16T07:29:19.123Z".
std::string isoDate(std::chrono::system_clock::time_point time);

}  // namespace orvane::cli

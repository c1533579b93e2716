#include "tools/orvane/Output.h"

#include <cstdio>
#include <ctime>
#include <iostream>

#include <fmt/format.h>

namespace orvane::cli {

void printJson(const Json& document, bool pretty) {
  std::cout << document.dump(pretty ? 2 : -1, ' ', false, Json::error_handler_t::replace) << '\n';
  std::cout.flush();
}

int fail(const std::string& message, int status) {
  std::cerr << "orvane: " << message << '\n';
  return status;
}

std::string isoDate(std::chrono::system_clock::time_point time) {
  auto sinceEpoch = time.time_since_epoch();
  auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds).count();
  std::time_t t = static_cast<std::time_t>(seconds.count());
  std::tm utc{};
  gmtime_r(&t, &utc);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &utc);
  return fmt::format("{}.{:03}Z", buffer, millis);
}

}  // namespace orvane::cli

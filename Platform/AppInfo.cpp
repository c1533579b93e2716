/*
 * Keeps the process's identifier in one function-local string, first set from ORVANE_APP_ID;
 * returned views point into it, so replacing it invalidates them.
 */
#include "Platform/AppInfo.h"

namespace orvane::platform {
namespace {
std::string& identifierSlot() {
  static std::string identifier = ORVANE_APP_ID;
  return identifier;
}
}  // namespace

std::string_view applicationIdentifier() { return identifierSlot(); }
void setApplicationIdentifier(std::string identifier) { identifierSlot() = std::move(identifier); }
std::string_view makerIdentifier() { return ORVANE_MAKER_ID; }

}  // namespace orvane::platform

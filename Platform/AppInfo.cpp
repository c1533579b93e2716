#include "Platform/AppInfo.h"

namespace orvane::platform {

std::string_view applicationIdentifier() { return ORVANE_APP_ID; }
std::string_view makerIdentifier() { return ORVANE_MAKER_ID; }

}  // namespace orvane::platform

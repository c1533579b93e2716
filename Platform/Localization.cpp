#include "Platform/Localization.h"

#include <libintl.h>

#include <mutex>

#ifndef ORVANE_LOCALEDIR
#define ORVANE_LOCALEDIR "/usr/local/share/locale"
#endif

namespace orvane::platform {

std::string localized(const char* key, std::string_view /*comment*/) {
  static std::once_flag bound;
  std::call_once(bound, [] {
    bindtextdomain("orvane", ORVANE_LOCALEDIR);
    bind_textdomain_codeset("orvane", "UTF-8");
  });
  return dgettext("orvane", key);
}

}  // namespace orvane::platform

#pragma once
// The library's own string table (gettext domain "orvane"). Until a translation is
// installed, a key is its own English text. `comment` is for translators only.

#include <string>
#include <string_view>

namespace orvane::platform {

std::string localized(const char* key, std::string_view comment = {});

}  // namespace orvane::platform

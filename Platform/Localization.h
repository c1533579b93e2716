#pragma once
// The library's own string table (gettext domain "orvane"). Until a translation is
// installed, a key is its own English text. `comment` is for translators only.

#include <initializer_list>
#include <string>
#include <string_view>

namespace orvane::platform {

std::string localized(const char* key, std::string_view comment = {});

// The localized format `key` with its placeholders filled: "%@" takes the next argument,
// "%N$@" the N-th (so a translation may reorder them), "%%" is a percent sign. A placeholder
// without its argument stays as written.
std::string localizedFormat(const char* key, std::string_view comment,
                            std::initializer_list<std::string_view> arguments);

}  // namespace orvane::platform

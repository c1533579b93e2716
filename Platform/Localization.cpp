/*
 * Looks up translated text through gettext and fills in numbered or sequential placeholders.
 * Inserted arguments are not scanned again, so a percent sign inside one stays as it is.
 */
#include "Platform/Localization.h"

#include <libintl.h>

#include <mutex>

#ifndef ORVANE_LOCALEDIR
#define ORVANE_LOCALEDIR "/usr/local/share/locale"
#endif

namespace orvane::platform {

std::string localized(const char* key, std::string_view /*comment*/) {
  static std::once_flag bound;
  // The catalogue must be bound before the first lookup, and call_once keeps that true when
  // several threads ask at once.
  std::call_once(bound, [] {
    bindtextdomain("orvane", ORVANE_LOCALEDIR);
    bind_textdomain_codeset("orvane", "UTF-8");
  });
  return dgettext("orvane", key);
}

std::string localizedFormat(const char* key, std::string_view comment,
                            std::initializer_list<std::string_view> arguments) {
  std::string format = localized(key, comment);
  std::string result;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 == format.size()) {
      result += format[i];
      continue;
    }
    if (format[i + 1] == '%') {
      result += '%';
      ++i;
      continue;
    }
    std::size_t index = next, end = i + 1;
    if (format[end] != '@') {  // "%N$@"
      std::size_t number = 0;
      // The bound on number prevents overflow from a long run of digits.
      while (end < format.size() && format[end] >= '0' && format[end] <= '9' && number < 1000) {
        number = number * 10 + static_cast<std::size_t>(format[end++] - '0');
      }
      if (number == 0 || end + 1 >= format.size() || format[end] != '$' || format[end + 1] != '@') {
        result += format[i];
        continue;
      }
      // For "%2$@" the number 2 selects argument 1, and next does not move.
      index = number - 1;
      ++end;
    } else {
      ++next;
    }
    // A placeholder without an argument stays visible as written.
    if (index >= arguments.size()) {
      result.append(format, i, end + 1 - i);
    } else {
      result += arguments.begin()[index];
    }
    i = end;
  }
  return result;
}

}  // namespace orvane::platform

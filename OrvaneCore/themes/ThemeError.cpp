/*
 * Turns a theme error into one readable sentence, adding the reason for an unreadable file in
 * parentheses only when there is one.
 */
#include "OrvaneCore/themes/ThemeError.h"

namespace orvane {

std::string ThemeError::describe() const {
  if (const auto* missing = std::get_if<Missing>(&value)) return "No theme named \"" + missing->name + "\" is shipped";
  const auto& unreadable = std::get<Unreadable>(value);
  std::string text = "The theme file " + unreadable.path + " could not be read";
  if (!unreadable.reason.empty()) text += " (" + unreadable.reason + ")";
  return text;
}

}  // namespace orvane

/*
 * Lowercases all-ASCII names byte by byte, and hands a name with any byte from 0x80 up whole to
 * the platform's folding.
 */
#include "Satchel/internal/SatchelLog.h"

#include <algorithm>

#include "Platform/Text.h"

namespace satchel::internal {

std::string foldedName(const std::string& name) {
  // Without the cast, a signed char would make high bytes negative and let them pass as ASCII.
  bool ascii = std::all_of(name.begin(), name.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) return orvane::platform::identityFolded(name);
  std::string folded = name;
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

}  // namespace satchel::internal

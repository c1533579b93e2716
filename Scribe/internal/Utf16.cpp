/*
 * Converts between byte and UTF-16 offsets by walking the text from its start, both directions
 * taking the same steps so that they agree on ill-formed bytes.
 */
#include "Scribe/internal/Utf16.h"

#include <algorithm>
#include <cstdint>

#include <unicode/utf8.h>

namespace scribe::internal {

Step stepAt(std::string_view text, std::size_t offset) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data() + offset);
  const auto window = static_cast<std::int32_t>(std::min<std::size_t>(text.size() - offset, 4));
  std::int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(bytes, i, window, c);
  // U8_NEXT leaves c negative for an ill-formed sequence, which therefore counts as one unit.
  return {static_cast<std::size_t>(i), c > 0xFFFF ? std::size_t{2} : std::size_t{1}};
}

std::size_t byteOffsetOfUtf16(std::string_view text, std::size_t utf16Offset) {
  std::size_t byte = 0, units = 0;
  while (byte < text.size()) {
    Step step = stepAt(text, byte);
    // For "a" followed by a four-byte character, offset 2 gives 1 + 2 > 2, so the answer is byte
    // 1.
    if (units + step.units > utf16Offset) break;
    units += step.units;
    byte += step.bytes;
  }
  return byte;
}

std::size_t utf16OffsetOfByte(std::string_view text, std::size_t byteOffset) {
  std::size_t byte = 0, units = 0;
  while (byte < text.size()) {
    Step step = stepAt(text, byte);
    if (byte + step.bytes > byteOffset) break;
    units += step.units;
    byte += step.bytes;
  }
  return units;
}

}  // namespace scribe::internal

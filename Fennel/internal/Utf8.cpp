/*
 * Steps through UTF-8 text in both directions and sorts code points into the classes Markdown asks
 * about, using ICU for decoding and for general categories. Both decoders answer a plain ASCII
 * byte themselves and hand the rest to ICU. isCharacterBoundary relies on decodeAt, so the two
 * agree on where an ill-formed sequence ends. No function keeps state between calls.
 */
#include "Fennel/internal/Utf8.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace fennel::internal {

Decoded decodeAt(std::string_view text, std::size_t offset) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  unsigned char first = bytes[offset];
  if (first < 0x80) return {first, 1, true};
  // U8_NEXT takes int32 lengths; a sequence is at most 4 bytes, so a window suffices.
  std::size_t window = text.size() - offset < 4 ? text.size() - offset : 4;
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(bytes + offset, i, static_cast<int32_t>(window), c);
  if (c < 0) return {0xFFFD, static_cast<std::uint32_t>(i), false};
  return {static_cast<char32_t>(c), static_cast<std::uint32_t>(i), true};
}

Decoded decodeBefore(std::string_view text, std::size_t offset) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  unsigned char last = bytes[offset - 1];
  if (last < 0x80) return {last, 1, true};
  // Four bytes back hold the longest sequence. U8_PREV moves i from the window's end to the
  // character's start, so the distance moved is the length: for "a" plus a three-byte character
  // and offset 4, i goes from 4 to 1, giving 3.
  std::size_t start = offset >= 4 ? offset - 4 : 0;
  int32_t i = static_cast<int32_t>(offset - start);
  UChar32 c;
  U8_PREV(bytes + start, 0, i, c);
  std::uint32_t length = static_cast<std::uint32_t>(offset - start) - static_cast<std::uint32_t>(i);
  if (c < 0) return {0xFFFD, length, false};
  return {static_cast<char32_t>(c), length, true};
}

bool isUnicodeWhitespace(char32_t c) {
  // Vertical tab is left out here, although isAsciiWhitespace accepts it.
  if (c < 0x80) return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
  return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool isUnicodePunctuation(char32_t c) {
  if (c < 0x80) return isAsciiPunctuation(static_cast<unsigned char>(c));
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_CONNECTOR_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL:
      return true;
    default:
      return false;
  }
}

bool isCharacterBoundary(std::string_view text, std::size_t offset) {
  if (offset == 0 || offset >= text.size()) return true;
  auto byte = static_cast<unsigned char>(text[offset]);
  if ((byte & 0xC0) != 0x80) return true;
  // A continuation byte starts a character only when it is an error on its own, which is
  // what decoding the character in front of it tells.
  std::size_t start = offset;
  for (int back = 0; back < 3 && start > 0; ++back) {
    --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
  }
  // Landing exactly on offset means a character starts there; overshooting means offset is inside
  // one. For bytes E2 82 AC and offset 1, one step goes from 0 to 3, so the answer is false. For
  // 41 80 and offset 1, the step ends at 1, so the stray 80 counts as a start.
  while (start < offset) {
    start += decodeAt(text, start).length;
  }
  return start == offset;
}

bool startsWithAsciiNoCase(std::string_view text, std::size_t offset, std::string_view word) {
  // Testing offset first keeps the unsigned subtraction from wrapping around.
  if (offset > text.size() || text.size() - offset < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    // Only the text is lowered, so a word holding a capital letter can't match.
    if (asciiLower(static_cast<unsigned char>(text[offset + i])) !=
        static_cast<unsigned char>(word[i]))
      return false;
  }
  return true;
}

}  // namespace fennel::internal

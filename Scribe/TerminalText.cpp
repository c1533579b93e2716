/*
 * Cleans text for printing and measures it in terminal columns. Cleaning copies printable text,
 * expands tabs and substitutes what must not reach the terminal, adding up the width as it goes.
 * Measuring and cutting then work on the cleaned text, and beyond ASCII all of them rest on the
 * same per-character width, so their results agree.
 */
#include "Scribe/TerminalText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace scribe {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool isControl(UChar32 c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

// Decodes one code point of valid (safe) text at `i`, advancing it.
UChar32 next(std::string_view text, std::size_t& i) {
  UChar32 c;
  auto length = static_cast<std::int32_t>(text.size());
  auto at = static_cast<std::int32_t>(i);
  // The macro moves the offset past what it read even when the bytes are ill-formed, giving a
  // negative value, so callers' loops keep advancing.
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), at, length, c);
  i = static_cast<std::size_t>(at);
  return c < 0 ? 0xFFFD : c;
}

}  // namespace

int columnWidth(char32_t c) {
  if (c < 0x7F) return c >= 0x20 ? 1 : 0;
  auto cp = static_cast<UChar32>(c);
  if (c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF)) return 0;
  std::int32_t category = U_GET_GC_MASK(cp);
  // The soft hyphen is a format character too, but it counts as one column here.
  if (category & (U_GC_MN_MASK | U_GC_ME_MASK | U_GC_CF_MASK)) return c == 0xAD ? 1 : 0;
  if (c >= 0x1160 && c <= 0x11FF) return 0;  // Hangul vowels and finals join the syllable before
  auto eastAsian = u_getIntPropertyValue(cp, UCHAR_EAST_ASIAN_WIDTH);
  if (eastAsian == U_EA_WIDE || eastAsian == U_EA_FULLWIDTH) return 2;
  if (u_hasBinaryProperty(cp, UCHAR_EMOJI_PRESENTATION)) return 2;
  return 1;
}

int appendTerminalSafe(std::string& out, std::string_view text, bool utf8, int column) {
  int width = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      // Plain ASCII, the common case, in one stretch.
      std::size_t start = i;
      while (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x20 &&
             static_cast<unsigned char>(text[i]) < 0x7F) {
        ++i;
      }
      out.append(text.substr(start, i - start));
      width += static_cast<int>(i - start);
      continue;
    }
    if (byte == '\t') {
      // Gives 1 to 4 spaces, never 0: starting at column 0 with 5 columns written, 4 - 5 % 4 = 3
      // spaces lead to column 8.
      int spaces = 4 - (column + width) % 4;
      out.append(static_cast<std::size_t>(spaces), ' ');
      width += spaces;
      ++i;
      continue;
    }
    UChar32 c;
    auto at = static_cast<std::int32_t>(i);
    std::int32_t start = at;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), at, static_cast<std::int32_t>(text.size()), c);
    i = static_cast<std::size_t>(at);
    if (c < 0 || isControl(c)) {
      out.append(utf8 ? kReplacement : "?");
      width += 1;
      continue;
    }
    out.append(text.substr(static_cast<std::size_t>(start), i - static_cast<std::size_t>(start)));
    width += columnWidth(static_cast<char32_t>(c));
  }
  return width;
}

int displayWidth(std::string_view safeText) {
  int width = 0;
  for (std::size_t i = 0; i < safeText.size();) {
    auto byte = static_cast<unsigned char>(safeText[i]);
    if (byte < 0x80) {
      width += byte >= 0x20 && byte != 0x7F;
      ++i;
    } else {
      width += columnWidth(static_cast<char32_t>(next(safeText, i)));
    }
  }
  return width;
}

std::size_t fittingPrefix(std::string_view safeText, int columns, int& width) {
  width = 0;
  std::size_t i = 0;
  while (i < safeText.size()) {
    std::size_t at = i;
    int w = columnWidth(static_cast<char32_t>(next(safeText, at)));
    // Only characters with a width can end the loop, so a combining mark after a full line is
    // still taken. With 3 columns, "大根" yields 3 bytes and width 2, as the second character would
    // need column 4. The result is 0 when the first character is already too wide, so a caller
    // that loops must handle that itself.
    if (w > 0 && width + w > columns) break;
    width += w;
    i = at;
  }
  return i;
}

}  // namespace scribe

#pragma once
// UTF-8 stepping and the character classes Markdown needs. Ill-formed input is stepped the
// way ICU's U8_NEXT steps it (one maximal ill-formed subsequence per error), so every count
// here agrees with orvane::platform::utf16Length.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fennel::internal {

struct Decoded {
  char32_t codePoint;  // U+FFFD for an ill-formed sequence
  std::uint32_t length;  // bytes consumed, at least 1
  bool valid;
};

// The character starting at `offset` (which must be < text.size()).
Decoded decodeAt(std::string_view text, std::size_t offset);
// The character ending just before `offset` (which must be > 0).
Decoded decodeBefore(std::string_view text, std::size_t offset);

inline constexpr std::uint32_t utf16Units(const Decoded& d) {
  return d.valid && d.codePoint > 0xFFFF ? 2 : 1;
}

inline constexpr bool isAsciiPunctuation(unsigned char c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}
inline constexpr bool isSpaceOrTab(unsigned char c) { return c == ' ' || c == '\t'; }
inline constexpr bool isLineEnd(unsigned char c) { return c == '\n' || c == '\r'; }
inline constexpr bool isAsciiWhitespace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
inline constexpr bool isAsciiAlpha(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline constexpr bool isAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline constexpr bool isAsciiAlnum(unsigned char c) { return isAsciiAlpha(c) || isAsciiDigit(c); }
inline constexpr unsigned char asciiLower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

// Unicode whitespace in CommonMark's sense (Zs plus tab, line feed, form feed, return).
bool isUnicodeWhitespace(char32_t c);
// Unicode punctuation in CommonMark's sense (general categories P and S).
bool isUnicodePunctuation(char32_t c);

// Whether `offset` is where a character starts (or the end of the text): never inside a
// well-formed multi-byte sequence.
bool isCharacterBoundary(std::string_view text, std::size_t offset);

// Case-insensitive ASCII comparison of `text` at `offset` with `word` (lower-case).
bool startsWithAsciiNoCase(std::string_view text, std::size_t offset, std::string_view word);

}  // namespace fennel::internal

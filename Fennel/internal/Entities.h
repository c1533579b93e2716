#pragma once
// HTML character references as Markdown reads them: numeric ones, and the named ones that
// notes actually use (the full HTML list has over 2,000 names; an unknown name stays text).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace fennel::internal {

struct EntityMatch {
  std::size_t length;   // bytes of the reference, "&" to ";" included
  std::string decoded;  // UTF-8
};

// The character reference starting at `offset` (text[offset] == '&'), if there is one.
std::optional<EntityMatch> matchEntity(std::string_view text, std::size_t offset);

// Appends the UTF-8 form of a code point; invalid ones (surrogates, 0, > U+10FFFF) become
// U+FFFD.
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace fennel::internal

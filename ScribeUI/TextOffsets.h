#pragma once
// The engine counts UTF-16 code units; GtkTextBuffer counts characters. The two differ only at
// characters outside the Basic Multilingual Plane (two units, one character), so a table of
// where those stand converts either way in a binary search.
//
// The engine's display text may hold ill-formed UTF-8 (one unit per ill-formed sequence);
// GtkTextBuffer takes only valid UTF-8, so each such sequence becomes U+FFFD, which keeps the
// count. Any thread; a value type.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace scribeui {

class TextOffsets {
 public:
  TextOffsets() = default;
  // Reads `text` (the engine's display text) and keeps its valid form in `displayable()`.
  explicit TextOffsets(std::string_view text);

  const std::string& displayable() const { return displayable_; }
  std::size_t characterCount() const { return characters_; }

  // Clamped to the text; a unit inside a pair counts as the pair's character.
  std::size_t characterFromUtf16(std::size_t unit) const;
  std::size_t utf16FromCharacter(std::size_t character) const;

 private:
  std::string displayable_;
  std::size_t characters_ = 0;
  std::size_t units_ = 0;
  std::vector<std::size_t> pairCharacters_;  // character offsets of the characters taking two units
  std::vector<std::size_t> pairUnits_;       // their UTF-16 offsets
};

}  // namespace scribeui

#pragma once
// UTF-16 positions in short UTF-8 texts (attributed-text values, one line, one label), counted
// as ICU counts them: one unit per ill-formed sequence, two for a supplementary character.
// Linear in the text; the storage uses the parse tree's checkpoints for whole notes.

#include <cstddef>
#include <string_view>

namespace scribe::internal {

struct Step {
  std::size_t bytes;  // at least 1
  std::size_t units;  // 1 or 2
};

// The character starting at `offset` (< text.size()).
Step stepAt(std::string_view text, std::size_t offset);

// The byte offset of a UTF-16 offset; one inside a character rounds down to its start, one
// past the end clamps to the size.
std::size_t byteOffsetOfUtf16(std::string_view text, std::size_t utf16Offset);

// The UTF-16 offset of a byte offset; one inside a character rounds down.
std::size_t utf16OffsetOfByte(std::string_view text, std::size_t byteOffset);

}  // namespace scribe::internal

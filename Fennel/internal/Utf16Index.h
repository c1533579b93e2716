#pragma once
// Converts between byte offsets of a UTF-8 text and UTF-16 offsets of the same text.
// Checkpoints every kStride bytes keep each conversion to a short local scan, so a 10 MB
// note needs ~0.3 MB of index and no per-byte table.

#include <cstdint>
#include <string_view>
#include <vector>

namespace fennel::internal {

class Utf16Index {
 public:
  Utf16Index() = default;
  // The text must outlive the index.
  explicit Utf16Index(std::string_view text);

  std::uint32_t utf16Length() const { return utf16Length_; }
  // A byte offset inside a character rounds down to the character's start; offsets past the
  // end clamp to the length.
  std::uint32_t utf16Offset(std::uint32_t byteOffset) const;
  // A UTF-16 offset inside a character (the second half of a surrogate pair) rounds down to
  // the character's start; offsets past the end clamp to the text's size.
  std::uint32_t byteOffset(std::uint32_t utf16Offset) const;
  // Whether the UTF-16 offset falls on a character start (or the end).
  bool isBoundary(std::uint32_t utf16Offset) const;

 private:
  static constexpr std::uint32_t kStride = 256;
  struct Checkpoint {
    std::uint32_t byte;
    std::uint32_t utf16;
  };
  const Checkpoint& checkpointAtOrBeforeByte(std::uint32_t byteOffset) const;
  const Checkpoint& checkpointAtOrBeforeUtf16(std::uint32_t utf16Offset) const;

  std::string_view text_;
  bool ascii_ = true;
  std::uint32_t utf16Length_ = 0;
  // checkpoints_[k] is the first character start at or after byte k * kStride.
  std::vector<Checkpoint> checkpoints_;
};

}  // namespace fennel::internal

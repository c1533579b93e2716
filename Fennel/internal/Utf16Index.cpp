/*
 * Converts between byte offsets in UTF-8 text and UTF-16 offsets. Pure ASCII text needs no table,
 * as both offsets are equal. For other text the constructor records checkpoints about kStride
 * bytes apart, and a lookup starts from the nearest one at or before its target and counts
 * forward, so its cost depends on the stride and not on the text's length. Offsets inside a
 * character round down to its start, and those past the end give the end.
 */
#include "Fennel/internal/Utf16Index.h"

#include <algorithm>
#include <cstring>

#include "Fennel/internal/Utf8.h"

namespace fennel::internal {

namespace {

bool allAscii(std::string_view text) {
  const char* data = text.data();
  std::size_t size = text.size();
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    // Copying into a word avoids reading through a misaligned pointer. The mask tests the top bit
    // of eight bytes at once; a set bit means a non-ASCII byte.
    std::uint64_t word;
    std::memcpy(&word, data + i, 8);
    if (word & 0x8080808080808080ULL) return false;
  }
  for (; i < size; ++i) {
    if (static_cast<unsigned char>(data[i]) >= 0x80) return false;
  }
  return true;
}

}  // namespace

// Counts UTF-16 units from `byte` up to `limit` (or to the first character start at or after
// it when `stopBefore` is false); ASCII runs go eight bytes at a time.
static void advance(std::string_view text, std::uint32_t& byte, std::uint32_t& units,
                    std::uint32_t limit, bool stopBefore) {
  const char* data = text.data();
  while (byte < limit) {
    // The distance check keeps the block from running past `limit`, so an ASCII run stops exactly
    // there.
    if (limit - byte >= 8) {
      std::uint64_t word;
      std::memcpy(&word, data + byte, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        byte += 8;
        units += 8;
        continue;
      }
    }
    auto c = static_cast<unsigned char>(data[byte]);
    if (c < 0x80) {
      ++byte;
      ++units;
      continue;
    }
    Decoded d = decodeAt(text, byte);
    if (stopBefore && byte + d.length > limit) return;  // inside this character: round down
    byte += d.length;
    units += utf16Units(d);
  }
}

Utf16Index::Utf16Index(std::string_view text) : text_(text) {
  // An ASCII index leaves `checkpoints_` empty, so both lookups must return before they reach the
  // checkpoint helpers.
  ascii_ = allAscii(text);
  if (ascii_) {
    utf16Length_ = static_cast<std::uint32_t>(text.size());
    return;
  }
  const auto size = static_cast<std::uint32_t>(text.size());
  checkpoints_.reserve(size / kStride + 2);
  std::uint32_t byte = 0;
  std::uint32_t units = 0;
  // The 64-bit counter cannot wrap when the size is close to the 32-bit maximum.
  for (std::uint64_t mark = 0; mark <= size; mark += kStride) {
    // A mark inside a character moves on to the next character's start: if it hits the second byte
    // of a three-byte one, the checkpoint lies two bytes after the mark.
    advance(text, byte, units, static_cast<std::uint32_t>(mark), false);
    checkpoints_.push_back({byte, units});
  }
  advance(text, byte, units, size, false);
  utf16Length_ = units;
}

const Utf16Index::Checkpoint& Utf16Index::checkpointAtOrBeforeByte(std::uint32_t byteOffset) const {
  // Because a checkpoint can lie past its mark, the one picked by division may be beyond the
  // offset, and the loop steps back. The first is at byte 0, so the search always ends on a usable
  // one.
  std::size_t k = std::min<std::size_t>(byteOffset / kStride, checkpoints_.size() - 1);
  while (k > 0 && checkpoints_[k].byte > byteOffset) --k;
  return checkpoints_[k];
}

const Utf16Index::Checkpoint& Utf16Index::checkpointAtOrBeforeUtf16(
    std::uint32_t utf16Offset) const {
  // Finds the first checkpoint beyond the offset; the one before it is the last at or below.
  auto it = std::upper_bound(
      checkpoints_.begin(), checkpoints_.end(), utf16Offset,
      [](std::uint32_t value, const Checkpoint& point) { return value < point.utf16; });
  return it == checkpoints_.begin() ? checkpoints_.front() : *(it - 1);
}

std::uint32_t Utf16Index::utf16Offset(std::uint32_t byteOffset) const {
  if (byteOffset >= text_.size()) return utf16Length_;
  if (ascii_) return byteOffset;
  const Checkpoint& point = checkpointAtOrBeforeByte(byteOffset);
  std::uint32_t byte = point.byte;
  std::uint32_t units = point.utf16;
  advance(text_, byte, units, byteOffset, true);
  return units;
}

std::uint32_t Utf16Index::byteOffset(std::uint32_t utf16Offset) const {
  if (utf16Offset >= utf16Length_) return static_cast<std::uint32_t>(text_.size());
  if (ascii_) return utf16Offset;
  const Checkpoint& point = checkpointAtOrBeforeUtf16(utf16Offset);
  std::uint32_t byte = point.byte;
  std::uint32_t units = point.utf16;
  while (units < utf16Offset && byte < text_.size()) {
    auto c = static_cast<unsigned char>(text_[byte]);
    if (c < 0x80) {
      ++byte;
      ++units;
      continue;
    }
    Decoded d = decodeAt(text_, byte);
    std::uint32_t width = utf16Units(d);
    // In "a", a four-byte character, "b", offset 2 is the middle of the pair: 1 + 2 exceeds 2, so
    // the answer is byte 1. Offset 3 gives byte 5.
    if (units + width > utf16Offset) break;  // the second half of a surrogate pair
    byte += d.length;
    units += width;
  }
  return byte;
}

bool Utf16Index::isBoundary(std::uint32_t utf16Offset) const {
  if (utf16Offset >= utf16Length_ || ascii_) return utf16Offset <= utf16Length_;
  // Rounding down shows up in the round trip: offset 2 in that text goes to byte 1 and comes back
  // as 1, so it is no boundary.
  return this->utf16Offset(byteOffset(utf16Offset)) == utf16Offset;
}

}  // namespace fennel::internal

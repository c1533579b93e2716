/*
 * Converts positions inside one block between source bytes, UTF-16 units of the source, and
 * display offsets, where a replacing attachment takes one unit and an accompanying one adds a
 * unit. layoutSlots turns the slots' byte ranges into the other two coordinates; the conversions
 * then binary-search the ordered slots for the nearest attachment and count plain text from it.
 * The display conversions are right only after layoutSlots has run on the block's current slots.
 */
#include "Scribe/internal/Block.h"

#include <algorithm>

namespace scribe::internal {

std::uint32_t utf16OfByte(const Block& block, std::uint32_t byte) {
  // A byte past the block's end counts as its end, and the block's own UTF-16 start is taken off
  // below to make the result relative.
  const std::uint32_t at = block.astStart + std::min(byte, block.length);
  return static_cast<std::uint32_t>(block.parsed->text.utf16Range(fennel::SourceRange{at, at}).location) -
         block.astUtf16Start;
}

std::uint32_t byteOfUtf16(const Block& block, std::uint32_t utf16) {
  const std::size_t at = block.astUtf16Start + std::min(utf16, block.utf16Length);
  return block.parsed->text.sourceRange(Utf16Range{at, 0}).begin - block.astStart;
}

namespace {

// The first slot that starts at or after `byte`.
std::vector<AttachmentSlot>::const_iterator firstSlotFrom(const Block& block, std::uint32_t byte) {
  return std::partition_point(block.attachments.begin(), block.attachments.end(),
                              [byte](const AttachmentSlot& slot) { return slot.begin < byte; });
}

}  // namespace

std::uint32_t displayOfUtf16(const Block& block, std::uint32_t utf16, Side side) {
  const auto& slots = block.attachments;
  auto from = std::partition_point(slots.begin(), slots.end(),
                                   [utf16](const AttachmentSlot& slot) { return slot.utf16Begin < utf16; });
  std::uint32_t display = utf16;
  if (from != slots.begin()) {
    const AttachmentSlot& before = *(from - 1);
    // An accompanying slot found here ends before `utf16`, so only a replacing slot can hold it. A
    // slot over [2, 7) shown at 2 gives 2 or 3 for position 5, while position 9 gives 2 + 1 + (9 -
    // 7) = 5.
    if (before.utf16End > utf16) return side == Side::start ? before.display : before.display + 1;
    display = before.display + 1 + (utf16 - before.utf16End);
  }
  if (side == Side::start) {
    for (auto it = from; it != slots.end() && it->utf16Begin == utf16 && it->utf16End == utf16; ++it) ++display;
  }
  return display;
}

std::uint32_t displayOfByte(const Block& block, std::uint32_t byte, Side side) {
  // Slots are ordered the same way in bytes and in UTF-16 units, so the slot search can be
  // done in bytes and only the text between slots converted.
  const auto& slots = block.attachments;
  auto from = firstSlotFrom(block, byte);
  std::uint32_t display;
  if (from != slots.begin()) {
    const AttachmentSlot& before = *(from - 1);
    if (before.end > byte) return side == Side::start ? before.display : before.display + 1;
    display = before.display + 1 + (utf16OfByte(block, byte) - before.utf16End);
  } else {
    display = utf16OfByte(block, byte);
  }
  if (side == Side::start) {
    for (auto it = from; it != slots.end() && it->begin == byte && it->end == byte; ++it) ++display;
  }
  return display;
}

const AttachmentSlot* slotAtDisplay(const Block& block, std::uint32_t display) {
  const auto& slots = block.attachments;
  auto it = std::partition_point(slots.begin(), slots.end(),
                                 [display](const AttachmentSlot& slot) { return slot.display < display; });
  return it != slots.end() && it->display == display ? &*it : nullptr;
}

std::uint32_t utf16OfDisplay(const Block& block, std::uint32_t display) {
  const auto& slots = block.attachments;
  auto after = std::partition_point(slots.begin(), slots.end(),
                                    [display](const AttachmentSlot& slot) { return slot.display <= display; });
  // Before the first attachment, display and UTF-16 offsets are the same.
  if (after == slots.begin()) return std::min(display, block.utf16Length);
  const AttachmentSlot& slot = *(after - 1);
  if (slot.display == display) return slot.utf16Begin;
  return std::min(slot.utf16End + (display - slot.display - 1), block.utf16Length);
}

std::uint32_t byteOfDisplay(const Block& block, std::uint32_t display) {
  const auto& slots = block.attachments;
  auto after = std::partition_point(slots.begin(), slots.end(),
                                    [display](const AttachmentSlot& slot) { return slot.display <= display; });
  if (after != slots.begin()) {
    const AttachmentSlot& slot = *(after - 1);
    // The slot's own bytes answer for both edges of an attachment, without a conversion through
    // UTF-16.
    if (slot.display == display) return slot.begin;
    if (slot.display + 1 == display) return slot.end;
  }
  return byteOfUtf16(block, utf16OfDisplay(block, display));
}

void layoutSlots(Block& block) {
  std::uint32_t shrink = 0;  // display units fewer than source units so far
  std::uint32_t grow = 0;    // accompanying attachments so far
  for (AttachmentSlot& slot : block.attachments) {
    slot.utf16Begin = utf16OfByte(block, slot.begin);
    slot.utf16End = slot.end == slot.begin ? slot.utf16Begin : utf16OfByte(block, slot.end);
    // With an accompanying slot at 0 and a replacing one over [4, 9), the second is shown at 4 + 1
    // - 0 = 5 and adds 4 to `shrink`; 12 source units then take 12 + 1 - 4 = 9 display units.
    slot.display = slot.utf16Begin + grow - shrink;
    if (slot.end == slot.begin) {
      ++grow;
    } else {
      shrink += slot.utf16End - slot.utf16Begin - 1;
    }
  }
  block.displayLength = block.utf16Length + grow - shrink;
}

}  // namespace scribe::internal

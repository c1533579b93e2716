#include "OrvaneCore/documents/internal/GapText.h"

#include <algorithm>
#include <cstring>

namespace orvane::internal {

namespace {

// Bytes of the character a byte leads; a stray continuation or invalid byte counts alone, as
// the text engine counts it.
std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC0 && lead < 0xE0) return 2;
  if (lead >= 0xE0 && lead < 0xF0) return 3;
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  return 1;
}

}  // namespace

void GapText::assign(std::string text) {
  buffer_ = std::move(text);
  gapBegin_ = gapEnd_ = buffer_.size();
  anchorUnits_ = anchorByte_ = 0;
}

void GapText::moveGap(std::size_t to) {
  char* data = buffer_.data();
  const std::size_t gap = gapEnd_ - gapBegin_;
  if (to < gapBegin_) {
    std::memmove(data + to + gap, data + to, gapBegin_ - to);
  } else if (to > gapBegin_) {
    std::memmove(data + gapBegin_, data + gapEnd_, to - gapBegin_);
  }
  gapBegin_ = to;
  gapEnd_ = to + gap;
}

void GapText::replace(std::size_t begin, std::size_t end, std::string_view text) {
  const std::size_t removed = end - begin;
  const std::size_t size = this->size();
  if (gapEnd_ - gapBegin_ + removed < text.size()) {
    // Room for the text and a gap that grows with the note, so that growing is rare.
    const std::size_t gap = text.size() + std::max<std::size_t>(4096, size / 16);
    std::string grown;
    grown.reserve(size - removed + text.size() + gap);
    grown.append(buffer_, 0, std::min(begin, gapBegin_));
    if (begin > gapBegin_) grown.append(buffer_, gapEnd_, begin - gapBegin_);
    const std::size_t newGapBegin = grown.size();
    grown.append(gap, '\0');
    // The text after `end`, read around the old gap.
    for (std::size_t i = end; i < size;) {
      const std::size_t physical = i < gapBegin_ ? i : i + (gapEnd_ - gapBegin_);
      const std::size_t run = i < gapBegin_ ? gapBegin_ - i : size - i;
      grown.append(buffer_, physical, run);
      i += run;
    }
    buffer_ = std::move(grown);
    gapBegin_ = newGapBegin;
    gapEnd_ = newGapBegin + gap;
  } else {
    moveGap(begin);
    gapEnd_ += removed;
  }
  std::memcpy(buffer_.data() + gapBegin_, text.data(), text.size());
  gapBegin_ += text.size();
  // The anchor stays valid before the edit; past it, restart from the edit's start.
  if (anchorByte_ > begin) anchorUnits_ = anchorByte_ = 0;
}

std::string GapText::str() const {
  std::string out;
  out.reserve(size());
  out.append(buffer_, 0, gapBegin_);
  out.append(buffer_, gapEnd_, std::string::npos);
  return out;
}

std::optional<std::size_t> GapText::byteOfUtf16(std::size_t units) {
  const std::size_t size = this->size();
  std::size_t byte = anchorByte_, counted = anchorUnits_;
  while (counted < units) {
    if (byte >= size) return std::nullopt;
    const std::size_t length = std::min(sequenceLength(at(byte)), size - byte);
    const std::size_t width = length == 4 ? 2 : 1;
    if (counted + width > units) return std::nullopt;
    byte += length;
    counted += width;
  }
  while (counted > units) {
    // Back to the start of the previous character.
    std::size_t start = byte - 1;
    while (start > 0 && byte - start < 4 && (at(start) & 0xC0) == 0x80) --start;
    const std::size_t length = sequenceLength(at(start));
    if (length != byte - start) start = byte - 1;  // not one whole character: a byte on its own
    const std::size_t width = byte - start == 4 ? 2 : 1;
    if (counted - width < units) return std::nullopt;
    byte = start;
    counted -= width;
  }
  anchorUnits_ = counted;
  anchorByte_ = byte;
  return byte;
}

bool GapText::replaceUtf16(std::size_t location, std::size_t length, std::string_view text, std::size_t textUnits) {
  const auto begin = byteOfUtf16(location);
  if (!begin) return false;
  const auto end = byteOfUtf16(location + length);
  if (!end) return false;
  replace(*begin, *end, text);
  // Typing goes on where this edit ended.
  anchorUnits_ = location + textUnits;
  anchorByte_ = *begin + text.size();
  return true;
}

}  // namespace orvane::internal

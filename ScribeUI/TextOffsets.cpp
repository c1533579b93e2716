#include "ScribeUI/TextOffsets.h"

#include <algorithm>
#include <cstdint>

#include "Platform/Text.h"

namespace scribeui {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed sequence at `at`, 0 when ill-formed (then one byte is skipped,
// as Unicode's maximal subpart rule would skip at least one).
std::size_t sequenceLength(std::string_view text, std::size_t at, std::uint32_t& codePoint) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  std::uint32_t minimum = 0;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, codePoint = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, codePoint = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, codePoint = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (byte(at + i) & 0x3F);
  }
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

TextOffsets::TextOffsets(std::string_view text) {
  displayable_.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    std::uint32_t codePoint = 0;
    std::size_t length = sequenceLength(text, at, codePoint);
    if (length == 0) {
      // Ill-formed bytes up to the next well-formed character: as many replacement characters
      // as the engine counts units for them.
      std::size_t end = at + 1;
      std::uint32_t ignored = 0;
      while (end < text.size() && sequenceLength(text, end, ignored) == 0) ++end;
      const std::size_t count = std::max<std::size_t>(1, orvane::platform::utf16Length(text.substr(at, end - at)));
      for (std::size_t i = 0; i < count; ++i) displayable_ += kReplacement;
      characters_ += count;
      units_ += count;
      at = end;
      continue;
    }
    displayable_.append(text.substr(at, length));
    if (codePoint >= 0x10000) {
      pairCharacters_.push_back(characters_);
      pairUnits_.push_back(units_);
      ++units_;
    }
    ++characters_;
    ++units_;
    at += length;
  }
}

std::size_t TextOffsets::characterFromUtf16(std::size_t unit) const {
  unit = std::min(unit, units_);
  // Pairs that start before `unit` each took one unit more than a character.
  auto before = std::lower_bound(pairUnits_.begin(), pairUnits_.end(), unit) - pairUnits_.begin();
  // (A unit in the middle of a pair lands on the pair's character.)
  return std::min(unit - static_cast<std::size_t>(before), characters_);
}

std::size_t TextOffsets::utf16FromCharacter(std::size_t character) const {
  character = std::min(character, characters_);
  auto before = std::lower_bound(pairCharacters_.begin(), pairCharacters_.end(), character) - pairCharacters_.begin();
  return character + static_cast<std::size_t>(before);
}

}  // namespace scribeui

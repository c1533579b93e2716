/*
 * Reads a block id backwards from the end of a line and looks ids up in the document's table.
 * Storing and lookup must both go through blockIDKey, or ids that differ in case would not meet.
 */
#include "Fennel/internal/BlockIDs.h"

#include "Fennel/internal/Utf8.h"

namespace fennel::internal {

namespace {

bool isIDCharacter(unsigned char c) {
  return isAsciiAlnum(c) || c == '-';
}

}  // namespace

std::optional<SourceRange> blockIDAtEnd(std::string_view text, SourceRange line) {
  std::uint32_t end = line.end;
  while (end > line.begin && isSpaceOrTab(static_cast<unsigned char>(text[end - 1]))) --end;
  std::uint32_t begin = end;
  while (begin > line.begin && isIDCharacter(static_cast<unsigned char>(text[begin - 1]))) --begin;
  // For "see ^a-1 " the scan stops at "^" and yields "a-1". The line.begin test also keeps
  // text[begin - 1] inside the line.
  if (begin == end || begin == line.begin || text[begin - 1] != '^') return std::nullopt;
  const std::uint32_t caret = begin - 1;
  // Text right before the caret rules it out: "x^2" has no id.
  if (caret > line.begin && !isSpaceOrTab(static_cast<unsigned char>(text[caret - 1]))) return std::nullopt;
  return SourceRange{begin, end};
}

std::string blockIDKey(std::string_view id) {
  std::string key(id);
  for (char& c : key) c = static_cast<char>(asciiLower(static_cast<unsigned char>(c)));
  return key;
}

std::optional<NodeIndex> blockWithID(const DocumentData& document, std::string_view id) {
  if (document.blockIDs.empty()) return std::nullopt;
  auto it = document.blockIDs.find(blockIDKey(id));
  if (it == document.blockIDs.end()) return std::nullopt;
  return it->second;
}

}  // namespace fennel::internal

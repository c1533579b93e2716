/*
 * Finds the wiki link being typed by looking back from the caret to the last opening in its
 * paragraph. The search works on UTF-8 bytes, while the caret and the result are in UTF-16 units,
 * so positions are converted on the way in and out. The range is then stretched over whatever
 * already closes the link, so that accepting an item leaves no stray brackets.
 */
#include "OrvaneCore/editor/WikiLinkCompletionProposal.h"

#include <algorithm>
#include <string_view>

namespace orvane {
namespace {

constexpr std::string_view kOpening = "[[";
constexpr std::string_view kWideOpening = "\u3010\u3010";
constexpr std::string_view kClosing = "]]";

// Where the paragraph holding `offset` starts: after the last LF, CR or U+2029 before it.
std::size_t paragraphStart(std::string_view text, std::size_t offset) {
  for (std::size_t i = offset; i > 0; --i) {
    char c = text[i - 1];
    if (c == '\n' || c == '\r') return i;
    if (i >= 3 && text.substr(i - 3, 3) == "\u2029") return i;
  }
  return 0;
}

}  // namespace

std::optional<WikiLinkCompletionRange> wikiLinkCompletionRange(const fennel::AnnotatedText& text,
                                                               platform::Utf16Range caret) {
  const std::size_t length = text.length();
  caret.location = std::min(caret.location, length);
  // Uses the location already clamped, so the subtraction cannot wrap: {100, 5} in a text of 4
  // units becomes {4, 0}.
  caret.length = std::min(caret.length, length - caret.location);
  if (text.isRangeInsideCode(caret) || text.isRangeInsideMath(caret)) return std::nullopt;

  const std::string_view source = text.string();
  const std::size_t caretByte = text.sourceRange({caret.location, 0}).begin;
  const std::size_t start = paragraphStart(source, caretByte);
  const std::string_view before = source.substr(start, caretByte - start);

  std::size_t opening = before.rfind(kOpening);
  std::size_t openingLength = kOpening.size();
  if (opening == std::string_view::npos) {
    opening = before.rfind(kWideOpening);
    openingLength = kWideOpening.size();
  }
  if (opening == std::string_view::npos) return std::nullopt;
  const std::string_view typed = before.substr(opening + openingLength);
  // A closing after the last opening means that link ended before the caret.
  if (typed.empty() || typed.find(kClosing) != std::string_view::npos) return std::nullopt;

  const std::size_t openingByte = start + opening;
  const std::size_t from =
      text.utf16Range({static_cast<std::uint32_t>(openingByte), static_cast<std::uint32_t>(openingByte)}).location;
  const std::size_t to =
      text.utf16Range({static_cast<std::uint32_t>(caretByte), static_cast<std::uint32_t>(caretByte)}).location;
  WikiLinkCompletionRange result{std::string(typed), {from, to - from}};

  if (to < length) {
    // Only the link this opening starts: a link that merely begins at the caret is another
    // link, which accepting an item must leave alone.
    if (auto link = text.wikiLinkRangeAtIndex(to); link && link->location == from && link->end() > to) {
      result.completionRange = *link;
    } else if (source[caretByte] == ']') {
      // Covers brackets that belong to no parsed link, as in "【【Pl" followed by "]]", where the
      // length grows from 4 to 6.
      result.completionRange.length += (caretByte + 1 < source.size() && source[caretByte + 1] == ']') ? 2 : 1;
    }
  }
  return result;
}

}  // namespace orvane

/*
 * Matches link reference definitions at the head of a leaf block and records them as nodes.
 * takeReferenceDefinitions joins the segments, has referenceDefinitionAt match from where the
 * previous definition ended, and maps the spans back to the source.
 */
#include "Fennel/internal/ReferenceDefinitions.h"

#include "Fennel/internal/TreeBuilder.h"
#include "Fennel/internal/Utf8.h"

namespace fennel::internal {

namespace {

// Gives the text's size when just blanks remain, and npos when anything else comes before the line
// end.
std::size_t lineEndAfter(std::string_view s, std::size_t k) {
  while (k < s.size() && isSpaceOrTab(static_cast<unsigned char>(s[k]))) ++k;
  if (k >= s.size()) return k;
  if (s[k] == '\n') return k + 1;
  return std::string_view::npos;
}

}  // namespace

std::optional<ReferenceDefinitionMatch> referenceDefinitionAt(std::string_view s, std::size_t pos, TitleMemo& memo) {
  if (pos >= s.size() || s[pos] != '[') return std::nullopt;
  auto labelEnd = scanLinkLabel(s, pos);
  if (!labelEnd || *labelEnd >= s.size() || s[*labelEnd] != ':') return std::nullopt;
  ReferenceDefinitionMatch match;
  // In "[a]: /u" labelEnd is 3, so the label spans 1 to 2.
  match.label = {pos + 1, *labelEnd - 1};
  std::size_t k = skipSpacesAndOneLineEnd(s, *labelEnd + 1);
  auto destination = parseLinkDestination(s, k);
  // An empty bare destination counts as missing, but "<>" is a valid empty one.
  if (!destination || (!destination->pointy && destination->raw.begin == destination->raw.end)) return std::nullopt;
  match.destination = *destination;
  std::size_t afterDestination = destination->raw.end;
  std::size_t t = skipSpacesAndOneLineEnd(s, afterDestination);
  // The position must have moved, since a title needs whitespace before it.
  if (t > afterDestination && t < s.size() && (s[t] == '"' || s[t] == '\'' || s[t] == '(')) {
    if (auto title = parseLinkTitle(s, t, &memo)) {
      std::size_t end = lineEndAfter(s, title->raw.end);
      if (end != std::string_view::npos) {
        match.title = title;
        match.end = end;
        return match;
      }
    }
  }
  // A failed title on the next line is left as ordinary text, and the definition ends after its
  // destination. On the same line, the quote makes this check fail, and the definition with it.
  std::size_t end = lineEndAfter(s, afterDestination);
  if (end == std::string_view::npos) return std::nullopt;
  match.end = end;
  return match;
}

// Reference definitions at the start of a leaf's segments, added to output_; returns how
// many whole segments they took (a definition always ends at a line end).
std::size_t TreeBuilder::takeReferenceDefinitions(std::span<const SourceRange> segments) {
  // Spares other leaves the cost of joining.
  if (segments.empty() || segments.front().empty() || text_[segments.front().begin] != '[') return 0;
  joined_.assign(text_, segments);
  std::string_view s = joined_.view();
  // One memo can serve the whole loop because each match reads the same text.
  TitleMemo memo;
  std::size_t pos = 0;
  while (auto definition = referenceDefinitionAt(s, pos, memo)) {
    std::size_t definitionEnd = definition->end;
    if (definitionEnd > pos && s[definitionEnd - 1] == '\n') --definitionEnd;
    SourceRange range = joined_.toSource(Span{pos, definitionEnd});
    while (range.end > range.begin && isAsciiWhitespace(static_cast<unsigned char>(text_[range.end - 1]))) --range.end;
    std::uint32_t index = add(NodeKind::referenceDefinition, range, range);
    NodeDetails& details = detailsOf(index);
    details.label = joined_.toSource(definition->label);
    details.destination = joined_.toSource(definition->destination.value);
    if (definition->title) details.title = joined_.toSource(definition->title->content);
    if (definition->destination.pointy) built_[index].node.flags = static_cast<std::uint16_t>(NodeFlag::pointy);
    references_.emplace(normalizeLabel(doc_.slice(details.label)), index);
    output_.push_back(index);
    pos = definition->end;
    if (pos >= s.size()) return segments.size();
  }
  if (pos == 0) return 0;
  // Each match ended after a "\n", so pos is a segment's start and its index equals the number
  // taken: with starts 0, 8 and 20, pos 20 gives 2.
  return joined_.segmentOf(static_cast<std::uint32_t>(pos));
}

}  // namespace fennel::internal

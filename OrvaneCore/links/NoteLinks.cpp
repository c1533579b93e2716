/*
 * Finds the links, headings and block ids of a parsed note and turns byte offsets into columns and
 * short excerpts for display. scanNoteLinks walks the nodes of the AST once and records byte
 * ranges into its Markdown text, with line and column worked out for each link. The link report
 * shares isEmbedBefore with it, so both agree on what an embed is. Offsets count bytes, whereas
 * columns and snippet lengths count code points.
 */
#include "OrvaneCore/links/NoteLinks.h"

#include <unicode/utf8.h>

#include <algorithm>

namespace orvane {
namespace {

using fennel::NodeFlag;
using fennel::NodeKind;

bool isLineEnd(char c) {
  return c == '\n' || c == '\r';
}

// Steps back to just after the previous line end, or to 0. In "ab\ncd" offset 4 gives 3. The
// offset must not exceed the text's size; the callers here clamp it first.
std::uint32_t lineStart(std::string_view text, std::uint32_t offset) {
  while (offset > 0 && !isLineEnd(text[offset - 1])) --offset;
  return offset;
}

// The anchor of a Markdown destination: after its first "#".
void setFragment(NoteLink& link, std::string_view text, std::uint32_t valueBegin, std::uint32_t valueEnd) {
  std::string_view value = text.substr(valueBegin, valueEnd - valueBegin);
  auto hash = value.find('#');
  if (hash == std::string_view::npos) {
    // Without a "#" the anchor is an empty range at the end of the value, so its offsets still
    // point into the text.
    link.anchorBegin = link.anchorEnd = valueEnd;
    return;
  }
  // For "a.md#b" starting at 10 the "#" is at index 4, giving the range 15 to 16. Later "#"
  // characters stay part of the anchor.
  link.anchorBegin = valueBegin + static_cast<std::uint32_t>(hash) + 1;
  link.anchorEnd = valueEnd;
}

}  // namespace

std::string_view describe(NoteLinkKind kind) {
  switch (kind) {
    case NoteLinkKind::wikiLink:
      return "wiki link";
    case NoteLinkKind::inlineLink:
      return "link";
    case NoteLinkKind::image:
      return "image";
    case NoteLinkKind::referenceDefinition:
      return "reference definition";
  }
  // Reached only by a value outside the enumerators. With no default case, compilers that check
  // switches can point out a kind added later.
  return "";
}

// Tells whether the link starting at `begin` has an unescaped "!" right before it. The test for 0
// comes first because the next one reads the byte before `begin`.
bool isEmbedBefore(std::string_view text, std::uint32_t begin) {
  if (begin == 0 || text[begin - 1] != '!') return false;
  std::uint32_t backslashes = 0;
  while (begin > backslashes + 1 && text[begin - backslashes - 2] == '\\') ++backslashes;
  // Backslashes pair up, so only an odd number escapes the "!": one makes a plain link, two are a
  // literal backslash followed by an embed.
  return backslashes % 2 == 0;
}

// The 1-based column in code points: after a line-initial "é", two bytes long, the column is 2. An
// offset past the end counts as the end.
std::uint32_t columnAt(std::string_view text, std::uint32_t offset) {
  offset = std::min<std::uint32_t>(offset, static_cast<std::uint32_t>(text.size()));
  std::int32_t at = static_cast<std::int32_t>(lineStart(text, offset));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::uint32_t column = 1;
  while (at < static_cast<std::int32_t>(offset)) {
    UChar32 c;
    // Moves `at` past one character, or past ill-formed bytes, by at least one byte, so the loop
    // ends on broken text too.
    U8_NEXT(bytes, at, static_cast<std::int32_t>(offset), c);
    (void)c;
    ++column;
  }
  return column;
}

// Cuts the line around `offset` to at most maxCharacters code points, with "…" added on top of
// that at each cut end. An empty line gives an empty string.
std::string lineSnippet(std::string_view text, std::uint32_t offset, std::size_t maxCharacters) {
  offset = std::min<std::uint32_t>(offset, static_cast<std::uint32_t>(text.size()));
  std::uint32_t begin = lineStart(text, offset);
  std::uint32_t end = offset;
  while (end < text.size() && !isLineEnd(text[end])) ++end;
  // Character boundaries of the line, so the cut never splits one.
  std::vector<std::int32_t> starts;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t offsetIndex = 0;
  for (auto at = static_cast<std::int32_t>(begin); at < static_cast<std::int32_t>(end);) {
    // Ends as the index of the character holding `offset`, or of the line's last one when `offset`
    // is at its end.
    if (at <= static_cast<std::int32_t>(offset)) offsetIndex = starts.size();
    starts.push_back(at);
    UChar32 c;
    U8_NEXT(bytes, at, static_cast<std::int32_t>(end), c);
    (void)c;
  }
  std::size_t first = 0, last = starts.size();
  if (last > maxCharacters) {
    // Puts about a quarter of the window before the offset. With 200 characters, a limit of 80 and
    // index 100, it runs from 80 to 160. At index 190 the end is capped at 200, and `first` is
    // then moved back to 120 to keep the full length.
    first = offsetIndex > maxCharacters / 4 ? offsetIndex - maxCharacters / 4 : 0;
    last = std::min(starts.size(), first + maxCharacters);
    first = last - maxCharacters;
  }
  std::string out;
  if (first > 0) out += "…";
  // Ill-formed bytes become U+FFFD: the snippet is for people and JSON, not for writing back.
  for (std::size_t i = first; i < last; ++i) {
    std::int32_t at = starts[i];
    std::int32_t next = i + 1 < starts.size() ? starts[i + 1] : static_cast<std::int32_t>(end);
    UChar32 c;
    // U8_NEXT advances its index, so a copy is used and `at` stays at the start for the append
    // below.
    std::int32_t probe = at;
    U8_NEXT(bytes, probe, static_cast<std::int32_t>(end), c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(next - at)));
    }
  }
  if (last < starts.size()) out += "…";
  return out;
}

NoteLinks scanNoteLinks(const fennel::AST& note) {
  NoteLinks result;
  const std::string& text = note.markdown();
  auto nodes = note.nodes();
  // Needs link.begin to be set already, as both line and column derive from it.
  auto place = [&](NoteLink& link) {
    link.line = note.lineNumber(link.begin);
    link.column = columnAt(text, link.begin);
  };
  for (fennel::NodeIndex i = 0; i < nodes.size(); ++i) {
    const fennel::Node& node = nodes[i];
    switch (node.kind) {
      case NodeKind::wikiLink: {
        const fennel::NodeDetails& details = note.details(i);
        NoteLink link;
        link.kind = NoteLinkKind::wikiLink;
        link.isEmbed = isEmbedBefore(text, node.range.begin);
        link.begin = node.range.begin - (link.isEmbed ? 1 : 0);
        link.end = node.range.end;
        link.targetBegin = details.destination.begin;
        link.targetEnd = details.destination.end;
        link.anchorBegin = details.anchor.begin;
        link.anchorEnd = details.anchor.end;
        place(link);
        result.links.push_back(link);
        // Keeps `destinations` in step with `links`: the entry at an index belongs to the link at
        // that index, and a wiki link's stays empty.
        result.destinations.emplace_back();
        break;
      }
      case NodeKind::link:
      case NodeKind::image:
      case NodeKind::referenceDefinition: {
        if (node.has(NodeFlag::reference)) break;  // its definition carries the destination
        const fennel::NodeDetails& details = note.details(i);
        NoteLink link;
        link.kind = node.kind == NodeKind::link    ? NoteLinkKind::inlineLink
                    : node.kind == NodeKind::image ? NoteLinkKind::image
                                                   : NoteLinkKind::referenceDefinition;
        link.isPointy = node.has(NodeFlag::pointy);
        link.begin = node.range.begin;
        link.end = node.range.end;
        const fennel::SourceRange value = details.destination;
        // In pointy form the target range takes in the "<" and ">": for "[a](<b c.md#d>)" the
        // value is 5 to 13 and the target 4 to 14. The anchor is still searched in the value
        // alone.
        link.targetBegin = link.isPointy ? value.begin - 1 : value.begin;
        link.targetEnd = link.isPointy ? value.end + 1 : value.end;
        // Leaves before either list grows, so they stay in step. An empty "<>" is kept.
        if (value.empty() && !link.isPointy) break;  // "[text]()" names no file
        setFragment(link, text, value.begin, value.end);
        place(link);
        result.links.push_back(link);
        result.destinations.push_back(note.destination(i));
        break;
      }
      case NodeKind::heading: {
        NoteHeading heading;
        heading.level = node.level;
        heading.begin = node.range.begin;
        heading.end = node.range.end;
        heading.contentBegin = node.content.begin;
        heading.contentEnd = node.content.end;
        heading.line = note.lineNumber(node.range.begin);
        heading.text = note.humanizedText(node.content);
        result.headings.push_back(std::move(heading));
        break;
      }
      case NodeKind::paragraph:
      case NodeKind::listItem: {
        // Must come before the details are fetched, since a paragraph or item may have none.
        if (node.details == fennel::Node::kNoDetails) break;
        const fennel::NodeDetails& details = note.details(i);
        // A list item and its first paragraph carry the same id: list it once.
        if (details.blockID.empty() ||
            (!result.blockIDs.empty() && result.blockIDs.back().begin == details.blockID.begin))
          break;
        result.blockIDs.push_back({details.blockID.begin, details.blockID.end, note.lineNumber(details.blockID.begin)});
        break;
      }
      default:
        break;
    }
  }
  return result;
}

}  // namespace orvane

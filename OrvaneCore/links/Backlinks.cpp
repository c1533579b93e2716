/*
 * Finds the links that lead to an item and the places in prose that name it unlinked. For links,
 * the index supplies the references, and the linking note's text is read from disk just to cut out
 * a context line. For mentions, the notes are sorted by path, read one at a time and searched, and
 * a match counts when it stands outside the opaque Markdown ranges and has word boundaries on both
 * sides. Positions are byte offsets into UTF-8 text, while the searcher answers in UTF-16 units,
 * so its matches are converted before use.
 */
#include "OrvaneCore/links/Backlinks.h"

#include <algorithm>

#include "Fennel/AST.h"
#include "OrvaneCore/links/NoteText.h"
#include "OrvaneCore/workspace/Workspace.h"
#include "Platform/AtomicWrite.h"
#include "Platform/Text.h"

namespace orvane {
namespace {

std::uint32_t lineAt(std::string_view text, std::uint32_t offset) {
  std::uint32_t line = 1;
  for (std::uint32_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++line;
  }
  return line;
}

// The code point starting at `i`; invalid bytes read as themselves.
char32_t decodeAt(std::string_view text, std::size_t i, std::size_t& length) {
  auto byte = static_cast<unsigned char>(text[i]);
  // A stray continuation byte (0x80 to 0xBF) falls through to length 1, and a sequence cut off by
  // the end of the text is reduced to one byte next.
  length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
  if (i + length > text.size()) length = 1;
  if (length == 1) return byte;
  // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
  // for four. So C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
  char32_t value = byte & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) {
      length = 1;
      return byte;
    }
    value = (value << 6) | (next & 0x3F);
  }
  return value;
}

// Letters, digits and marks of any script continue a word; spaces and punctuation end it.
bool continuesWord(char32_t c) {
  if (c < 0x80) return std::isalnum(static_cast<int>(c)) || c == '_';
  if ((c >= 0xA0 && c <= 0xBF) || c == 0xD7 || c == 0xF7 || (c >= 0x2000 && c <= 0x206F) ||
      (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFF0F))
    return false;
  // Ideographs land here too, so a title written directly after them without a space is not a
  // whole word.
  return true;
}

bool isWordStart(std::string_view text, std::size_t begin) {
  if (begin == 0) return true;
  // Steps back over at most three continuation bytes to reach the lead byte of the character
  // before the match.
  std::size_t start = begin - 1;
  while (start > 0 && begin - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::size_t length = 0;
  char32_t c = decodeAt(text, start, length);
  // When the decoded character does not end exactly at the match, the bytes are malformed, and the
  // last one is judged alone.
  if (start + length != begin) c = static_cast<unsigned char>(text[begin - 1]);
  return !continuesWord(c);
}

bool isWordEnd(std::string_view text, std::size_t end) {
  if (end >= text.size()) return true;
  std::size_t length = 0;
  return !continuesWord(decodeAt(text, end, length));
}

// The byte offset where `units` UTF-16 units of `text` end (invalid bytes count one unit).
std::size_t byteOffsetOf(std::string_view text, std::size_t units) {
  std::size_t i = 0;
  while (i < text.size() && units > 0) {
    std::size_t length = 0;
    char32_t c = decodeAt(text, i, length);
    std::size_t width = c >= 0x10000 ? 2 : 1;
    // The minimum keeps the unsigned count from wrapping when one unit is left before a character
    // that takes two.
    units -= std::min(units, width);
    i += length;
  }
  return i;
}

// Matches that touch a node of these kinds are dropped; a kind not listed has its text searched as
// prose.
bool isOpaque(fennel::NodeKind kind) {
  using K = fennel::NodeKind;
  switch (kind) {
    case K::frontMatter:
    case K::codeBlock:
    case K::htmlBlock:
    case K::mathBlock:
    case K::referenceDefinition:
    case K::codeSpan:
    case K::inlineMath:
    case K::displayMath:
    case K::link:
    case K::image:
    case K::autolink:
    case K::wikiLink:
    case K::inlineHTML:
      return true;
    default:
      return false;
  }
}

// The resolved item with its letters as on disk (the identity is folded).
CanonicalFileURL resolvedURL(const LinkIndex& index, const LinkIndex::Note& note, const LinkIndex::Link& link) {
  if (link.at.kind != NoteLinkKind::wikiLink) {
    return CanonicalFileURL::fromNormalizedPath(std::string(note.destinationPath(link)));
  }
  // The folded identity serves as a lookup key: an indexed note is tried first, then other
  // workspace items, and the folded path itself is the last resort.
  auto id = CanonicalFileURL::fromNormalizedPath(std::string(note.resolvedID(link)));
  if (const auto* target = index.note(id)) return target->url;
  if (auto entry = index.workspace().itemFor(id)) return entry->canonicalFileURL();
  return id;
}

}  // namespace

std::vector<Backlink> backlinks(const LinkIndex& index, const CanonicalFileURL& item) {
  std::vector<Backlink> found;
  // No note is loaded yet. Consecutive references from one note share a single read of its text.
  std::uint32_t textOf = UINT32_MAX;
  std::optional<std::string> text;
  for (const LinkIndex::LinkRef& ref : index.linksTo(item, true)) {
    const LinkIndex::Note& note = index.note(ref.note);
    const LinkIndex::Link& link = index.link(ref);
    if (textOf != ref.note) {
      textOf = ref.note;
      auto read = platform::readWholeFile(note.textFile, kMaxLinkedNoteBytes);
      // A failed read does not drop the backlink; it is listed with an empty context.
      text = read ? std::optional(std::move(*read)) : std::nullopt;
      // A note changed since it was indexed shows no context rather than the wrong line.
      if (text && hashOfNoteText(*text) != note.stamp.hash) text.reset();
    }
    Backlink backlink{note.url,
                      link.at.kind,
                      link.at.isEmbed,
                      link.isAmbiguous,
                      std::string(note.target(link)),
                      std::string(note.anchor(link)),
                      resolvedURL(index, note, link),
                      link.at.line,
                      link.at.column,
                      text ? lineSnippet(*text, link.at.begin) : std::string()};
    found.push_back(std::move(backlink));
  }
  return found;
}

std::vector<UnlinkedMention> unlinkedMentionsIn(const CanonicalFileURL& note, std::string_view text,
                                                std::string_view title) {
  std::vector<UnlinkedMention> found;
  if (title.empty() || text.size() > kMaxLinkedNoteBytes) return found;
  platform::LocalizedSearcher searcher(title, true);
  // A cheap test first, so that a text without the title is never parsed.
  if (!searcher.contains(text)) return found;
  auto ast = fennel::AST::fromMarkdown(std::string(text));
  if (!ast) return found;
  std::vector<fennel::SourceRange> opaque;
  for (const fennel::Node& node : ast->nodes()) {
    // A range inside the last one kept, such as an image within a link, adds nothing. The search
    // below walks this list once, so it relies on nodes coming in source order, parents before
    // children.
    if (isOpaque(node.kind) && (opaque.empty() || !opaque.back().contains(node.range))) opaque.push_back(node.range);
  }
  std::size_t from = 0;
  std::size_t nextOpaque = 0;
  while (from < text.size()) {
    auto match = searcher.find(text.substr(from));
    if (!match) break;
    // The match is relative to the remaining text, so its converted offset is added to the place
    // where that text starts.
    std::size_t begin = from + byteOffsetOf(text.substr(from), match->location);
    std::size_t end = begin + byteOffsetOf(text.substr(begin), match->length);
    while (nextOpaque < opaque.size() && opaque[nextOpaque].end <= begin) ++nextOpaque;
    // Ranges ending at or before the match have been passed. With an opaque range of 10 to 20, a
    // match from 18 to 25 is hidden, since 20 > 18 and 10 < 25.
    bool hidden = nextOpaque < opaque.size() && opaque[nextOpaque].begin < end;
    if (!hidden && isWordStart(text, begin) && isWordEnd(text, end)) {
      auto b = static_cast<std::uint32_t>(begin);
      found.push_back(
          {note, b, static_cast<std::uint32_t>(end), lineAt(text, b), columnAt(text, b), lineSnippet(text, b)});
    }
    // Goes on after the match, accepted or not, and by at least one byte, so that an empty match
    // cannot hold the loop in place.
    from = std::max(end, begin + 1);
  }
  return found;
}

std::vector<UnlinkedMention> unlinkedMentions(const LinkIndex& index, const CanonicalFileURL& item, std::string title,
                                              std::size_t limit) {
  if (title.empty()) title = item.filenameStem();
  // These point into the index, which must not change while they are in use.
  std::vector<const LinkIndex::Note*> notes;
  index.forEachNote([&](const LinkIndex::Note& note) {
    if (note.url != item && !note.unreadable) notes.push_back(&note);
  });
  std::sort(notes.begin(), notes.end(),
            [](const LinkIndex::Note* a, const LinkIndex::Note* b) { return a->url.path() < b->url.path(); });
  std::vector<UnlinkedMention> found;
  for (const LinkIndex::Note* note : notes) {
    auto text = platform::readWholeFile(note->textFile, kMaxLinkedNoteBytes);
    if (!text) continue;
    for (auto& mention : unlinkedMentionsIn(note->url, *text, title)) {
      // Checked before adding, so a limit of 0 yields nothing. The search stops at the first
      // mention beyond the limit, and notes without one are still read until then.
      if (found.size() == limit) return found;
      found.push_back(std::move(mention));
    }
  }
  return found;
}

}  // namespace orvane

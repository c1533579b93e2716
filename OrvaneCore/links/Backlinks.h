#pragma once
// Who links to an item, and who names it without linking.
//
// Backlinks come from the link index (every link that resolves to the item, or into a
// folder or package), each with its line for showing in context. Unlinked mentions are the
// places where a note's prose names the item's title as a whole word, ignoring letter case
// and accents, outside code, math, raw HTML, front matter and links: the candidates for
// turning into links.
//
// Main thread (the index); both read the linking notes from disk.

#include <cstdint>
#include <string>
#include <vector>

#include "OrvaneCore/foundations/CanonicalFileURL.h"
#include "OrvaneCore/links/LinkIndex.h"

namespace orvane {

struct Backlink {
  CanonicalFileURL note;  // the linking note
  NoteLinkKind kind = NoteLinkKind::wikiLink;
  bool isEmbed = false;
  bool isAmbiguous = false;     // the link could also mean another item
  std::string target;           // as written
  std::string anchor;           // as written; empty when none
  CanonicalFileURL resolvesTo;  // the item, or what inside it the link names
  std::uint32_t line = 0, column = 0;
  std::string context;  // the link's line, cut around it; empty when the note cannot be read
};

// In the order of the linking notes' paths, then position; the item's own links to itself
// included.
std::vector<Backlink> backlinks(const LinkIndex& index, const CanonicalFileURL& item);

struct UnlinkedMention {
  CanonicalFileURL note;
  std::uint32_t begin = 0, end = 0;  // bytes of the note's text
  std::uint32_t line = 0, column = 0;
  std::string context;
};

// The mentions of `title` (by default the item's file name without extension) in every
// indexed note but the item, at most `limit` of them, in the order of the notes' paths.
std::vector<UnlinkedMention> unlinkedMentions(const LinkIndex& index, const CanonicalFileURL& item,
                                              std::string title = {}, std::size_t limit = 1000);

// The same for one note's text (exposed for tests and callers that hold the text).
std::vector<UnlinkedMention> unlinkedMentionsIn(const CanonicalFileURL& note, std::string_view text,
                                                std::string_view title);

}  // namespace orvane

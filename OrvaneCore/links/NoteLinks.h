#pragma once
// What the link index keeps of one note instead of its parse tree: every wiki link, embed,
// Markdown link, image and reference definition with the exact byte ranges a rename
// rewrites, and the note's headings and block ids (the places a link's "#anchor" names).
//
// Only what the Markdown layer reads as a link is one: brackets inside code spans, fenced
// code, math, raw HTML or front matter are text. Reference-style uses ("[text][label]")
// carry no destination of their own; their definition does. Autolinks and raw HTML are
// web addresses as far as renames go and are not listed.
//
// Pure functions, any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Fennel/AST.h"

namespace orvane {

enum class NoteLinkKind : std::uint8_t {
  wikiLink,             // [[target#anchor|label]]; an embed when written "![[…]]"
  inlineLink,           // [text](destination)
  image,                // ![alt](destination)
  referenceDefinition,  // [label]: destination
};
std::string_view describe(NoteLinkKind kind);

struct NoteLink {
  NoteLinkKind kind = NoteLinkKind::wikiLink;
  bool isEmbed = false;   // wiki link written "![[…]]" (an escaped "!" makes none)
  bool isPointy = false;  // Markdown destination written in <…>
  // Byte ranges of the note's text.
  std::uint32_t begin = 0, end = 0;  // the whole construct; an embed's "!" included
  // What a rename replaces: a wiki link's target as written (empty for "[[#Heading]]"), or
  // a Markdown destination as written, angle brackets included.
  std::uint32_t targetBegin = 0, targetEnd = 0;
  // A wiki link's anchor (after "#"), or a Markdown destination's fragment (after "#"), as
  // written; empty when there is none.
  std::uint32_t anchorBegin = 0, anchorEnd = 0;
  std::uint32_t line = 0;    // 1-based; lines end at LF, CRLF or a lone CR
  std::uint32_t column = 0;  // 1-based, in characters (an ill-formed byte counts as one)
};

struct NoteHeading {
  std::uint8_t level = 1;
  std::uint32_t begin = 0, end = 0;                // the heading, marks included
  std::uint32_t contentBegin = 0, contentEnd = 0;  // its text as written, without marks
  std::uint32_t line = 0;
  std::string text;  // readable: emphasis, code and link marks left out
};

struct NoteBlockID {
  std::uint32_t begin = 0, end = 0;  // the id after "^"
  std::uint32_t line = 0;
};

struct NoteLinks {
  std::vector<NoteLink> links;  // in document order
  // For each link, a Markdown destination as a reader sees it (escapes and character
  // references resolved, no angle brackets); empty for wiki links.
  std::vector<std::string> destinations;
  std::vector<NoteHeading> headings;
  std::vector<NoteBlockID> blockIDs;
};

NoteLinks scanNoteLinks(const fennel::AST& note);

// Whether the wiki link starting at `begin` ("[[") is an embed: a "!" right before it that
// is not itself escaped by a backslash.
bool isEmbedBefore(std::string_view text, std::uint32_t begin);

// The 1-based column of a byte offset on its line, in characters.
std::uint32_t columnAt(std::string_view text, std::uint32_t offset);

// The line holding `offset`, without its line end, for showing a link in context; cut to
// about `maxCharacters` characters around the offset, with "…" where text was left out.
std::string lineSnippet(std::string_view text, std::uint32_t offset, std::size_t maxCharacters = 160);

}  // namespace orvane

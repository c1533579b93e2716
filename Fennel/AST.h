#pragma once
// The syntax tree of one Markdown text, in the dialect of Fennel/DIALECT.md.
//
// Blocks come from cmark-gfm; inline content (code spans, math, wiki links, links with the
// exact range of their destinations, emphasis) from our own scanner. Every node carries the
// byte ranges of the UTF-8 text it came from (Node.h); AnnotatedText answers the editor's
// questions in UTF-16 units.
//
// An AST is a value: copies share the parsed text, which never changes;
// applyTextOperationResults gives this AST a new text and a new tree. One AST may be read
// from several threads at once; changing it needs the caller's exclusion. Parsing runs on the
// caller's thread.

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Fennel/Node.h"
#include "Platform/Text.h"

namespace fennel {

namespace internal {
struct DocumentData;
}

using Utf16Range = orvane::platform::Utf16Range;

// Texts longer than this are refused: offsets are 32-bit, and nobody edits a 256 MiB note.
inline constexpr std::size_t kMaxMarkdownBytes = std::size_t{256} << 20;

// One replacement in a text, in UTF-16 units of the text it was computed for.
struct OperationResult {
  Utf16Range replacementRange;
  std::string replacement;
  bool operator==(const OperationResult&) const = default;
};

enum class TextOperationError {
  rangeOutsideText,   // a range ends past the text
  rangeSplitsCharacter,  // a range starts or ends inside a surrogate pair
  rangesOverlap,
  textTooLarge,       // the result would exceed kMaxMarkdownBytes
};
std::string_view describe(TextOperationError error);

class AnnotatedText;

class AST {
 public:
  // Parses a Markdown text. Refuses (no value) a text longer than kMaxMarkdownBytes; any
  // other text parses, whatever its bytes (invalid UTF-8 and NUL bytes included).
  [[nodiscard]] static std::optional<AST> fromMarkdown(std::string text);

  // Process-wide, read at every anchor comparison (any thread). Off: a wiki link's "#anchor"
  // names a heading by its readable text, ignoring case and runs of white space. On (the
  // editor's setting): the anchor is compared in the standard slug form, so "#Next steps",
  // "#next-steps" and "#NEXT  STEPS!" all name the heading "Next steps".
  static void setUsesStandardWikiLinkAnchor(bool uses);
  static bool usesStandardWikiLinkAnchor();
  // Whether a wiki-link anchor names a heading with this readable text, under the setting.
  static bool headingAnchorMatches(std::string_view anchor, std::string_view headingText);

  // The text the tree was parsed from.
  const std::string& markdown() const;

  // All nodes in document order; nodes()[0] is the document.
  std::span<const Node> nodes() const;
  const Node& node(NodeIndex index) const { return nodes()[index]; }
  const NodeDetails& details(NodeIndex index) const;
  std::string_view source(SourceRange range) const;
  // The children of a node, in order.
  std::vector<NodeIndex> children(NodeIndex index) const;

  // A link or image destination, an autolink or a reference definition's destination as a
  // reader sees it (escapes and character references resolved; no angle brackets).
  std::string destination(NodeIndex index) const;
  // The readable text of a byte range: the Markdown marks left out, escapes and character
  // references resolved, line breaks kept.
  std::string humanizedText(SourceRange range) const;

  // Definitions by label, compared as CommonMark compares labels (case-folded, inner white
  // space collapsed). The first definition of a label wins.
  [[nodiscard]] std::optional<NodeIndex> referenceDefinition(std::string_view label) const;
  [[nodiscard]] std::optional<NodeIndex> footnoteDefinition(std::string_view label) const;
  [[nodiscard]] std::optional<NodeIndex> footnoteReference(std::string_view label) const;
  // The paragraph or list item whose text ends with "^id" (see NodeDetails::blockID), `id`
  // given without its "^" and compared ignoring the case of ASCII letters. The first one
  // when several carry the id.
  [[nodiscard]] std::optional<NodeIndex> blockWithID(std::string_view id) const;

  // The 1-based line holding a byte offset (offsets past the end: the last line). Lines end
  // at LF, CRLF or a lone CR, as for the block structure.
  std::uint32_t lineNumber(std::uint32_t offset) const;

  // True when the note had more inline syntax than a tree holds (about four million nodes);
  // the rest was read as plain text, and a notice was logged.
  bool isTruncated() const;

  // The text annotated with its Markdown structure. Built on first use and shared by copies.
  AnnotatedText annotatedText() const;

  // The replacements that point every link, image, reference definition and autolink whose
  // destination is `oldURL` at `newURL`. A destination matches when it reads as `oldURL`, or
  // when both percent-decode to the same text. Only the destination is replaced: its form
  // (angle brackets or bare, percent escapes) is kept where `newURL` allows, and titles, text
  // and everything else stay byte for byte. An autolink is left alone when `newURL` cannot
  // be one. A non-empty `selectionRange` (UTF-16) limits the rewrite to the links it touches;
  // an empty one means the whole text. Results are in document order.
  [[nodiscard]] std::vector<OperationResult> updateLinks(std::string_view oldURL,
                                                         std::string_view newURL,
                                                         Utf16Range selectionRange) const;

  // Applies replacements computed for this text, as if one at a time by location, largest
  // first (equal locations in list order), then parses the new text. Nothing is applied when
  // any range is outside the text, splits a character, or overlaps another.
  [[nodiscard]] std::expected<void, TextOperationError> applyTextOperationResults(
      std::span<const OperationResult> results);

 private:
  struct Shared;
  explicit AST(std::shared_ptr<Shared> shared);
  const internal::DocumentData& document() const;

  std::shared_ptr<Shared> shared_;
};

}  // namespace fennel

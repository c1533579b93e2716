/*
 * Holds one parsed Markdown text and answers questions about it. fromMarkdown builds the document
 * data and puts it behind a shared pointer, and the queries read it through document().
 * updateLinks only works out replacements, in UTF-16 units of the current text;
 * applyTextOperationResults takes such a list, checks it as a whole, splices a new text and swaps
 * in a freshly parsed tree. Copies made before that swap keep the old tree, so node indices and
 * byte ranges must not be carried over from one tree to the next.
 */
#include "Fennel/AST.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <numeric>

#include "Fennel/AnnotatedText.h"
#include "Fennel/internal/Annotations.h"
#include "Fennel/internal/BlockIDs.h"
#include "Fennel/internal/Document.h"
#include "Fennel/internal/LinkSyntax.h"
#include "Fennel/internal/Utf8.h"

namespace fennel {

namespace {

// Atomic because headingAnchorMatches may read it on one thread while another sets it.
std::atomic<bool> gUsesStandardWikiLinkAnchor{false};

bool isHexDigit(char c) {
  return internal::isAsciiDigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f') ||
         (c >= 'A' && c <= 'F');
}

// Writing the bound as i + 2 < size keeps texts shorter than three bytes out of the loop without
// unsigned wrap-around. "a%20b" qualifies at i = 1, "100%" does not.
bool hasPercentEscape(std::string_view text) {
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i] == '%' && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2])) return true;
  }
  return false;
}

// Decoding is tried only when the bytes differ, so "a%20b.png" matches "a b.png". If either side
// yields no decoded value, only identical bytes match.
bool destinationsMatch(std::string_view written, std::string_view wanted) {
  if (written == wanted) return true;
  auto decodedWritten = internal::percentDecoded(written);
  if (!decodedWritten) return false;
  auto decodedWanted = internal::percentDecoded(wanted);
  return decodedWanted && *decodedWritten == *decodedWanted;
}

}  // namespace

// What copies of an AST have in common. `document` is set before the AST exists; `annotations` is
// filled through annotationsOnce and may be read only after that call_once has returned.
struct AST::Shared {
  std::shared_ptr<const internal::DocumentData> document;
  std::once_flag annotationsOnce;
  std::shared_ptr<const internal::AnnotationData> annotations;
};

std::string_view describe(TextOperationError error) {
  switch (error) {
    case TextOperationError::rangeOutsideText: return "a replacement range ends past the text";
    case TextOperationError::rangeSplitsCharacter: return "a replacement range splits a character";
    case TextOperationError::rangesOverlap: return "two replacement ranges overlap";
    case TextOperationError::textTooLarge: return "the text would grow past the largest note Fennel parses";
  }
  // Reached only by a value that is none of the enumerators. With no default case above, compilers
  // can warn when a new enumerator is left out.
  return "unknown text operation error";
}

AST::AST(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

std::optional<AST> AST::fromMarkdown(std::string text) {
  // Refusing here, before the parse, is what lets later code cast text.size() to 32 bits without
  // loss. A text of exactly kMaxMarkdownBytes is accepted.
  if (text.size() > kMaxMarkdownBytes) return std::nullopt;
  auto shared = std::make_shared<Shared>();
  shared->document = internal::buildDocument(std::move(text));
  return AST(std::move(shared));
}

void AST::setUsesStandardWikiLinkAnchor(bool uses) { gUsesStandardWikiLinkAnchor.store(uses); }

bool AST::usesStandardWikiLinkAnchor() { return gUsesStandardWikiLinkAnchor.load(); }

// Both sides are folded by the same function before they are compared. An anchor that folds to
// nothing matches no heading, not even one whose text also folds to nothing.
bool AST::headingAnchorMatches(std::string_view anchor, std::string_view headingText) {
  if (usesStandardWikiLinkAnchor()) {
    std::string slug = internal::headingSlug(anchor);
    return !slug.empty() && slug == internal::headingSlug(headingText);
  }
  std::string key = internal::normalizeLabel(anchor);
  return !key.empty() && key == internal::normalizeLabel(headingText);
}

const internal::DocumentData& AST::document() const { return *shared_->document; }

const std::string& AST::markdown() const { return document().text; }

std::span<const Node> AST::nodes() const { return document().nodes; }

// The index is not checked: it must come from this tree and be below nodes().size().
const NodeDetails& AST::details(NodeIndex index) const {
  return document().detailsOf(document().nodes[index]);
}

std::string_view AST::source(SourceRange range) const {
  const std::string& text = document().text;
  std::uint32_t begin = std::min<std::uint32_t>(range.begin, static_cast<std::uint32_t>(text.size()));
  // `begin` is already at most the text size, as std::clamp requires of its bounds. In a text of 5
  // bytes, {3, 9} gives bytes 3 to 5, while {7, 9} and the reversed {4, 2} give an empty view.
  std::uint32_t end = std::clamp<std::uint32_t>(range.end, begin, static_cast<std::uint32_t>(text.size()));
  return std::string_view(text).substr(begin, end - begin);
}

std::vector<NodeIndex> AST::children(NodeIndex index) const {
  std::vector<NodeIndex> result;
  const auto& nodes = document().nodes;
  // A node's `end` is the index just past its subtree, so stepping to it skips the grandchildren.
  // With node 0 ending at 5 and node 1 at 4, the children of 0 are 1 and 4. A leaf ends at index +
  // 1 and yields none.
  for (NodeIndex child = index + 1; child < nodes[index].end; child = nodes[child].end) {
    result.push_back(child);
  }
  return result;
}

std::string AST::destination(NodeIndex index) const {
  const Node& node = document().nodes[index];
  std::string_view written = source(details(index).destination);
  switch (node.kind) {
    case NodeKind::link:
    case NodeKind::image:
    case NodeKind::referenceDefinition:
      return internal::unescapeMarkdown(written);
    // Autolinks and wiki links are returned as written: a backslash in them is a plain character,
    // not an escape.
    case NodeKind::autolink:
    case NodeKind::wikiLink:
      return std::string(written);
    default:
      return {};
  }
}

std::string AST::humanizedText(SourceRange range) const {
  return internal::humanize(document(), range);
}

std::optional<NodeIndex> AST::referenceDefinition(std::string_view label) const {
  const auto& references = document().references;
  auto it = references.find(internal::normalizeLabel(label));
  if (it == references.end()) return std::nullopt;
  return it->second;
}

std::optional<NodeIndex> AST::footnoteDefinition(std::string_view label) const {
  const auto& footnotes = document().footnotes;
  auto it = footnotes.find(internal::normalizeLabel(label));
  if (it == footnotes.end()) return std::nullopt;
  return it->second;
}

std::optional<NodeIndex> AST::footnoteReference(std::string_view label) const {
  std::string key = internal::normalizeLabel(label);
  const auto& nodes = document().nodes;
  // A linear scan that folds each reference's label, so the result is the first reference in
  // document order and the cost grows with the number of nodes.
  for (NodeIndex i = 0; i < nodes.size(); ++i) {
    if (nodes[i].kind != NodeKind::footnoteReference) continue;
    if (internal::normalizeLabel(source(details(i).label)) == key) return i;
  }
  return std::nullopt;
}

std::optional<NodeIndex> AST::blockWithID(std::string_view id) const {
  return internal::blockWithID(document(), id);
}

std::uint32_t AST::lineNumber(std::uint32_t offset) const {
  const internal::DocumentData& doc = document();
  return doc.lines.lineOf(std::min(offset, static_cast<std::uint32_t>(doc.text.size()))) + 1;
}

bool AST::isTruncated() const { return document().inlineBudgetExhausted; }

AnnotatedText AST::annotatedText() const {
  // Concurrent first callers wait here for a single build. If annotate throws, the flag stays
  // unset and the next call tries again.
  std::call_once(shared_->annotationsOnce,
                 [this] { shared_->annotations = internal::annotate(shared_->document); });
  return AnnotatedText(shared_->annotations);
}

std::vector<OperationResult> AST::updateLinks(std::string_view oldURL, std::string_view newURL,
                                              Utf16Range selectionRange) const {
  const internal::DocumentData& doc = document();
  std::vector<OperationResult> results;
  SourceRange selection{0, static_cast<std::uint32_t>(doc.text.size())};
  if (selectionRange.length > 0) {
    // Node ranges are in bytes, so the UTF-16 selection is converted once before the loop. This
    // builds the annotations if nobody has asked for them yet.
    selection = annotatedText().sourceRange(selectionRange);
  }
  auto utf16 = [&doc](std::uint32_t begin, std::uint32_t end) {
    std::uint32_t location = doc.utf16.utf16Offset(begin);
    return Utf16Range{location, doc.utf16.utf16Offset(end) - location};
  };
  for (NodeIndex i = 0; i < doc.nodes.size(); ++i) {
    const Node& node = doc.nodes[i];
    // A reference-style link has no destination of its own to rewrite; its definition is rewritten
    // instead. Wiki links and extended autolinks are passed over.
    bool rewritable = node.kind == NodeKind::referenceDefinition ||
                      ((node.kind == NodeKind::link || node.kind == NodeKind::image) &&
                       !node.has(NodeFlag::reference)) ||
                      (node.kind == NodeKind::autolink && !node.has(NodeFlag::extended));
    if (!rewritable) continue;
    // Ranges are half-open, so merely touching is not enough: a link at 0 to 10 is skipped for a
    // selection starting at 10.
    if (selectionRange.length > 0 &&
        !(node.range.begin < selection.end && node.range.end > selection.begin))
      continue;
    const SourceRange value = doc.detailsOf(node).destination;
    std::string_view written = doc.slice(value);
    if (node.kind == NodeKind::autolink) {
      if (!destinationsMatch(written, oldURL) || !internal::canBeAutolink(newURL)) continue;
      results.push_back({utf16(value.begin, value.end), std::string(newURL)});
      continue;
    }
    if (!destinationsMatch(internal::unescapeMarkdown(written), oldURL)) continue;
    const bool pointy = node.has(NodeFlag::pointy);
    // The destination range leaves out the angle brackets, so it is widened by one byte on each
    // side to replace them too. In "[a](<my file.png>)" the value is 5 to 16 and the replaced
    // range 4 to 17.
    SourceRange raw = pointy ? SourceRange{value.begin - 1, value.end + 1} : value;
    std::string replacement = internal::formatLinkDestination(newURL, pointy, hasPercentEscape(written));
    results.push_back({utf16(raw.begin, raw.end), std::move(replacement)});
  }
  return results;
}

// Every error return comes before shared_ is assigned, so a refused list leaves this AST as it
// was.
std::expected<void, TextOperationError> AST::applyTextOperationResults(
    std::span<const OperationResult> results) {
  const internal::DocumentData& doc = document();
  struct Edit {
    std::uint32_t begin;
    std::uint32_t end;
    std::size_t order;
  };
  std::vector<Edit> edits;
  edits.reserve(results.size());
  const std::size_t length = doc.utf16.utf16Length();
  for (std::size_t k = 0; k < results.size(); ++k) {
    const Utf16Range range = results[k].replacementRange;
    // Comparing the length with what remains avoids a sum that could overflow. For a length of 10,
    // {8, 3} is refused and {10, 0} is an insertion at the end.
    if (range.location > length || range.length > length - range.location)
      return std::unexpected(TextOperationError::rangeOutsideText);
    auto location = static_cast<std::uint32_t>(range.location);
    auto end = static_cast<std::uint32_t>(range.end());
    if (!doc.utf16.isBoundary(location) || !doc.utf16.isBoundary(end))
      return std::unexpected(TextOperationError::rangeSplitsCharacter);
    edits.push_back({doc.utf16.byteOffset(location), doc.utf16.byteOffset(end), k});
  }
  // Applying largest location first, equal locations in list order, puts a later insertion
  // at a shared location in front of an earlier one; building forwards reproduces that.
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
    if (a.begin != b.begin) return a.begin < b.begin;
    return a.order > b.order;
  });
  std::size_t newSize = doc.text.size();
  for (std::size_t k = 0; k < edits.size(); ++k) {
    // After sorting, checking neighbours is enough. An insertion at the start of a replaced range
    // passes only if it is listed after that replacement; listed before it, it sorts second and
    // counts as overlapping.
    if (k > 0 && edits[k].begin < edits[k - 1].end) return std::unexpected(TextOperationError::rangesOverlap);
    // Subtracting before adding cannot wrap, because ranges that do not overlap never remove more
    // bytes than the text has.
    newSize = newSize - (edits[k].end - edits[k].begin) + results[edits[k].order].replacement.size();
  }
  if (newSize > kMaxMarkdownBytes) return std::unexpected(TextOperationError::textTooLarge);

  std::string text;
  text.reserve(newSize);
  // The first byte of the old text that has been neither copied nor replaced yet.
  std::uint32_t copied = 0;
  for (const Edit& edit : edits) {
    text.append(doc.text, copied, edit.begin - copied);
    text += results[edit.order].replacement;
    copied = edit.end;
  }
  text.append(doc.text, copied, std::string::npos);
  // A new Shared, not a change to the old one: copies may still read that, and its once_flag
  // cannot be reset for a second annotation.
  auto shared = std::make_shared<Shared>();
  shared->document = internal::buildDocument(std::move(text));
  shared_ = std::move(shared);
  return {};
}

}  // namespace fennel

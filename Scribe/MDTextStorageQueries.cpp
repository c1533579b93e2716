// What the storage answers about its text: the display text, attachments, the structure the
// editor asks for, folds, and the decorated blocks.

#include <algorithm>

#include "Scribe/MDTextStorage.h"
#include "Scribe/internal/NodeWalk.h"
#include "Scribe/internal/UndefinedReferences.h"

namespace scribe {

using fennel::NodeFlag;
using fennel::NodeIndex;
using fennel::NodeKind;
using internal::Block;
using internal::Side;

using internal::displayOfNode;
using internal::displayThroughLineEnd;
using internal::holds;
using internal::meets;
using internal::walkNodes;

// ---- The display text -------------------------------------------------------------------

std::string MDTextStorage::string() const {
  // Copies the source block by block and puts one attachment character where a slot covers source
  // bytes. With a slot over bytes 1 to 8 of "a![x](y)b", the result is "a", the attachment
  // character, "b". A slot whose begin equals its end adds the character and drops no source.
  std::string out;
  out.reserve(parts_->sourceSize());
  for (const Block& block : parts_->blocks) {
    std::string_view source = block.source();
    std::uint32_t copied = 0;
    // The slots have to be in ascending order without overlap: the length slot.begin - copied is
    // unsigned and would wrap if a slot began before the last one ended.
    for (const auto& slot : block.attachments) {
      out.append(source.substr(copied, slot.begin - copied));
      out += kAttachmentCharacter;
      copied = slot.end;
    }
    out.append(source.substr(copied));
  }
  return out;
}

// Builds the text and its attachments block by block, then asks attributeRuns for the same range
// and moves all positions so that the result starts at zero. A range reaching past the end is cut,
// and one with nothing left gives an empty result.
AttributedText MDTextStorage::attributedSubstring(Utf16Range range) const {
  const std::size_t size = parts_->displaySize();
  const std::size_t from = std::min(range.location, size);
  // The length is limited to what remains before it is added, so a huge length can't overflow.
  // With 12 units of text, {8, 10} becomes 8 to 12.
  const std::size_t to = std::min(from + std::min(range.length, size - from), size);
  if (to <= from) return {};
  std::string text;
  std::vector<AttributedText::AttachmentAt> attachments;
  auto [first, last] = blocksInRange({from, to - from});
  for (std::size_t k = first; k < last; ++k) {
    const Block& block = parts_->blocks[k];
    // The part of the wanted range inside this block, counted from the block's display start. For
    // a range from 10 to 15 and a block covering 5 to 12, l0 is 5 and l1 is 7.
    const auto l0 = static_cast<std::uint32_t>(std::max(from, std::size_t{block.displayStart}) - block.displayStart);
    const auto l1 = static_cast<std::uint32_t>(std::min(to, std::size_t{block.displayStart} + block.displayLength) -
                                               block.displayStart);
    // blocksInRange also returns the block that ends exactly where the range starts. For that
    // block l0 and l1 both equal its length, and it adds nothing.
    if (l1 <= l0) continue;
    // The next display position of this block still to be written. Text is written lazily, up to
    // the next attachment or to l1.
    std::uint32_t cursor = l0;
    auto appendText = [&](std::uint32_t until) {
      if (until <= cursor) return;
      // Display positions count UTF-16 units while the source is cut by bytes, so both ends have
      // to be converted before the copy.
      const std::uint32_t b0 = internal::byteOfDisplay(block, cursor);
      const std::uint32_t b1 = internal::byteOfDisplay(block, until);
      text.append(block.source().substr(b0, b1 - b0));
    };
    for (const auto& slot : block.attachments) {
      // Skipping here and breaking on the next line both rely on slots sorted by display position.
      if (slot.display < l0) continue;
      if (slot.display >= l1) break;
      appendText(slot.display);
      text += kAttachmentCharacter;
      // The position is relative to the substring, not the storage: with from at 10, a block
      // starting at 5 and a slot at 7, it is 2. It can't go below zero, because slots before l0
      // were skipped.
      attachments.push_back({block.displayStart + slot.display - from, slot.attachment});
      cursor = slot.display + 1;
    }
    appendText(l1);
  }
  std::vector<AttributedText::Run> runs = attributeRuns({from, to - from});
  // attributeRuns doesn't return a location before the start of the range it was given, so this
  // subtraction can't wrap.
  for (auto& run : runs) run.location -= from;
  return AttributedText::assemble(std::move(text), std::move(attachments), std::move(runs));
}

std::shared_ptr<TNTextAttachment> MDTextStorage::attachmentAtIndex(std::size_t index) const {
  // An index equal to the length is a valid caret position but has no character, hence no
  // attachment.
  if (parts_->blocks.empty() || index >= length()) return nullptr;
  const Block& block = parts_->blocks[parts_->blockAtDisplay(index)];
  const auto* slot = internal::slotAtDisplay(block, static_cast<std::uint32_t>(index - block.displayStart));
  return slot ? slot->attachment : nullptr;
}

// ---- Attachments ------------------------------------------------------------------------

Utf16Range MDTextStorage::rangeOfTextAttachment(const TNTextAttachment& attachment) const {
  // Searches for the very same object, by address, so an equal but separate attachment isn't
  // found. The cost grows with the number of blocks and slots in the storage.
  for (const Block& block : parts_->blocks) {
    for (const auto& slot : block.attachments) {
      if (slot.attachment.get() == &attachment) return {block.displayStart + slot.display, 1};
    }
  }
  return kNotFoundRange;
}

void MDTextStorage::enumerateAttachments(
    Utf16Range range,
    const std::function<void(const std::shared_ptr<TNTextAttachment>&, std::size_t, bool&)>& visit) const {
  if (parts_->blocks.empty()) return;
  auto [first, last] = blocksInRange(range);
  bool stop = false;
  for (std::size_t k = first; k < last && !stop; ++k) {
    const Block& block = parts_->blocks[k];
    for (const auto& slot : block.attachments) {
      const std::size_t index = block.displayStart + slot.display;
      // The span holds whole blocks, including one that may merely touch the range, so each slot
      // still has to be tested against the range itself.
      if (!meets({index, 1}, range)) continue;
      // The visitor runs while the block's slots are being walked, so it must leave the blocks as
      // they are until it returns.
      visit(slot.attachment, index, stop);
      if (stop) return;
    }
  }
}

void MDTextStorage::enumerateFileBackedAttachmentInRange(
    Utf16Range range, EnumerationOptions options,
    const std::function<void(const std::shared_ptr<TNTextAttachmentFileBackedView>&, Utf16Range, bool&)>& visit) const {
  // The matches are collected first, which allows either order and means visits start after the
  // walk over the slots is done. The copied shared pointers keep the attachments alive meanwhile.
  std::vector<std::pair<std::shared_ptr<TNTextAttachmentFileBackedView>, std::size_t>> found;
  enumerateAttachments(range, [&](const std::shared_ptr<TNTextAttachment>& attachment, std::size_t index, bool&) {
    if (attachment->isFileBacked()) {
      // The cast isn't checked at run time: it relies on isFileBacked being true for this type
      // alone.
      found.emplace_back(std::static_pointer_cast<TNTextAttachmentFileBackedView>(attachment), index);
    }
  });
  if (options == EnumerationOptions::reverse) std::reverse(found.begin(), found.end());
  bool stop = false;
  for (const auto& [attachment, index] : found) {
    visit(attachment, {index, 1}, stop);
    if (stop) return;
  }
}

std::shared_ptr<TNTextAttachment> MDTextStorage::tableAttachmentAtIndex(std::size_t index) const {
  auto attachment = attachmentAtIndex(index);
  return attachment && attachment->isTable() ? attachment : nullptr;
}

double MDTextStorage::baselineOffsetForAttachmentAtIndex(std::size_t index, double attachmentHeight) const {
  return baselineOffsetForAttachment(attributesAtIndex(index), attachmentHeight);
}

// ---- Structure --------------------------------------------------------------------------

std::pair<std::size_t, std::size_t> MDTextStorage::blocksInRange(Utf16Range range) const {
  const auto& parts = *parts_;
  // An empty pair, so that the callers' loops from first to last do nothing.
  if (parts.blocks.empty()) return {0, 0};
  std::size_t first = parts.blockAtDisplay(range.location);
  // A position on a block boundary is also the end of the block before, and a construct ending
  // there may still hold the caret. If blocks start at 0 and 10 and position 10 falls in the
  // second, {10, 0} gives the pair {0, 2}.
  if (first > 0 && parts.blocks[first].displayStart == range.location) --first;
  // The last unit inside the range decides, so a range ending on a boundary doesn't pull in the
  // next block. An empty range has no last unit, and end() - 1 would wrap at position 0.
  const std::size_t last =
      range.length == 0 ? parts.blockAtDisplay(range.location) : parts.blockAtDisplay(range.end() - 1);
  // The pair is half open: the second number is one past the last block.
  return {first, std::max(first, last) + 1};
}

namespace {

// The shared frame of the enumerations below. `make` turns a node into an Info, or into nothing
// when the node is of another kind, and the frame adds the range test, the order and the stop
// flag.
template <typename Info, typename Make>
void enumerateNodes(const internal::StorageParts& parts, std::pair<std::size_t, std::size_t> span, Utf16Range range,
                    EnumerationOptions options, Make&& make, const std::function<void(const Info&, bool&)>& visit) {
  bool stop = false;
  walkNodes(parts, span, options == EnumerationOptions::reverse, [&](std::size_t k, NodeIndex i) {
    std::optional<Info> info = make(k, i);
    // Returning true goes on with the walk, so a rejected node doesn't keep later ones from being
    // looked at.
    if (!info || !meets(info->range, range)) return true;
    visit(*info, stop);
    // Returning false ends the walk once the visitor has set its stop flag.
    return !stop;
  });
}

}  // namespace

void MDTextStorage::enumerateReferenceInRange(Utf16Range range, EnumerationOptions options,
                                              const std::function<void(const ReferenceInfo&, bool&)>& visit) const {
  const auto& parts = *parts_;
  enumerateNodes<ReferenceInfo>(
      parts, blocksInRange(range), range, options,
      [&](std::size_t k, NodeIndex i) -> std::optional<ReferenceInfo> {
        const fennel::AST& ast = parts.blocks[k].ast();
        const fennel::Node& node = ast.node(i);
        // Links and images that carry their own destination are left out, and so are brackets the
        // parser kept as text because their label has no definition.
        if ((node.kind != NodeKind::link && node.kind != NodeKind::image) || !node.has(NodeFlag::reference)) {
          return std::nullopt;
        }
        const fennel::SourceRange label = ast.details(i).label;
        // The ranges are in display positions, while the label's text is taken from the source as
        // written.
        return ReferenceInfo{displayOfNode(parts, k, node.range), displayOfNode(parts, k, label),
                             std::string(ast.source(label)), node.kind == NodeKind::image};
      },
      visit);
}

void MDTextStorage::enumerateReferenceDefinitionInRange(
    Utf16Range range, EnumerationOptions options,
    const std::function<void(const ReferenceDefinitionInfo&, bool&)>& visit) const {
  const auto& parts = *parts_;
  enumerateNodes<ReferenceDefinitionInfo>(
      parts, blocksInRange(range), range, options,
      [&](std::size_t k, NodeIndex i) -> std::optional<ReferenceDefinitionInfo> {
        const fennel::AST& ast = parts.blocks[k].ast();
        const fennel::Node& node = ast.node(i);
        if (node.kind != NodeKind::referenceDefinition) return std::nullopt;
        const fennel::NodeDetails& details = ast.details(i);
        return ReferenceDefinitionInfo{displayOfNode(parts, k, node.range), displayOfNode(parts, k, details.label),
                                       std::string(ast.source(details.label)),
                                       displayOfNode(parts, k, details.destination), ast.destination(i)};
      },
      visit);
}

namespace {

// Where "[^label]" is not a footnote reference however it is written: code, math, raw HTML,
// links, and the constructs that already are footnotes.
bool hidesFootnoteText(NodeKind kind) {
  switch (kind) {
    case NodeKind::codeSpan:
    case NodeKind::codeBlock:
    case NodeKind::inlineMath:
    case NodeKind::displayMath:
    case NodeKind::mathBlock:
    case NodeKind::htmlBlock:
    case NodeKind::inlineHTML:
    case NodeKind::link:
    case NodeKind::image:
    case NodeKind::autolink:
    case NodeKind::wikiLink:
    case NodeKind::frontMatter:
    case NodeKind::footnoteReference:
    case NodeKind::footnoteDefinition:
    case NodeKind::referenceDefinition:
      return true;
    // A kind not listed lets the scan below search the text it covers. A new kind whose text is to
    // be taken literally has to be added above.
    default:
      return false;
  }
}

}  // namespace

// Gathers parsed footnotes and undefined ones in two passes, then sorts them and visits them.
// Stopping early therefore saves visits but not the search.
void MDTextStorage::enumerateFootnotesInRange(Utf16Range range, EnumerationOptions options,
                                              const std::function<void(const FootnoteInfo&, bool&)>& visit) const {
  const auto& parts = *parts_;
  std::vector<FootnoteInfo> found;
  const auto span = blocksInRange(range);
  walkNodes(parts, span, false, [&](std::size_t k, NodeIndex i) {
    const fennel::AST& ast = parts.blocks[k].ast();
    const fennel::Node& node = ast.node(i);
    auto type = fennel::footnoteTypeOf(node.kind);
    if (!type) return true;
    const fennel::NodeDetails& details = ast.details(i);
    // Without a marker there is no range to report for the definition.
    if (*type == fennel::FootnoteType::definition && details.marker.empty()) return true;
    // A definition is reported by its marker, not by its whole body, so an index inside the body
    // doesn't count as being on the footnote. A reference is reported whole.
    const fennel::SourceRange marks = *type == fennel::FootnoteType::reference ? node.range : details.marker;
    FootnoteInfo info{displayOfNode(parts, k, marks), std::string(ast.source(details.label)), *type};
    if (meets(info.range, range)) found.push_back(std::move(info));
    return true;
  });
  // "[^label]" without a definition is still a reference the editor can complete (the parser
  // reads it as text until a definition exists).
  for (std::size_t k = span.first; k < span.second; ++k) {
    const Block& block = parts.blocks[k];
    if (block.node == fennel::kNoNode) continue;
    const fennel::AST& ast = block.ast();
    // The ranges where a match found by plain search must be dropped. They include the footnotes
    // the first pass has read from the parse, which would otherwise be reported twice.
    std::vector<fennel::SourceRange> excluded;
    for (NodeIndex i = block.node; i < block.nodesEnd; ++i) {
      if (hidesFootnoteText(ast.node(i).kind)) excluded.push_back(ast.node(i).range);
    }
    // This is the text of the whole parse, which several blocks can share, so the search starts at
    // the block's astStart and is bounded by `end`. Offsets in it are the same kind as node ranges
    // and can go to displayOfNode.
    const std::string_view text = ast.markdown();
    const std::uint32_t end = block.astStart + block.length;
    // The search goes on just after "[^", not after the failed label, so a later opening isn't
    // lost: in "[^a[^b]" the first try stops at the second bracket, and the next one finds the
    // label "b".
    for (std::size_t at = text.find("[^", block.astStart); at != std::string_view::npos && at < end;
         at = text.find("[^", at + 2)) {
      std::size_t close = at + 2;
      // A label stops at a space or control character. The cast to unsigned matters for text
      // outside ASCII: such bytes could be negative as char and would end the label too early.
      while (close < end && text[close] != ']' && text[close] != '[' && static_cast<unsigned char>(text[close]) > ' ') {
        ++close;
      }
      // Drops an opening that isn't closed within the block, one cut short by another character,
      // and the empty "[^]".
      if (close >= end || text[close] != ']' || close == at + 2) continue;
      // A colon right after the bracket, as in "[^a]:", is the form of a definition, not a
      // reference.
      if (close + 1 < end && text[close + 1] == ':') continue;
      // The range includes the brackets while the label doesn't: for "[^ab]" at 10, `close` is 14,
      // the range is 10 to 15 and the label is the two bytes from 12.
      const fennel::SourceRange marks{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(close + 1)};
      const bool inside = std::any_of(excluded.begin(), excluded.end(), [&](const fennel::SourceRange& r) {
        // Both ranges are half open, so a reference directly beside a link or a code span isn't
        // taken to be inside it.
        return r.begin < marks.end && marks.begin < r.end;
      });
      if (inside) continue;
      FootnoteInfo info{displayOfNode(parts, k, marks), std::string(text.substr(at + 2, close - at - 2)),
                        fennel::FootnoteType::reference};
      if (meets(info.range, range)) found.push_back(std::move(info));
    }
  }
  // The second pass appended its finds after those of the first, so the two have to be merged into
  // text order here.
  std::stable_sort(found.begin(), found.end(),
                   [](const FootnoteInfo& a, const FootnoteInfo& b) { return a.range.location < b.range.location; });
  if (options == EnumerationOptions::reverse) std::reverse(found.begin(), found.end());
  bool stop = false;
  for (const FootnoteInfo& info : found) {
    visit(info, stop);
    if (stop) return;
  }
}

void MDTextStorage::enumerateMathBlockInRange(Utf16Range range, EnumerationOptions options,
                                              const std::function<void(const MathInfo&, bool&)>& visit) const {
  const auto& parts = *parts_;
  enumerateNodes<MathInfo>(
      parts, blocksInRange(range), range, options,
      [&](std::size_t k, NodeIndex i) -> std::optional<MathInfo> {
        const fennel::Node& node = parts.blocks[k].ast().node(i);
        if (node.kind != NodeKind::mathBlock) return std::nullopt;
        // The first flag marks a math block and the second display math written within text. A
        // block sets just the first one; enumerateInlineMathInRange leaves it false and sets the
        // second by kind.
        return MathInfo{displayThroughLineEnd(parts, k, node.range), displayOfNode(parts, k, node.content), true,
                        false};
      },
      visit);
}

void MDTextStorage::enumerateInlineMathInRange(Utf16Range range, EnumerationOptions options,
                                               const std::function<void(const MathInfo&, bool&)>& visit) const {
  const auto& parts = *parts_;
  enumerateNodes<MathInfo>(
      parts, blocksInRange(range), range, options,
      [&](std::size_t k, NodeIndex i) -> std::optional<MathInfo> {
        const fennel::Node& node = parts.blocks[k].ast().node(i);
        if (node.kind != NodeKind::inlineMath && node.kind != NodeKind::displayMath) return std::nullopt;
        return MathInfo{displayOfNode(parts, k, node.range), displayOfNode(parts, k, node.content), false,
                        node.kind == NodeKind::displayMath};
      },
      visit);
}

void MDTextStorage::enumerateFencedCodeInRange(Utf16Range range, EnumerationOptions options,
                                               const std::function<void(const FencedCodeInfo&, bool&)>& visit) const {
  const auto& parts = *parts_;
  enumerateNodes<FencedCodeInfo>(
      parts, blocksInRange(range), range, options,
      [&](std::size_t k, NodeIndex i) -> std::optional<FencedCodeInfo> {
        const fennel::AST& ast = parts.blocks[k].ast();
        const fennel::Node& node = ast.node(i);
        // Code blocks without the fenced flag are skipped, as they are for the fenced code
        // attribute.
        if (node.kind != NodeKind::codeBlock || !node.has(NodeFlag::fenced)) return std::nullopt;
        return FencedCodeInfo{displayThroughLineEnd(parts, k, node.range), displayOfNode(parts, k, node.content),
                              std::string(ast.source(ast.details(i).info))};
      },
      visit);
}

Utf16Range MDTextStorage::mathRangeAtIndex(std::size_t index) const {
  const auto& parts = *parts_;
  Utf16Range found = kNotFoundRange;
  // The first formula holding the index ends the walk, unlike the lookups below, where a later and
  // deeper match replaces an earlier one.
  walkNodes(parts, blocksInRange({index, 0}), false, [&](std::size_t k, NodeIndex i) {
    const fennel::Node& node = parts.blocks[k].ast().node(i);
    if (node.kind != NodeKind::mathBlock && node.kind != NodeKind::inlineMath && node.kind != NodeKind::displayMath) {
      return true;
    }
    // From the formula's accompanying attachment, in front of it, to its end.
    const std::size_t from = parts.displayOfByte(parts.absolute(k, node.range.begin), Side::end);
    // A math block's range is extended through its line end, as in enumerateMathBlockInRange. Only
    // the end of this range is used, since the start comes from `from`.
    const Utf16Range construct = node.kind == NodeKind::mathBlock ? displayThroughLineEnd(parts, k, node.range)
                                                                  : displayOfNode(parts, k, node.range);
    const Utf16Range whole{from, construct.end() - from};
    if (!holds(whole, index)) return true;
    found = whole;
    return false;
  });
  return found;
}

namespace {

// The range of the first item an enumeration over a caret's empty range meets.
template <typename Info, typename Enumerate>
Utf16Range firstRange(Enumerate&& enumerate) {
  Utf16Range found = kNotFoundRange;
  // Stops at the first visit. If nothing is visited, the result stays kNotFoundRange, which
  // callers have to test for.
  enumerate([&](const Info& info, bool& stop) {
    found = info.range;
    stop = true;
  });
  return found;
}

}  // namespace

Utf16Range MDTextStorage::footnoteRangeAtIndex(std::size_t index) const {
  return firstRange<FootnoteInfo>([&](const std::function<void(const FootnoteInfo&, bool&)>& visit) {
    enumerateFootnotesInRange({index, 0}, EnumerationOptions::none, visit);
  });
}

// Looks among the parsed references and definitions first, then among the undefined references.
// For the image in "[![alt][img]][page]", the link first sets "page", then the image inside
// replaces it with "img".
Utf16Range MDTextStorage::referenceLabelRangeForReferenceAtIndex(std::size_t index) const {
  const auto& parts = *parts_;
  Utf16Range found = kNotFoundRange;
  walkNodes(parts, blocksInRange({index, 0}), false, [&](std::size_t k, NodeIndex i) {
    const fennel::AST& ast = parts.blocks[k].ast();
    const fennel::Node& node = ast.node(i);
    const bool reference =
        (node.kind == NodeKind::link || node.kind == NodeKind::image) && node.has(NodeFlag::reference);
    if (!reference && node.kind != NodeKind::referenceDefinition) return true;
    // The innermost construct holding the index wins: keep looking inside.
    if (holds(displayOfNode(parts, k, node.range), index)) found = displayOfNode(parts, k, ast.details(i).label);
    return true;
  });
  // A parsed construct takes precedence, so the undefined references are searched only when none
  // holds the index.
  if (found.location != kNotFound) return found;
  // Brackets the parser left as text because their label is not defined yet.
  const auto [first, last] = blocksInRange({index, 0});
  for (std::size_t k = first; k < last; ++k) {
    internal::forEachUndefinedReference(parts, k, [&](const internal::UndefinedReference& reference) {
      if (holds(displayOfNode(parts, k, reference.range), index)) found = displayOfNode(parts, k, reference.label);
    });
  }
  return found;
}

bool MDTextStorage::isRangeInsideReference(Utf16Range range) const {
  bool inside = false;
  // The enumeration reports references that merely meet the range, so containment is tested
  // separately. With a reference from 5 to 12, the range 6 to 9 is inside and 10 to 14 is not.
  enumerateReferenceInRange(range, EnumerationOptions::none, [&](const ReferenceInfo& info, bool& stop) {
    const bool contains = range.length == 0 ? holds(info.range, range.location)
                                            : info.range.location <= range.location && range.end() <= info.range.end();
    if (contains) inside = stop = true;
  });
  return inside;
}

std::optional<ListItemInfo> MDTextStorage::listOrBlockquoteItemInfoAtIndex(std::size_t index) const {
  const auto& parts = *parts_;
  std::optional<ListItemInfo> found;
  walkNodes(parts, blocksInRange({index, 0}), false, [&](std::size_t k, NodeIndex i) {
    const fennel::AST& ast = parts.blocks[k].ast();
    const fennel::Node& node = ast.node(i);
    if (node.kind != NodeKind::listItem && node.kind != NodeKind::blockQuote) return true;
    const Utf16Range item = displayOfNode(parts, k, node.range);
    if (!holds(item, index)) return true;
    // Counts the list items and block quotes around this one; the list nodes between them don't
    // count. In "> - a" the quote has level 0 and the item level 1.
    int level = 0;
    for (NodeIndex p = node.parent; p != fennel::kNoNode; p = ast.node(p).parent) {
      const NodeKind kind = ast.node(p).kind;
      if (kind == NodeKind::listItem || kind == NodeKind::blockQuote) ++level;
    }
    // A list item's marker comes from the parse. For a block quote it is the first byte of the
    // node's range, so one marker is reported however many lines the quote has.
    const fennel::SourceRange marker = node.kind == NodeKind::listItem
                                           ? ast.details(i).marker
                                           : fennel::SourceRange{node.range.begin, node.range.begin + 1};
    found = ListItemInfo{item, displayOfNode(parts, k, marker), level, node.kind == NodeKind::blockQuote};
    return true;  // an inner item comes later in document order
  });
  return found;
}

Utf16Range MDTextStorage::fencedCodeRangeAtIndex(std::size_t index) const {
  return firstRange<FencedCodeInfo>([&](const std::function<void(const FencedCodeInfo&, bool&)>& visit) {
    enumerateFencedCodeInRange({index, 0}, EnumerationOptions::none, visit);
  });
}

// The paragraph here is a line of the source: it runs from the line's start to the start of the
// next, and so includes the line break. The line is looked for inside its own block.
Utf16Range MDTextStorage::paragraphRangeForIndex(std::size_t index) const {
  const auto& parts = *parts_;
  if (parts.blocks.empty()) return {0, 0};
  const std::uint32_t byte = parts.byteOfDisplay(std::min(index, length()));
  const std::size_t k = parts.blockAtByte(byte);
  const Block& block = parts.blocks[k];
  const std::string_view source = block.source();
  const std::uint32_t local = byte - block.sourceStart;
  const std::uint32_t start = internal::lineStartAt(source, local);
  const std::uint32_t end = internal::nextLineStart(source, local);
  // Both ends are converted with the same side. The end of one line and the start of the next are
  // the same byte, so within a block their ranges meet without a gap or overlap.
  const std::size_t from = parts.displayOfByte(block.sourceStart + start, Side::end);
  const std::size_t to = parts.displayOfByte(block.sourceStart + end, Side::end);
  return {from, to - from};
}

// ---- Blocks, styling and hiding ---------------------------------------------------------

std::size_t MDTextStorage::blockCount() const {
  return parts_->blocks.size();
}

std::size_t MDTextStorage::blockAtIndex(std::size_t index) const {
  return parts_->blockAtDisplay(index);
}

MDBlock MDTextStorage::block(std::size_t index) const {
  const Block& block = parts_->blocks.at(index);
  // astStart locates the block in the text of its parse and sourceStart in the storage's whole
  // source. The two can't be swapped.
  return MDBlock{block.ast(), block.node, block.nodesEnd, block.astStart, block.length, block.sourceStart};
}

Utf16Range MDTextStorage::displayRangeOfBlock(std::size_t index) const {
  const Block& block = parts_->blocks.at(index);
  return {block.displayStart, block.displayLength};
}

void MDTextStorage::setDecorator(std::shared_ptr<MDBlockDecorator> decorator) {
  // A block's decoration holds style numbers that are looked up in the current decorator, so
  // numbers from the old one mean nothing to the new one. The whole storage is marked dirty for
  // the next styleBlocks call.
  parts_->decorator = std::move(decorator);
  parts_->markDirty(0, parts_->blocks.size());
}

bool MDTextStorage::hasBlocksNeedingStyle() const {
  return parts_->dirtyBegin < parts_->dirtyEnd;
}

// Restyles the blocks that need it, or the whole storage when `all` is set, and returns one
// display range around them. If the blocks at 0 to 10 and 20 to 30 are restyled, it is 0 to 30,
// with the untouched block between included.
Utf16Range MDTextStorage::styleBlocks(bool all) {
  auto& parts = *parts_;
  const std::size_t first = all ? 0 : parts.dirtyBegin;
  // The dirty end is kept within the present number of blocks, since it is used to index them.
  const std::size_t last = all ? parts.blocks.size() : std::min(parts.dirtyEnd, parts.blocks.size());
  // The blocks of one parse go to the decorator together: it reads the parse once for them.
  std::vector<std::pair<const internal::Parsed*, std::vector<std::size_t>>> byParse;
  // SIZE_MAX stands for no block restyled so far, and turns into an empty range at the end.
  std::size_t from = SIZE_MAX, to = 0;
  for (std::size_t k = first; k < last; ++k) {
    Block& block = parts.blocks[k];
    // The dirty range is just an outer bound, and blocks inside it may need nothing.
    if (!all && !block.needsStyling) continue;
    block.needsStyling = false;
    // The old decoration goes even when there is no decorator, so taking the decorator away leaves
    // plain text.
    block.decoration = {};
    from = std::min<std::size_t>(from, block.displayStart);
    to = std::max<std::size_t>(to, block.displayStart + block.displayLength);
    if (!parts.decorator) continue;
    const internal::Parsed* parsed = block.parsed.get();
    auto group = std::find_if(byParse.begin(), byParse.end(), [&](const auto& g) { return g.first == parsed; });
    if (group == byParse.end()) group = byParse.insert(byParse.end(), {parsed, {}});
    group->second.push_back(k);
  }
  for (const auto& [parsed, indexes] : byParse) {
    std::vector<MDBlock> views;
    views.reserve(indexes.size());
    for (std::size_t k : indexes) {
      const Block& block = parts.blocks[k];
      views.push_back({block.ast(), block.node, block.nodesEnd, block.astStart, block.length, block.sourceStart});
    }
    // The result is matched to the blocks by position, so the views must stay in the order of
    // `indexes`. If the decorator returns fewer decorations, the remaining blocks stay plain, as
    // theirs were cleared above.
    std::vector<BlockDecoration> decorations = parts.decorator->decorate(parsed->ast, views);
    for (std::size_t i = 0; i < indexes.size() && i < decorations.size(); ++i) {
      Block& block = parts.blocks[indexes[i]];
      block.decoration = internal::PackedDecoration(decorations[i]);
      // A block that showed its Markdown keeps showing it until the selection says otherwise.
      if (block.shownBegin < block.shownEnd) {
        // The old unit numbers don't fit the new decoration, so the range is widened to the whole
        // block.
        block.shownBegin = 0;
        block.shownEnd = std::max(block.decoration.unitCount(), 1u);
      }
    }
  }
  parts.dirtyBegin = parts.dirtyEnd = 0;
  return from == SIZE_MAX ? Utf16Range{0, 0} : Utf16Range{from, to - from};
}

void MDTextStorage::setMarkdownShown(std::size_t blockIndex, bool shown) {
  if (blockIndex >= parts_->blocks.size()) return;
  Block& block = parts_->blocks[blockIndex];
  block.shownBegin = 0;
  // At least one unit is counted, because isMarkdownShown needs a range that isn't empty even for
  // a block with nothing to hide.
  block.shownEnd = !shown ? 0 : std::max(block.decoration.unitCount(), 1u);
}

namespace {

// The hiding units of a block a selection touches, [first, end); empty when none.
std::pair<std::uint32_t, std::uint32_t> touchedUnits(const Block& block, std::uint32_t begin, std::uint32_t end,
                                                     bool caret, bool lastBlock) {
  std::vector<BlockSpan> units;
  if (block.decoration.unitCount() > 0) {
    for (std::uint32_t u = 0; u < block.decoration.unitCount(); ++u) {
      units.push_back(
          {block.sourceStart + block.decoration.unitBegin(u), block.sourceStart + block.decoration.unitEnd(u)});
    }
  } else {
    // A block without hiding units is treated as a single unit covering it, which agrees with the
    // minimum of one used for the shown range.
    units.push_back({block.sourceStart, block.sourceStart + block.length});
  }
  std::uint32_t first = 0, last = 0;
  for (std::size_t u = 0; u < units.size(); ++u) {
    // A caret between two units belongs to the second. At the end of the text there is no second,
    // so the last unit of the last block takes it. With units 0 to 4 and 4 to 9, a caret at 4
    // gives [1, 2), and one at 9 gives the same in the last block but nothing in another.
    const bool atTheEnd = caret && lastBlock && u + 1 == units.size() && begin == units[u].end;
    const bool touches = caret ? (units[u].begin <= begin && begin < units[u].end) || atTheEnd
                               : units[u].begin < end && begin < units[u].end;
    if (!touches) continue;
    // Equal bounds mean that no unit has been touched yet. After that only `last` moves, so the
    // result is one unbroken range.
    if (first == last) first = static_cast<std::uint32_t>(u);
    last = static_cast<std::uint32_t>(u + 1);
  }
  return {first, last};
}

}  // namespace

void MDTextStorage::setHidingSelection(std::size_t blockIndex, std::optional<Utf16Range> selection) {
  auto& parts = *parts_;
  if (blockIndex >= parts.blocks.size()) return;
  Block& block = parts.blocks[blockIndex];
  // Cleared before the tests, so a missing selection, or one outside the block, hides the block's
  // syntax again. This replaces what was shown, while showMarkdownInRange adds to it.
  block.shownBegin = block.shownEnd = 0;
  if (!selection || selection->location == kNotFound) return;
  auto [begin, end] = sourceBytesFromDisplayRange(*selection);
  std::tie(block.shownBegin, block.shownEnd) =
      touchedUnits(block, begin, end, selection->length == 0, blockIndex + 1 == parts.blocks.size());
}

void MDTextStorage::showMarkdownInRange(std::size_t blockIndex, Utf16Range range) {
  auto& parts = *parts_;
  if (blockIndex >= parts.blocks.size()) return;
  Block& block = parts.blocks[blockIndex];
  auto [begin, end] = sourceBytesFromDisplayRange(range);
  auto [first, last] = touchedUnits(block, begin, end, range.length == 0, blockIndex + 1 == parts.blocks.size());
  if (first == last) return;
  // An empty range can't be merged by minimum and maximum: [0, 0) with [3, 4) would give [0, 4)
  // and show three units too many.
  if (block.shownBegin == block.shownEnd) {
    block.shownBegin = first;
    block.shownEnd = last;
  } else {
    // One range is kept per block, so units in between are shown as well: [0, 1) with [3, 4)
    // becomes [0, 4).
    block.shownBegin = std::min(block.shownBegin, first);
    block.shownEnd = std::max(block.shownEnd, last);
  }
}

bool MDTextStorage::isMarkdownShown(std::size_t blockIndex) const {
  if (blockIndex >= parts_->blocks.size()) return false;
  const Block& block = parts_->blocks[blockIndex];
  return block.shownBegin < block.shownEnd;
}

std::vector<Utf16Range> MDTextStorage::hiddenRanges(Utf16Range range) const {
  std::vector<Utf16Range> out;
  const auto& parts = *parts_;
  if (parts.blocks.empty()) return out;
  // Here an empty range asks for the whole storage, not for a caret position as in the
  // enumerations above.
  auto [first, last] =
      range.length == 0 ? std::pair<std::size_t, std::size_t>{0, parts.blocks.size()} : blocksInRange(range);
  auto add = [&](std::uint32_t begin, std::uint32_t end) {
    // The loop below may pass an empty or reversed piece, for instance when an attachment reaches
    // past the end of the hidden syntax. Those are dropped here.
    if (end <= begin) return;
    const Utf16Range hidden = parts.displayRange(begin, end);
    if (hidden.length > 0 && (range.length == 0 || meets(hidden, range))) out.push_back(hidden);
  };
  for (std::size_t k = first; k < last; ++k) {
    const Block& block = parts.blocks[k];
    const internal::PackedDecoration& decoration = block.decoration;
    for (std::uint32_t u = 0; u < decoration.unitCount(); ++u) {
      if (u >= block.shownBegin && u < block.shownEnd) continue;
      for (std::uint32_t h = decoration.unitFirstHidden(u); h < decoration.unitEndHidden(u); ++h) {
        // The pieces between attachments: an attachment is what shows for its syntax.
        std::uint32_t cursor = decoration.hidden(h).begin;
        const std::uint32_t end = decoration.hidden(h).end;
        for (const auto& slot : block.attachments) {
          // Skips slots already behind the cursor. One that began earlier but reaches past it is
          // kept, so that the cursor moves to its end and the attachment isn't hidden.
          if (slot.end <= cursor && slot.begin < cursor) continue;
          if (slot.begin >= end) break;
          // For hidden bytes 2 to 12 with an attachment over 5 to 8, this adds 2 to 5 and the call
          // after the loop adds 8 to 12.
          add(block.sourceStart + cursor, block.sourceStart + slot.begin);
          cursor = std::max(cursor, slot.end);
        }
        add(block.sourceStart + cursor, block.sourceStart + end);
      }
    }
  }
  return out;
}

}  // namespace scribe

// Rule switches, folds and their blob, footnotes by label; and the storage's fold operations,
// which share the anchor arithmetic.

#include "Scribe/MDSyntaxTree.h"

#include <algorithm>
#include <map>

#include "Fennel/Labels.h"
#include "Scribe/MDTextStorage.h"
#include "Scribe/internal/FoldBlob.h"
#include "Scribe/internal/Log.h"
#include "Scribe/internal/SourceScan.h"
#include "Scribe/internal/StorageParts.h"

namespace scribe {

using fennel::NodeIndex;
using fennel::NodeKind;
using internal::Block;
using internal::Side;
using internal::StorageParts;

namespace internal {

// A heading or list item that may fold.
struct FoldAnchor {
  // The block and node indexes locate the anchor in the current parse. parts.folds keeps just the
  // offset, so the rest is looked up again on each call.
  std::size_t block = 0;
  NodeIndex node = fennel::kNoNode;
  std::uint32_t offset = 0;  // source byte where it starts
  bool heading = false;
};

namespace {

bool isAnchorKind(NodeKind kind) {
  return kind == NodeKind::heading || kind == NodeKind::listItem;
}

// Scans just the block holding the byte and wants an exact match. A fold offset that does not
// start a heading or list item gives none, and foldStateBlob() and folds() then leave that fold
// out.
std::optional<FoldAnchor> anchorStartingAt(const StorageParts& parts, std::uint32_t byte) {
  if (parts.blocks.empty()) return std::nullopt;
  const std::size_t k = parts.blockAtByte(byte);
  const Block& block = parts.blocks[k];
  for (NodeIndex i = block.node; block.node != fennel::kNoNode && i < block.nodesEnd; ++i) {
    const fennel::Node& node = block.ast().node(i);
    if (isAnchorKind(node.kind) && parts.absolute(k, node.range.begin) == byte) {
      return FoldAnchor{k, i, byte, node.kind == NodeKind::heading};
    }
  }
  return std::nullopt;
}

// The innermost heading or list item whose first line holds the byte.
std::optional<FoldAnchor> anchorOnLineOf(const StorageParts& parts, std::uint32_t byte) {
  if (parts.blocks.empty()) return std::nullopt;
  const std::size_t k = parts.blockAtByte(byte);
  const Block& block = parts.blocks[k];
  std::string_view text = block.ast().markdown();
  // The tree's text need not begin where the block does, so the byte is moved into that text's
  // coordinates: with astStart 10 and sourceStart 100, byte 104 becomes 14.
  const std::uint32_t local = block.astStart + (byte - block.sourceStart);
  std::optional<FoldAnchor> found;
  for (NodeIndex i = block.node; block.node != fennel::kNoNode && i < block.nodesEnd; ++i) {
    const fennel::Node& node = block.ast().node(i);
    if (!isAnchorKind(node.kind)) continue;
    const std::uint32_t lineStart = lineStartAt(text, node.range.begin);
    const std::uint32_t lineEnd = lineContentEnd(text, node.range.begin);
    // The line end counts as part of the line, so a caret behind the last character still finds
    // the anchor. A later match replaces an earlier one: in "- # Title" the heading inside the
    // item wins.
    if (local >= lineStart && local <= lineEnd) {
      found = FoldAnchor{k, i, parts.absolute(k, node.range.begin), node.kind == NodeKind::heading};
    }
  }
  return found;
}

// The source bytes folding the anchor hides: a heading's section up to the next heading of
// the same or a higher level (its line end stays), or a list item's lines after its first.
std::pair<std::uint32_t, std::uint32_t> foldedBytes(const StorageParts& parts, const FoldAnchor& anchor) {
  const Block& block = parts.blocks[anchor.block];
  const fennel::AST& ast = block.ast();
  const fennel::Node& node = ast.node(anchor.node);
  std::string_view text = ast.markdown();
  if (!anchor.heading) {
    // Starts in front of the first line's end, so that line break is hidden along with the lines
    // below. An item that ends no later than this gives an empty range.
    const std::uint32_t start = parts.absolute(anchor.block, lineContentEnd(text, node.range.begin));
    const std::uint32_t end = parts.absolute(anchor.block, node.range.end);
    return {start, std::max(start, end)};
  }
  // Measured from the heading's end, not its beginning, so a heading underlined on a second line
  // stays visible as a whole.
  const std::uint32_t start = parts.absolute(anchor.block, lineContentEnd(text, node.range.end));
  // Without a closing heading the section runs to the end of the text.
  std::uint32_t next = parts.sourceSize();
  bool found = false;
  for (std::size_t k = anchor.block; k < parts.blocks.size() && !found; ++k) {
    const Block& candidate = parts.blocks[k];
    // Level 1 ranks highest. When a level 2 heading folds, a block whose smallest level is 3
    // cannot close the section and is passed over without visiting its nodes.
    if (candidate.minHeadingLevel > node.level) continue;
    // In its own block the search starts behind the anchor; otherwise the heading would close its
    // own section.
    const NodeIndex from = k == anchor.block ? anchor.node + 1 : candidate.node;
    for (NodeIndex i = from; i < candidate.nodesEnd; ++i) {
      const fennel::Node& heading = candidate.ast().node(i);
      if (heading.kind != NodeKind::heading || heading.level > node.level) continue;
      // Takes the start of the line, so markers in front of a nested heading, as in "> # B", stay
      // visible with it.
      next = parts.absolute(k, lineStartAt(candidate.ast().markdown(), heading.range.begin));
      found = true;
      break;
    }
  }
  if (found && next > start) {
    // Keep the line end in front of the next heading: it stays on a line of its own.
    const std::string before = parts.sourceText(next >= 2 ? next - 2 : 0, next);
    // In "# A\nx\n# B" the section starts at 3 and the next heading at 6; stepping back over one
    // line end gives 3 to 5, which leaves "# A\n# B" on show. "\r\n" is tested first because it
    // must go as a pair.
    if (before.ends_with("\r\n"))
      next -= 2;
    else if (!before.empty() && (before.back() == '\n' || before.back() == '\r'))
      next -= 1;
  }
  return {start, std::max(start, next)};
}

// Covers the text from the anchor's own start to the end of its first line, at most 256 bytes.
// Indentation and outer markers in front do not count, and longer lines that differ only after
// byte 256 get the same fingerprint.
std::uint32_t fingerprintOfAnchor(const StorageParts& parts, const FoldAnchor& anchor) {
  const Block& block = parts.blocks[anchor.block];
  std::string_view text = block.ast().markdown();
  const std::uint32_t begin = block.ast().node(anchor.node).range.begin;
  const std::uint32_t end = std::min(lineContentEnd(text, begin), begin + 256);
  return fingerprintOf(std::span<const char>(text.data() + begin, end - begin));
}

// A heading answers its own level, a list item the number of list items around it: 0 for an
// outermost item, 1 for one nested directly in that.
int levelOf(const StorageParts& parts, const FoldAnchor& anchor) {
  const fennel::AST& ast = parts.blocks[anchor.block].ast();
  if (anchor.heading) return ast.node(anchor.node).level;
  int depth = 0;
  for (NodeIndex p = ast.node(anchor.node).parent; p != fennel::kNoNode; p = ast.node(p).parent) {
    if (ast.node(p).kind == NodeKind::listItem) ++depth;
  }
  return depth;
}

FoldInfo infoOf(const StorageParts& parts, const FoldAnchor& anchor) {
  auto [start, end] = foldedBytes(parts, anchor);
  FoldInfo info;
  info.anchor = parts.displayOfByte(anchor.offset, Side::end);
  info.foldedRange = parts.displayRange(start, end);
  info.isHeading = anchor.heading;
  // Needs parts.folds in ascending order. toggleFoldingAtIndex() inserts at the sorted place and
  // restoreFoldStateBlob() sorts before it stores.
  info.isFolded = std::binary_search(parts.folds.begin(), parts.folds.end(), anchor.offset);
  return info;
}

}  // namespace
}  // namespace internal

// ---- MDSyntaxTree -----------------------------------------------------------------------

void MDSyntaxTree::disableRule(std::string_view name) {
  disabledRules_.emplace(name);
}

void MDSyntaxTree::enableRule(std::string_view name) {
  // Looked up first and erased by iterator, since erasing a std::set entry directly by a
  // std::string_view key needs C++23. Enabling a rule that was not disabled does nothing.
  if (auto it = disabledRules_.find(name); it != disabledRules_.end()) disabledRules_.erase(it);
}

bool MDSyntaxTree::isRuleEnabled(std::string_view name) const {
  return !disabledRules_.contains(name);
}

void MDSyntaxTree::enableFoldSidecar() {
  foldSidecar_ = true;
}

std::vector<std::uint8_t> MDSyntaxTree::foldStateBlob() const {
  if (!foldSidecar_) return {};
  const StorageParts& parts = *storage_.parts_;
  internal::FoldState state;
  state.sourceSize = parts.sourceSize();
  for (std::uint32_t offset : parts.folds) {
    auto anchor = internal::anchorStartingAt(parts, offset);
    if (!anchor) continue;
    // The level is stored in one byte, so deeper nesting is capped at 255. The fingerprint lets a
    // restore find the line again after the text has moved.
    state.entries.push_back({anchor->heading ? internal::FoldKind::heading : internal::FoldKind::listItem,
                             static_cast<std::uint8_t>(std::min(internal::levelOf(parts, *anchor), 255)), offset,
                             internal::fingerprintOfAnchor(parts, *anchor)});
  }
  return internal::encodeFoldState(state);
}

// Each entry is matched first by exact offset, kind and fingerprint, then by kind and fingerprint
// alone, taking the nearest line. The result replaces the present folds entirely, so a fold the
// blob does not name is opened and reported as changed.
std::vector<std::size_t> MDSyntaxTree::restoreFoldStateBlob(std::span<const std::uint8_t> blob) {
  if (!foldSidecar_ || blob.empty()) return {};
  auto state = internal::decodeFoldState(blob);
  if (!state) {
    internal::logNotice("A fold state that is damaged or not ours was ignored");
    return {};
  }
  StorageParts& parts = *storage_.parts_;
  // Every heading and list item, by kind and line fingerprint, for entries whose text moved.
  std::vector<internal::FoldAnchor> anchors;
  // Blocks and nodes are visited in text order, which gives the ascending offsets that the binary
  // search below depends on.
  for (std::size_t k = 0; k < parts.blocks.size(); ++k) {
    const Block& block = parts.blocks[k];
    for (NodeIndex i = block.node; block.node != fennel::kNoNode && i < block.nodesEnd; ++i) {
      const fennel::Node& node = block.ast().node(i);
      if (node.kind == NodeKind::heading || node.kind == NodeKind::listItem) {
        anchors.push_back({k, i, parts.absolute(k, node.range.begin), node.kind == NodeKind::heading});
      }
    }
  }
  std::multimap<std::pair<bool, std::uint32_t>, std::uint32_t> byFingerprint;  // (heading, print) -> offset
  bool indexed = false;
  std::vector<std::uint32_t> restored;
  for (const internal::FoldEntry& entry : state->entries) {
    const bool heading = entry.kind == internal::FoldKind::heading;
    auto exact =
        std::lower_bound(anchors.begin(), anchors.end(), entry.offset,
                         [](const internal::FoldAnchor& a, std::uint32_t offset) { return a.offset < offset; });
    // The offset alone is not enough: after an edit another heading or item may start at the same
    // byte.
    if (exact != anchors.end() && exact->offset == entry.offset && exact->heading == heading &&
        internal::fingerprintOfAnchor(parts, *exact) == entry.fingerprint) {
      restored.push_back(entry.offset);
      continue;
    }
    // The index is built once, at the first entry that misses its exact place; a blob that matches
    // the text throughout never pays for it.
    if (!indexed) {
      for (const auto& anchor : anchors) {
        byFingerprint.emplace(std::pair{anchor.heading, internal::fingerprintOfAnchor(parts, anchor)}, anchor.offset);
      }
      indexed = true;
    }
    // The same line elsewhere: the nearest one.
    auto [from, to] = byFingerprint.equal_range({heading, entry.fingerprint});
    // For an entry at 100 with equal lines at 90 and 130, the distances are 10 and 30, so 90 is
    // taken. On a tie the earlier line stays, because the comparison is strict. The larger offset
    // is always the one subtracted from, since unsigned values would wrap.
    std::optional<std::uint32_t> best;
    for (auto it = from; it != to; ++it) {
      const auto distance = [&](std::uint32_t offset) {
        return offset > entry.offset ? offset - entry.offset : entry.offset - offset;
      };
      if (!best || distance(it->second) < distance(*best)) best = it->second;
    }
    // An entry whose line is found nowhere is dropped without a message.
    if (best) restored.push_back(*best);
  }
  // Nearest matches can come out of order, and two entries can settle on the same line, so the
  // list is sorted and freed of duplicates before it becomes parts.folds.
  std::sort(restored.begin(), restored.end());
  restored.erase(std::unique(restored.begin(), restored.end()), restored.end());
  std::vector<std::uint32_t> changed;
  // Keeps the offsets found in just one of the two lists: old folds 10 and 40 against restored 40
  // and 90 give 10 and 90. This has to happen before the move below empties restored.
  std::set_symmetric_difference(parts.folds.begin(), parts.folds.end(), restored.begin(), restored.end(),
                                std::back_inserter(changed));
  parts.folds = std::move(restored);
  std::vector<std::size_t> indexes;
  for (std::uint32_t offset : changed) indexes.push_back(parts.displayOfByte(offset, Side::end));
  return indexes;
}

namespace {

// Walks the blocks in text order and stops at the first node of a wanted kind whose normalized
// label equals the normalized query. The byte range found is converted to UTF-16 units of the
// source, not to display units.
template <typename Want>
std::optional<Utf16Range> firstNodeRange(const StorageParts& parts, std::string_view label, Want&& want,
                                         bool throughLineEnd) {
  const std::string key = fennel::normalizedLabel(label);
  for (std::size_t k = 0; k < parts.blocks.size(); ++k) {
    const Block& block = parts.blocks[k];
    for (NodeIndex i = block.node; block.node != fennel::kNoNode && i < block.nodesEnd; ++i) {
      const fennel::AST& ast = block.ast();
      const fennel::Node& node = ast.node(i);
      if (!want(node.kind) || fennel::normalizedLabel(ast.source(ast.details(i).label)) != key) continue;
      std::uint32_t end = node.range.end;
      // The tree's text may reach beyond this block, so the extended end is held to the block's
      // own end.
      if (throughLineEnd) end = std::min(internal::nextLineStart(ast.markdown(), end), block.astStart + block.length);
      const std::size_t from = parts.utf16OfByte(parts.absolute(k, node.range.begin));
      const std::size_t to = parts.utf16OfByte(parts.absolute(k, std::max(end, node.range.end)));
      return Utf16Range{from, to - from};
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<Utf16Range> MDSyntaxTree::footnoteReferenceRangeForLabel(std::string_view label) const {
  return firstNodeRange(
      *storage_.parts_, label, [](NodeKind kind) { return kind == NodeKind::footnoteReference; }, false);
}

// The range takes in the line end, so removing it removes the line: for "[^a]: x\n" it spans 8
// units, where a reference "[^a]" spans 4.
std::optional<Utf16Range> MDSyntaxTree::footnoteDefinitionRangeForLabel(std::string_view label) const {
  return firstNodeRange(
      *storage_.parts_, label, [](NodeKind kind) { return kind == NodeKind::footnoteDefinition; }, true);
}

// ---- MDTextStorage: folding -------------------------------------------------------------

std::optional<FoldInfo> MDTextStorage::foldAtIndex(std::size_t index) const {
  // Works with the sidecar off too, and may answer an empty foldedRange, which
  // toggleFoldingAtIndex() would refuse to fold.
  const StorageParts& parts = *parts_;
  if (parts.blocks.empty()) return std::nullopt;
  auto anchor = internal::anchorOnLineOf(parts, parts.byteOfDisplay(std::min(index, length())));
  if (!anchor) return std::nullopt;
  return internal::infoOf(parts, *anchor);
}

std::optional<std::size_t> MDTextStorage::toggleFoldingAtIndex(std::size_t index) {
  StorageParts& parts = *parts_;
  if (!syntaxTree_->isFoldSidecarEnabled() || parts.blocks.empty()) return std::nullopt;
  auto anchor = internal::anchorOnLineOf(parts, parts.byteOfDisplay(std::min(index, length())));
  if (!anchor) return std::nullopt;
  // One search serves both cases: it finds the fold to remove or the sorted place to insert it.
  // Removal comes before the check for hidden text, so a fold whose section has since become empty
  // can still be opened.
  auto it = std::lower_bound(parts.folds.begin(), parts.folds.end(), anchor->offset);
  if (it != parts.folds.end() && *it == anchor->offset) {
    parts.folds.erase(it);
  } else {
    auto [start, end] = internal::foldedBytes(parts, *anchor);
    if (end <= start) return std::nullopt;  // nothing under it to hide
    parts.folds.insert(it, anchor->offset);
  }
  // No observer or delegate is told about the fold; the caller learns of it from this index alone.
  return parts.displayOfByte(anchor->offset, Side::end);
}

std::vector<FoldInfo> MDTextStorage::folds() const {
  std::vector<FoldInfo> out;
  for (std::uint32_t offset : parts_->folds) {
    if (auto anchor = internal::anchorStartingAt(*parts_, offset)) out.push_back(internal::infoOf(*parts_, *anchor));
  }
  return out;
}

std::vector<Utf16Range> MDTextStorage::foldedRanges() const {
  std::vector<Utf16Range> ranges;
  for (const FoldInfo& fold : folds()) {
    // A fold can be left with nothing to hide after an edit; it stays in folds() but yields no
    // range here.
    if (fold.foldedRange.length > 0) ranges.push_back(fold.foldedRange);
  }
  std::sort(ranges.begin(), ranges.end(),
            [](const Utf16Range& a, const Utf16Range& b) { return a.location < b.location; });
  std::vector<Utf16Range> merged;
  for (const Utf16Range& range : ranges) {
    // Nested and touching ranges join. 5 to 15 followed by 8 to 11 stays 5 to 15, which is why the
    // larger end is taken; 5 to 15 followed by 15 to 20 becomes 5 to 20.
    if (!merged.empty() && range.location <= merged.back().end()) {
      const std::size_t end = std::max(merged.back().end(), range.end());
      merged.back().length = end - merged.back().location;
    } else {
      merged.push_back(range);
    }
  }
  return merged;
}

}  // namespace scribe

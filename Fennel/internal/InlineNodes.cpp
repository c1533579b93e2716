// The inline content of every leaf block: scanned leaf by leaf, then nested by range.

#include <algorithm>

#include "Fennel/internal/Log.h"
#include "Fennel/internal/TreeBuilder.h"

namespace fennel::internal {

// Gives every built block a range into inlines_. Leaves are scanned in block order, so the nodes
// of one leaf sit together and the ranges follow one another.
void TreeBuilder::scanLeaves() {
  const std::size_t blocks = built_.size();
  InlineScan scan;
  for (std::uint32_t index = 0; index < built_.size(); ++index) {
    Built& leaf = built_[index];
    // Set before the early exit, so a block without text, or one reached after the budget ran out,
    // still has a valid empty range.
    leaf.inlineBegin = leaf.inlineEnd = static_cast<std::uint32_t>(inlines_.size());
    if (leaf.segmentsCount == 0 || doc_.inlineBudgetExhausted) continue;
    joined_.assign(text_, segmentsOf(leaf));
    // Blocks and inline nodes share the one limit of kMaxNodes. With the limit already reached the
    // budget is 0, and the scanner gives up at its first item.
    std::size_t used = blocks + inlines_.size();
    std::size_t budget = kMaxNodes > used ? kMaxNodes - used : 0;
    scanner_.scan(joined_.view(), *this, scan, budget);
    if (scan.exhausted) {
      doc_.inlineBudgetExhausted = true;
      logNotice("A note has more inline Markdown than a tree holds; the rest is read as plain text");
    }
    appendInlines(scan);
    built_[index].inlineEnd = static_cast<std::uint32_t>(inlines_.size());
  }
}

// Turns the flat items of one leaf into a tree. The scanner emits a link before the emphasis
// inside it, but inner emphasis before outer, so the items are sorted first: by start, then
// longest first, which puts a parent before its children.
void TreeBuilder::appendInlines(const InlineScan& scan) {
  order_.resize(scan.items.size());
  for (std::uint32_t k = 0; k < order_.size(); ++k) order_[k] = k;
  std::sort(order_.begin(), order_.end(), [&scan](std::uint32_t a, std::uint32_t b) {
    const InlineItem& x = scan.items[a];
    const InlineItem& y = scan.items[b];
    if (x.begin != y.begin) return x.begin < y.begin;
    return x.end > y.end;
  });
  const auto base = static_cast<std::uint32_t>(inlines_.size());
  // Skipped items push nothing, so a relative index fits both itemEnd_ and inlines_ after base is
  // added.
  open_.clear();  // relative indexes
  itemEnd_.clear();
  for (std::uint32_t k : order_) {
    const InlineItem& item = scan.items[k];
    if (item.end <= item.begin) continue;
    while (!open_.empty() && item.begin >= itemEnd_[open_.back()]) open_.pop_back();
    if (!open_.empty() && item.end > itemEnd_[open_.back()]) continue;  // crossing: never expected
    // A bare address inside a link or image stays text. All open ancestors are checked, since
    // emphasis may lie between the two.
    if (item.kind == NodeKind::autolink && (item.flags & static_cast<std::uint16_t>(NodeFlag::extended))) {
      bool insideLink = false;
      for (std::uint32_t ancestor : open_) {
        NodeKind kind = inlines_[base + ancestor].node.kind;
        insideLink |= kind == NodeKind::link || kind == NodeKind::image;
      }
      if (insideLink) continue;
    }
    InlineNode inlineNode;
    inlineNode.node.kind = item.kind;
    inlineNode.node.flags = item.flags;
    // The parent counts from the leaf's inlineBegin, not from the start of inlines_.
    inlineNode.node.parent = open_.empty() ? kNoNode : open_.back();
    inlineNode.node.range = {joined_.toSource(item.begin), joined_.toSource(item.end)};
    inlineNode.node.content = {joined_.toSource(item.contentBegin), joined_.toSource(item.contentEnd)};
    if (item.details >= 0) {
      const InlineDetails& d = scan.details[static_cast<std::size_t>(item.details)];
      inlineNode.details = static_cast<std::uint32_t>(details_.size());
      NodeDetails& details = details_.emplace_back();
      details.destination = joined_.toSource(d.destination);
      details.title = joined_.toSource(d.title);
      details.label = joined_.toSource(d.label);
      details.anchor = joined_.toSource(d.anchor);
    }
    auto relative = static_cast<std::uint32_t>(inlines_.size() - base);
    inlines_.push_back(inlineNode);
    itemEnd_.push_back(item.end);
    open_.push_back(relative);
  }
}

}  // namespace fennel::internal

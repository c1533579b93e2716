// The attributes of the display text: the decorator's styles, with what the parse says on top
// (where a click opens something, fenced code).

#include <algorithm>
#include <cctype>

#include "Scribe/MDTextStorage.h"
#include "Scribe/internal/NodeWalk.h"
#include "Scribe/internal/UndefinedReferences.h"

namespace scribe {

using fennel::NodeFlag;
using fennel::NodeIndex;
using fennel::NodeKind;
using internal::Block;
using internal::displayOfNode;

namespace {

struct ParseAttribute {
  Utf16Range range;
  std::string_view key;
  std::string value;
};

bool hasScheme(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  return std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

// An autolink opens what a reader takes it for: a bare "www." address on the web, an e-mail
// address by mail.
std::string autolinkURL(std::string destination) {
  if (hasScheme(destination)) return destination;
  if (destination.starts_with("www.")) return "http://" + destination;
  if (destination.find('@') != std::string::npos) return "mailto:" + destination;
  return destination;
}

// The parse attributes meeting `window`, outer constructs before the ones inside them. Only
// the nodes around the window are visited: a long list is one block.
// Images carry none: a click on one is a click on its attachment.
std::vector<ParseAttribute> parseAttributes(const MDTextStorage& storage, const internal::StorageParts& parts,
                                            Utf16Range window) {
  std::vector<ParseAttribute> out;
  if (parts.blocks.empty()) return out;
  const auto [first, last] = storage.blocksInRange(window);
  const auto [windowBegin, windowEnd] = storage.sourceBytesFromDisplayRange(window);
  auto visit = [&](std::size_t k, NodeIndex i) {
    const fennel::AST& ast = parts.blocks[k].ast();
    const fennel::Node& node = ast.node(i);
    switch (node.kind) {
      case NodeKind::link:
        if (!node.has(NodeFlag::reference)) {
          out.push_back({displayOfNode(parts, k, node.range), attribute::kLink, ast.destination(i)});
          break;
        }
        out.push_back({displayOfNode(parts, k, node.range), attribute::kLink, std::string(kMDReferenceURLString)});
        // "[text][label]": the label is a target of its own; in "[label][]" and "[label]" the
        // text is the label and opens the link.
        if (const fennel::SourceRange label = ast.details(i).label; !label.empty() && label.begin >= node.content.end) {
          out.push_back({displayOfNode(parts, k, label), attribute::kLink, std::string(kMDReferenceURLLabel)});
        }
        break;
      case NodeKind::autolink:
        out.push_back({displayOfNode(parts, k, node.range), attribute::kLink, autolinkURL(ast.destination(i))});
        break;
      case NodeKind::referenceDefinition: {
        const fennel::NodeDetails& details = ast.details(i);
        out.push_back({displayOfNode(parts, k, details.label), attribute::kLink, std::string(kMDReferenceURLLabel)});
        if (!details.destination.empty()) {
          out.push_back({displayOfNode(parts, k, details.destination), attribute::kLink, ast.destination(i)});
        }
        break;
      }
      case NodeKind::codeBlock:
        if (node.has(NodeFlag::fenced)) {
          out.push_back({internal::displayThroughLineEnd(parts, k, node.range), attribute::kFencedCode,
                         std::string(ast.source(ast.details(i).info))});
        }
        break;
      default:
        break;
    }
  };
  for (std::size_t k = first; k < last; ++k) {
    const Block& block = parts.blocks[k];
    if (block.node == fennel::kNoNode) continue;
    for (NodeIndex i = block.node; i < block.nodesEnd;) {
      const fennel::Node& node = block.ast().node(i);
      // Generous by a line end: a code block's range reaches through its final one.
      if (parts.absolute(k, node.range.end) + 2 < windowBegin || parts.absolute(k, node.range.begin) > windowEnd) {
        i = std::max(node.end, i + 1);  // past its descendants
        continue;
      }
      visit(k, i);
      ++i;
    }
  }
  // References whose label has no definition yet: a click offers to write one.
  for (std::size_t k = first; k < last; ++k) {
    internal::forEachUndefinedReference(parts, k, [&](const internal::UndefinedReference& reference) {
      const Utf16Range range = displayOfNode(parts, k, reference.range);
      if (internal::meets(range, window)) out.push_back({range, attribute::kLink, std::string(kMDReferenceURLString)});
    });
  }
  // Footnotes as the storage reports them, those the parser still reads as text included.
  storage.enumerateFootnotesInRange(window, EnumerationOptions::none, [&](const FootnoteInfo& info, bool&) {
    out.push_back({info.range, attribute::kLink, std::string(kMDFootnoteURLString)});
  });
  std::stable_sort(out.begin(), out.end(), [](const ParseAttribute& a, const ParseAttribute& b) {
    return a.range.location != b.range.location ? a.range.location < b.range.location : a.range.length > b.range.length;
  });
  std::erase_if(out, [](const ParseAttribute& a) { return a.range.length == 0; });
  return out;
}

TextAttributes styleAttributes(const internal::StorageParts& parts, const Block& block, std::size_t index) {
  if (!parts.decorator) return {};
  const std::uint32_t run = block.decoration.runAt(parts.byteOfDisplay(index) - block.sourceStart);
  if (run >= block.decoration.runCount()) return {};
  const std::uint32_t style = block.decoration.runStyle(run);
  return style == internal::PackedDecoration::kNoStyle ? TextAttributes{} : parts.decorator->attributesOfStyle(style);
}

}  // namespace

std::vector<AttributedText::Run> MDTextStorage::attributeRuns(Utf16Range range) const {
  std::vector<AttributedText::Run> styled;
  const auto& parts = *parts_;
  if (parts.blocks.empty()) return styled;
  auto [first, last] = blocksInRange(range);
  if (parts.decorator) {
    for (std::size_t k = first; k < last; ++k) {
      const Block& block = parts.blocks[k];
      const internal::PackedDecoration& decoration = block.decoration;
      for (std::uint32_t i = 0; i < decoration.runCount(); ++i) {
        Utf16Range at =
            parts.displayRange(block.sourceStart + decoration.runBegin(i), block.sourceStart + decoration.runEnd(i));
        if (at.length == 0 || !internal::meets(at, range)) continue;
        const std::uint32_t style = decoration.runStyle(i);
        styled.push_back({std::max(at.location, range.location), style == internal::PackedDecoration::kNoStyle
                                                                     ? TextAttributes{}
                                                                     : parts.decorator->attributesOfStyle(style)});
      }
    }
  }
  std::vector<ParseAttribute> extra = parseAttributes(*this, parts, range);
  std::erase_if(extra, [&](const ParseAttribute& a) { return !internal::meets(a.range, range); });
  if (extra.empty()) return styled;

  // Cut the style runs wherever a parse attribute starts or ends, then lay the parse
  // attributes holding each piece over its style, inner ones last.
  std::vector<std::size_t> cuts;
  cuts.reserve(styled.size() + 2 * extra.size() + 1);
  if (styled.empty() || styled.front().location > range.location) cuts.push_back(range.location);
  for (const auto& run : styled) cuts.push_back(run.location);
  for (const auto& a : extra) {
    cuts.push_back(std::max(a.range.location, range.location));
    if (a.range.end() < range.end()) cuts.push_back(a.range.end());
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

  std::vector<AttributedText::Run> out;
  out.reserve(cuts.size());
  std::size_t run = 0;
  std::size_t next = 0;                       // the first parse attribute not yet active
  std::vector<const ParseAttribute*> active;  // in the order of `extra`: inner ones last
  for (std::size_t cut : cuts) {
    while (run + 1 < styled.size() && styled[run + 1].location <= cut) ++run;
    while (next < extra.size() && extra[next].range.location <= cut) active.push_back(&extra[next++]);
    std::erase_if(active, [cut](const ParseAttribute* a) { return a->range.end() <= cut; });
    TextAttributes attributes =
        !styled.empty() && styled[run].location <= cut ? styled[run].attributes : TextAttributes{};
    for (const ParseAttribute* a : active) attributes.insert_or_assign(std::string(a->key), a->value);
    out.push_back({cut, std::move(attributes)});
  }
  return out;
}

TextAttributes MDTextStorage::attributesAtIndex(std::size_t index) const {
  const auto& parts = *parts_;
  if (parts.blocks.empty()) return {};
  index = std::min(index, length());
  const std::size_t k = parts.blockAtDisplay(index);
  TextAttributes attributes = styleAttributes(parts, parts.blocks[k], index);
  for (const ParseAttribute& a : parseAttributes(*this, parts, {index, 0})) {
    if (internal::holds(a.range, index)) attributes.insert_or_assign(std::string(a.key), a.value);
  }
  return attributes;
}

std::optional<AttributeValue> MDTextStorage::attributeAtIndex(std::string_view key, std::size_t index,
                                                              Utf16Range* effectiveRange) const {
  const auto& parts = *parts_;
  if (parts.blocks.empty() || index >= length()) return std::nullopt;
  const std::size_t k = parts.blockAtDisplay(index);
  const std::vector<AttributedText::Run> runs = attributeRuns(displayRangeOfBlock(k));
  auto valueOf = [&](std::size_t r) -> std::optional<AttributeValue> {
    auto it = runs[r].attributes.find(key);
    if (it == runs[r].attributes.end()) return std::nullopt;
    return it->second;
  };
  auto holding = std::upper_bound(runs.begin(), runs.end(), index,
                                  [](std::size_t at, const AttributedText::Run& run) { return at < run.location; });
  if (holding == runs.begin()) return std::nullopt;
  const auto at = static_cast<std::size_t>(holding - runs.begin()) - 1;
  std::optional<AttributeValue> value = valueOf(at);
  if (value && effectiveRange) {
    std::size_t begin = at;
    std::size_t end = at + 1;
    while (begin > 0 && valueOf(begin - 1) == value) --begin;
    while (end < runs.size() && valueOf(end) == value) ++end;
    const Utf16Range block = displayRangeOfBlock(k);
    const std::size_t to = end < runs.size() ? runs[end].location : block.end();
    *effectiveRange = {runs[begin].location, to - runs[begin].location};
  }
  return value;
}

}  // namespace scribe

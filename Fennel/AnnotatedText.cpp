/*
 * Turns a parsed document into lists of annotated ranges counted in UTF-16 units and answers an
 * editor's questions from them. annotate() walks the node array once, converting byte ranges and
 * filling separate lists for headings, code, fenced code, math and wiki links. AnnotatedText holds
 * a shared pointer to that data, so a query reads the lists instead of parsing again. Point
 * queries use a binary search, enumerations scan in order, and anchor lookups go through an index
 * built on first use. Text itself is still cut by byte offsets, which is why queries often convert
 * back with sourceRange().
 */
#include "Fennel/AnnotatedText.h"

#include <algorithm>

#include "Fennel/internal/AnchorIndex.h"
#include "Fennel/internal/Annotations.h"
#include "Fennel/internal/BlockIDs.h"
#include "Fennel/internal/Utf8.h"

namespace fennel {

namespace internal {

namespace {

// A block annotation covers its lines whole, line end included, as editors mark them.
std::uint32_t throughLineEnd(const DocumentData& document, SourceRange range) {
  // An empty range has no last character, and at offset 0 the subtraction below would wrap around.
  if (range.end <= range.begin) return range.end;
  // Looks up the last byte inside the range, not its end: a range that already includes its line
  // end would otherwise be stretched over the next line.
  std::uint32_t lastLine = document.lines.lineOf(range.end - 1);
  // For "# One\n\n" a heading at bytes 0 to 5 has its last byte in the first line, so the result
  // is 6, the start of the next line.
  return std::max(range.end, document.lines.next(lastLine));
}

}  // namespace

std::shared_ptr<const AnnotationData> annotate(std::shared_ptr<const DocumentData> document) {
  auto data = std::make_shared<AnnotationData>();
  const DocumentData& doc = *document;
  auto utf16 = [&doc](std::uint32_t begin, std::uint32_t end) {
    std::uint32_t location = doc.utf16.utf16Offset(begin);
    return Utf16Range{location, doc.utf16.utf16Offset(end) - location};
  };
  // The lookups further down are binary searches, so the lists have to be filled in order of their
  // start. They take that order from the node array and are not sorted afterwards.
  for (NodeIndex i = 0; i < doc.nodes.size(); ++i) {
    const Node& node = doc.nodes[i];
    switch (node.kind) {
      case NodeKind::heading:
        data->headings.push_back({utf16(node.range.begin, throughLineEnd(doc, node.range)), node.level, i});
        break;
      case NodeKind::codeSpan:
        data->code.push_back(utf16(node.range.begin, node.range.end));
        break;
      case NodeKind::codeBlock:
        // Fenced and indented blocks both count as code here; only fenced ones also get an entry
        // in fencedCode. This range stops at the node's end, while the fenced entry runs through
        // the line end.
        data->code.push_back(utf16(node.range.begin, node.range.end));
        if (node.has(NodeFlag::fenced)) {
          AnnotatedText::FencedCode fenced;
          fenced.range = utf16(node.range.begin, throughLineEnd(doc, node.range));
          fenced.content = utf16(node.content.begin, node.content.end);
          fenced.info = std::string(doc.slice(doc.detailsOf(node).info));
          fenced.node = i;
          data->fencedCode.push_back(std::move(fenced));
        }
        break;
      case NodeKind::inlineMath:
      case NodeKind::displayMath:
      case NodeKind::mathBlock:
        data->math.push_back(utf16(node.range.begin, node.range.end));
        break;
      case NodeKind::wikiLink:
        // wikiLinks and wikiLinkRanges are parallel: entry k of one belongs to entry k of the
        // other. wikiLinkAtIndex() relies on this, so both must be pushed together.
        data->wikiLinks.push_back(i);
        data->wikiLinkRanges.push_back(utf16(node.range.begin, node.range.end));
        break;
      default:
        break;
    }
  }
  // Moved only after the loop. The reference doc stays valid because moving a shared pointer
  // leaves the document where it is.
  data->document = std::move(document);
  return data;
}

const AnchorIndex& AnnotationData::anchorIndex(bool standard) const {
  const int slot = standard ? 1 : 0;
  // Each anchor setting has its own slot and flag, so switching the setting back and forth never
  // rebuilds an index. call_once lets several threads ask at the same time: one builds, the others
  // wait for it.
  std::call_once(anchorsOnce_[slot],
                 [&] { anchors_[slot] = std::make_unique<const AnchorIndex>(*document, headings, standard); });
  return *anchors_[slot];
}

}  // namespace internal

namespace {

// The last element starting at or before `location` (or strictly before, when `strict`).
template <typename Element, typename Projection>
const Element* lastStartingBefore(const std::vector<Element>& elements, std::size_t location,
                                  bool strict, Projection rangeOf) {
  // Needs elements sorted by start. With starts 2, 10 and 20 and location 10, the loose form
  // yields the element at 10 and the strict form the one at 2.
  auto it = std::partition_point(elements.begin(), elements.end(), [&](const Element& element) {
    std::size_t start = rangeOf(element).location;
    return strict ? start < location : start <= location;
  });
  return it == elements.begin() ? nullptr : &*(it - 1);
}

const Utf16Range* lastStartingBefore(const std::vector<Utf16Range>& ranges, std::size_t location,
                                     bool strict) {
  return lastStartingBefore(ranges, location, strict, [](const Utf16Range& range) { return range; });
}

bool inside(const std::vector<Utf16Range>& ranges, Utf16Range range) {
  // A caret must be past the start and before the end. For code at 2 to 10, carets 3 to 9 are
  // inside, while 2 fails the strict search and 10 fails the end test.
  if (range.length == 0) {
    const Utf16Range* candidate = lastStartingBefore(ranges, range.location, true);
    return candidate && range.location < candidate->end();
  }
  const Utf16Range* candidate = lastStartingBefore(ranges, range.location, false);
  // The search already ensures that the candidate starts no later than the range, so only the ends
  // remain to be compared. A selection equal to the whole construct passes.
  return candidate && range.end() <= candidate->end();
}

bool meets(Utf16Range a, Utf16Range query) {
  // Half-open on purpose: where one range ends at 6 and the next starts at 6, a caret at 6 belongs
  // to the second alone.
  if (query.length == 0) return a.location <= query.location && query.location < a.end();
  return a.location < query.end() && a.end() > query.location;
}

}  // namespace

AnnotatedText::AnnotatedText(std::shared_ptr<const internal::AnnotationData> data)
    : data_(std::move(data)) {}

const std::string& AnnotatedText::string() const { return data_->document->text; }

std::size_t AnnotatedText::length() const { return data_->document->utf16.utf16Length(); }

Utf16Range AnnotatedText::utf16Range(SourceRange range) const {
  const auto& index = data_->document->utf16;
  std::uint32_t location = index.utf16Offset(range.begin);
  // A reversed range becomes an empty one at its begin; without max() the unsigned subtraction
  // below would wrap.
  std::uint32_t end = index.utf16Offset(std::max(range.begin, range.end));
  return {location, end - location};
}

SourceRange AnnotatedText::sourceRange(Utf16Range range) const {
  const auto& index = data_->document->utf16;
  auto clamp = [](std::size_t value) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(value, 0xFFFFFFFFu));
  };
  std::uint32_t begin = index.byteOffset(clamp(range.location));
  // Limits the length before adding, so a caller may pass a huge length to mean "to the end".
  // Location 3 with length SIZE_MAX gives an end of SIZE_MAX, not 2, and clamp() then cuts it to
  // 32 bits.
  std::uint32_t end = index.byteOffset(clamp(range.location + std::min(range.length, SIZE_MAX - range.location)));
  return {begin, std::max(begin, end)};
}

void AnnotatedText::enumerateHeadings(Utf16Range range,
                                      const std::function<void(const Heading&, bool& stop)>& block,
                                      EnumerationOrder order) const {
  const auto& headings = data_->headings;
  bool stop = false;
  if (order == EnumerationOrder::forward) {
    for (const Heading& heading : headings) {
      // Headings are in order, so none after this one can meet the range. An empty range is exempt
      // because its end equals its location, and a heading starting exactly there must still be
      // found.
      if (heading.range.location >= range.end() && range.length > 0) break;
      if (!meets(heading.range, range)) continue;
      block(heading, stop);
      if (stop) return;
    }
  } else {
    for (auto it = headings.rbegin(); it != headings.rend(); ++it) {
      if (it->range.end() <= range.location && range.length > 0) break;
      if (!meets(it->range, range)) continue;
      block(*it, stop);
      if (stop) return;
    }
  }
}

Utf16Range AnnotatedText::rangeByTrimmingTrailingNewlineOrFold(Utf16Range range) const {
  SourceRange bytes = sourceRange(range);
  const std::string& text = string();
  std::uint32_t end = bytes.end;
  // Steps back one whole character at a time, in bytes, so CR LF goes in two rounds. Invalid UTF-8
  // ends the trimming, and a range made only of line ends shrinks to an empty one at its begin.
  while (end > bytes.begin) {
    internal::Decoded last = internal::decodeBefore(text, end);
    char32_t c = last.codePoint;
    if (!last.valid || !(c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029 || c == 0xFFFC)) break;
    end -= last.length;
  }
  return utf16Range({bytes.begin, end});
}

std::string AnnotatedText::humanizedStringForRange(Utf16Range range) const {
  return internal::humanize(*data_->document, sourceRange(range));
}

std::optional<Utf16Range> AnnotatedText::wikiLinkRangeAtIndex(std::size_t index) const {
  const Utf16Range* candidate = lastStartingBefore(data_->wikiLinkRanges, index, false);
  if (candidate && index < candidate->end()) return *candidate;
  return std::nullopt;
}

std::optional<AnnotatedText::WikiLink> AnnotatedText::wikiLinkAtIndex(std::size_t index) const {
  const auto& ranges = data_->wikiLinkRanges;
  const Utf16Range* candidate = lastStartingBefore(ranges, index, false);
  if (!candidate || index >= candidate->end()) return std::nullopt;
  // The candidate points into the ranges vector, so its distance from the start is also the index
  // into wikiLinks.
  NodeIndex node = data_->wikiLinks[static_cast<std::size_t>(candidate - ranges.data())];
  const internal::DocumentData& doc = *data_->document;
  const NodeDetails& details = doc.detailsOf(doc.nodes[node]);
  WikiLink link;
  link.range = *candidate;
  link.target = std::string(doc.slice(details.destination));
  link.anchor = std::string(doc.slice(details.anchor));
  link.label = std::string(doc.slice(details.label));
  // Looks for the bar in the source, since an empty label alone can't tell a missing label from
  // one left blank.
  link.hasLabel = doc.slice(doc.nodes[node].range).find('|') != std::string_view::npos;
  link.node = node;
  return link;
}

bool AnnotatedText::isRangeInsideCode(Utf16Range range) const { return inside(data_->code, range); }

bool AnnotatedText::isRangeInsideMath(Utf16Range range) const { return inside(data_->math, range); }

std::optional<Utf16Range> AnnotatedText::fencedCodeRangeAtIndex(std::size_t index) const {
  const FencedCode* candidate =
      lastStartingBefore(data_->fencedCode, index, false,
                         [](const FencedCode& fenced) { return fenced.range; });
  if (candidate && index < candidate->range.end()) return candidate->range;
  return std::nullopt;
}

void AnnotatedText::enumerateFencedCode(
    Utf16Range range, const std::function<void(const FencedCode&, bool& stop)>& block) const {
  bool stop = false;
  for (const FencedCode& fenced : data_->fencedCode) {
    if (range.length > 0 && fenced.range.location >= range.end()) break;
    if (!meets(fenced.range, range)) continue;
    block(fenced, stop);
    if (stop) return;
  }
}

std::optional<AnnotatedText::AnchorTarget> AnnotatedText::targetForAnchor(std::string_view anchor) const {
  const internal::DocumentData& doc = *data_->document;
  // An id that no block has falls through, and the whole anchor, "^" included, is then tried as a
  // heading.
  if (anchor.starts_with('^')) {
    if (auto block = internal::blockWithID(doc, anchor.substr(1))) {
      const Node& node = doc.nodes[*block];
      return AnchorTarget{AnchorTarget::Kind::block, *block, utf16Range(node.range)};
    }
  }
  // The setting is read on each call, so one handle follows a later change. The index yields a
  // position in data_->headings, not a node index.
  if (auto found = data_->anchorIndex(AST::usesStandardWikiLinkAnchor()).find(anchor)) {
    const Heading& heading = data_->headings[*found];
    return AnchorTarget{AnchorTarget::Kind::heading, heading.node, heading.range};
  }
  return std::nullopt;
}

std::optional<AnnotatedText::Heading> AnnotatedText::headingForAnchor(std::string_view anchor) const {
  const internal::DocumentData& doc = *data_->document;
  // Works without the index: it makes the readable text of each heading anew until one matches, so
  // the cost grows with the document. Paths such as "A#B" and block ids get no handling of their
  // own here.
  for (const Heading& heading : data_->headings) {
    std::string text = internal::humanizeLeaf(doc, heading.node);
    if (AST::headingAnchorMatches(anchor, text)) return heading;
  }
  return std::nullopt;
}

}  // namespace fennel

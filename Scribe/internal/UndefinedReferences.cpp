/*
 * Scans a block's markdown for bracket pairs that could name a reference and hands those whose
 * label has no definition to a callback. A walk over the block's nodes first gathers the ranges to
 * search and the ranges to leave alone. The searched ranges are then read left to right, and a
 * candidate is tested against the hidden ranges and the storage's label counts. Nothing is kept
 * between calls, so the answers follow the parts as they stand.
 */
#include "Scribe/internal/UndefinedReferences.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "Fennel/Labels.h"

namespace scribe::internal {

using fennel::NodeIndex;
using fennel::NodeKind;
using fennel::SourceRange;

namespace {

constexpr std::size_t kNone = std::string_view::npos;
constexpr std::size_t kMaxLabelBytes = 999;

// Constructs inside which brackets are never a reference.
bool hidesReferences(NodeKind kind) {
  switch (kind) {
    case NodeKind::codeSpan:
    case NodeKind::inlineMath:
    case NodeKind::displayMath:
    case NodeKind::inlineHTML:
    case NodeKind::link:
    case NodeKind::image:
    case NodeKind::autolink:
    case NodeKind::wikiLink:
    case NodeKind::footnoteReference:
      return true;
    default:
      return false;
  }
}

bool holdsInlines(NodeKind kind) {
  return kind == NodeKind::paragraph || kind == NodeKind::heading || kind == NodeKind::tableCell;
}

bool escaped(std::string_view text, std::size_t at, std::size_t begin) {
  std::size_t backslashes = 0;
  while (at > begin + backslashes && text[at - 1 - backslashes] == '\\') ++backslashes;
  // Backslashes pair up, so only an odd run escapes: after two of them the bracket still counts.
  return backslashes % 2 == 1;
}

// The "]" closing the "[" at `open` when the brackets hold a possible label: no unescaped
// bracket inside, at most 999 bytes, not only white space. kNone otherwise.
std::size_t closeOfLabel(std::string_view text, std::size_t open, std::size_t end) {
  bool blank = true;
  // The bound lets k reach open + 1000, where a "]" encloses exactly 999 bytes. It also keeps an
  // unclosed "[" from being read to the end of a long text.
  for (std::size_t k = open + 1; k < end && k - open <= kMaxLabelBytes + 1; ++k) {
    const char c = text[k];
    if (c == '\\') {
      blank = false;
      ++k;
      continue;
    }
    if (c == '[') return kNone;
    if (c == ']') return blank ? kNone : k;
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') blank = false;
  }
  return kNone;
}

}  // namespace

void forEachUndefinedReference(const StorageParts& parts, std::size_t k,
                               const std::function<void(const UndefinedReference&)>& found) {
  const Block& block = parts.blocks[k];
  if (block.node == fennel::kNoNode) return;
  const fennel::AST& ast = block.ast();
  const std::string_view text = ast.markdown();

  std::vector<SourceRange> hidden;
  std::vector<SourceRange> containers;
  for (NodeIndex i = block.node; i < block.nodesEnd; ++i) {
    const fennel::Node& node = ast.node(i);
    if (hidesReferences(node.kind)) hidden.push_back(node.range);
    // A ticked box "[x]" would otherwise pass as a shortcut with the label "x".
    if (node.kind == NodeKind::listItem && node.has(fennel::NodeFlag::task)) hidden.push_back(ast.details(i).checkbox);
    if (holdsInlines(node.kind)) containers.push_back(node.range);
  }
  auto isHidden = [&](SourceRange range) {
    // Ranges are half-open, so brackets that merely touch a code span are not hidden by it.
    return std::any_of(hidden.begin(), hidden.end(),
                       [&](const SourceRange& r) { return r.begin < range.end && range.begin < r.end; });
  };
  auto isDefined = [&](SourceRange label) {
    auto it = parts.referenceLabels.find(fennel::normalizedLabel(text.substr(label.begin, label.length())));
    // An entry whose count is zero is as good as absent.
    return it != parts.referenceLabels.end() && it->second > 0;
  };

  for (const SourceRange& container : containers) {
    const std::size_t end = std::min<std::size_t>(container.end, text.size());
    std::size_t at = text.find('[', container.begin);
    while (at != kNone && at < end) {
      const std::size_t open = at;
      if (escaped(text, open, container.begin) || (open + 1 < end && text[open + 1] == '^')) {
        at = text.find('[', open + 1);
        continue;
      }
      const std::size_t close = closeOfLabel(text, open, end);
      if (close == kNone) {
        at = text.find('[', open + 1);
        continue;
      }
      UndefinedReference reference;
      reference.range = {static_cast<std::uint32_t>(open), static_cast<std::uint32_t>(close + 1)};
      reference.label = {static_cast<std::uint32_t>(open + 1), static_cast<std::uint32_t>(close)};
      // "[text][]" names the text; "[text][label]" the second label. Anything else after the
      // first brackets leaves them a shortcut "[label]".
      if (close + 2 < end && text[close + 1] == '[' && text[close + 2] == ']') {
        // For "[a][]" with open at 0, close is 2 and the range ends at 5; the label stays [1, 2).
        reference.range.end = static_cast<std::uint32_t>(close + 3);
      } else if (close + 1 < end && text[close + 1] == '[') {
        // A second pair that is blank, too long or starts with "^" names no label, so "[a][^n]"
        // stays the shortcut "[a]".
        if (const std::size_t second = closeOfLabel(text, close + 1, end); second != kNone && text[close + 2] != '^') {
          reference.range.end = static_cast<std::uint32_t>(second + 1);
          reference.label = {static_cast<std::uint32_t>(close + 2), static_cast<std::uint32_t>(second)};
        }
      }
      if (open > container.begin && text[open - 1] == '!' && !escaped(text, open - 1, container.begin)) {
        reference.isImage = true;
        reference.range.begin = static_cast<std::uint32_t>(open - 1);
      }
      if (!isHidden(reference.range) && !isDefined(reference.label)) {
        found(reference);
        // Resuming after the whole range keeps the second pair of "[text][label]" from being
        // reported again as "[label]".
        at = text.find('[', reference.range.end);
      } else {
        // Only this "[" is passed over, so brackets nested in or following a rejected pair still
        // get their own test.
        at = text.find('[', open + 1);
      }
    }
  }
}

}  // namespace scribe::internal

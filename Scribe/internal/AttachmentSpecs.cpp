/*
 * Lists the places in a stretch of a parsed note where an attachment belongs, each with its kind,
 * byte range and source text. Nodes are walked in index order; some attachments replace their
 * range, others sit at a point beside a construct that stays. Tables and images are skipped over
 * whole, while other nodes have their children visited too. The list is sorted by position at the
 * end.
 */
#include "Scribe/internal/AttachmentSpecs.h"

#include <algorithm>
#include <array>

#include "Fennel/DataURI.h"

namespace scribe::internal {

using fennel::NodeFlag;
using fennel::NodeIndex;
using fennel::NodeKind;

namespace {

// Changes only A to Z, so the bytes of other UTF-8 characters stay as they are whatever the
// locale.
std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The language name ends at a blank or a brace: "Mermaid {x}" matches, "mermaidx" does not.
bool isMermaid(std::string_view info) {
  std::size_t end = info.find_first_of(" \t{");
  return lowerAscii(info.substr(0, end)) == "mermaid";
}

// Starts at -1 so that the item's own list brings it to 0; an item in a list within a list gets 1.
// An item without a list above it is held at 0.
int listDepth(const fennel::AST& ast, NodeIndex item) {
  int depth = -1;
  for (NodeIndex p = ast.node(item).parent; p != fennel::kNoNode; p = ast.node(p).parent) {
    if (ast.node(p).kind == NodeKind::list) ++depth;
  }
  return std::max(depth, 0);
}

}  // namespace

bool isImageDestination(std::string_view destination) {
  if (destination.empty()) return true;
  if (auto uri = fennel::DataURI::fromString(destination)) return uri->isImage();
  // Query and fragment go first, so "a.png?v=1.2" is judged by "a.png" and not by the dot in the
  // query.
  std::string_view path = destination.substr(0, destination.find_first_of("?#"));
  std::size_t dot = path.rfind('.');
  // A dot before a later slash belongs to a folder: "v1.2/photo" has no extension.
  if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) return false;
  static constexpr std::array<std::string_view, 14> kImageExtensions = {
      "png", "jpg", "jpeg", "gif", "webp", "svg", "bmp", "tif", "tiff", "heic", "heif", "avif", "ico", "jxl"};
  const std::string extension = lowerAscii(path.substr(dot + 1));
  return std::find(kImageExtensions.begin(), kImageExtensions.end(), extension) != kImageExtensions.end();
}

std::vector<AttachmentSpec> attachmentSpecs(
    const fennel::AST& ast, NodeIndex first, NodeIndex last,
    const std::function<std::optional<std::string>(std::string_view label)>& destinationForLabel) {
  std::vector<AttachmentSpec> specs;
  auto sourceOf = [&ast](fennel::SourceRange range) { return std::string(ast.source(range)); };
  // The returned reference lasts only until the next push_back, so callers set their extra field
  // at once.
  auto replacing = [&](AttachmentKind kind, fennel::SourceRange range) -> AttachmentSpec& {
    specs.push_back({kind, range.begin, range.end, sourceOf(range)});
    return specs.back();
  };
  // An empty range, begin equal to end, marks a spot and replaces nothing.
  auto accompanying = [&](AttachmentKind kind, std::uint32_t at, fennel::SourceRange construct) {
    specs.push_back({kind, at, at, sourceOf(construct)});
  };
  NodeIndex i = first;
  while (i < last) {
    const fennel::Node& node = ast.node(i);
    const fennel::NodeDetails& details = ast.details(i);
    switch (node.kind) {
      case NodeKind::table:
        // The table's own view edits its cells: nothing inside gets an attachment of its own.
        replacing(AttachmentKind::table, node.range);
        i = node.end;
        continue;
      case NodeKind::image: {
        AttachmentSpec spec{AttachmentKind::image, node.range.begin, node.range.end, sourceOf(node.range)};
        if (node.has(NodeFlag::reference)) {
          spec.referenceLabel = sourceOf(details.label);
          // A label without a destination leaves the path empty, and the spec then stays an image.
          spec.filePath = destinationForLabel(*spec.referenceLabel);
        } else {
          spec.filePath = ast.destination(i);
        }
        if (spec.filePath && !isImageDestination(*spec.filePath)) spec.kind = AttachmentKind::file;
        specs.push_back(std::move(spec));
        // Jumps past the node's descendants; the continue skips the increment below, which would
        // step over one node too many.
        i = node.end;
        continue;
      }
      case NodeKind::listItem:
        if (!details.marker.empty()) replacing(AttachmentKind::listMarker, details.marker).level = listDepth(ast, i);
        if (node.has(NodeFlag::task) && !details.checkbox.empty()) replacing(AttachmentKind::taskBox, details.checkbox);
        break;
      case NodeKind::heading:
        if (!node.has(NodeFlag::setext) && !details.marker.empty()) {
          replacing(AttachmentKind::heading, details.marker).level = node.level;
        }
        break;
      case NodeKind::codeBlock:
        if (node.has(NodeFlag::fenced) && isMermaid(ast.source(details.info))) {
          accompanying(AttachmentKind::diagram, node.range.end, node.range);
        }
        break;
      case NodeKind::mathBlock:
      case NodeKind::inlineMath:
      case NodeKind::displayMath:
        accompanying(AttachmentKind::math, node.range.begin, node.range);
        break;
      default:
        break;
    }
    ++i;
  }
  // At the same start an empty range comes before one that replaces text, 10–10 before 10–14, and
  // full ties keep the order of the walk.
  std::stable_sort(specs.begin(), specs.end(), [](const AttachmentSpec& a, const AttachmentSpec& b) {
    return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
  });
  return specs;
}

}  // namespace scribe::internal

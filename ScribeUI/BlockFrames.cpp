/*
 * Walks the parsed nodes of each block in document order and emits a frame for quotes, code
 * blocks, math blocks and front matter that have something to show. A stack of open containers
 * supplies the running indent, so a frame's left edge is the sum of the quotes and list items
 * around it. Node ranges pass through source positions to the display ranges that the frames
 * carry.
 */
#include "ScribeUI/BlockFrames.h"

#include <algorithm>

namespace scribeui {

using fennel::NodeIndex;
using fennel::NodeKind;

std::vector<BlockFrame> blockFrames(const scribe::MDTextStorage& storage, const scribe::StyleSheet& sheet) {
  std::vector<BlockFrame> frames;
  const double size = sheet.textSize;
  const std::size_t count = storage.blockCount();
  for (std::size_t b = 0; b < count; ++b) {
    const scribe::MDBlock block = storage.block(b);
    if (block.node == fennel::kNoNode) continue;
    const auto nodes = block.ast.nodes();
    auto display = [&](fennel::SourceRange range) {
      return storage.displayRangeFromSourceBytes(block.sourceStart + block.toBlock(range.begin),
                                                 block.sourceStart + block.toBlock(range.end));
    };
    // Containers still open at the node being read: where they end and the indent they add.
    struct Open {
      NodeIndex end;
      double indent;
    };
    std::vector<Open> open;
    double indent = 0;
    // Capped at the node count so that nodes[i] stays in bounds.
    const NodeIndex end = std::min<NodeIndex>(block.nodesEnd, static_cast<NodeIndex>(nodes.size()));
    for (NodeIndex i = block.node; i < end; ++i) {
      // A container's end is the first index past what it holds, so it closes before that node is
      // read; several can close at once.
      while (!open.empty() && i >= open.back().end) {
        indent -= open.back().indent;
        open.pop_back();
      }
      const fennel::Node& node = nodes[i];
      switch (node.kind) {
        case NodeKind::blockQuote: {
          const auto range = display(node.range);
          // Pushed before the quote's own indent is added, so its bar stands at its parent's
          // indent.
          if (range.length > 0) frames.push_back({BlockFrame::Kind::quote, range, indent, sheet.quoteBackground});
          open.push_back({node.end, sheet.quoteIndent * size});
          indent += open.back().indent;
          break;
        }
        case NodeKind::listItem:
          open.push_back({node.end, sheet.listIndent * size});
          indent += open.back().indent;
          break;
        case NodeKind::codeBlock:
        case NodeKind::mathBlock:
        case NodeKind::frontMatter: {
          const auto& background = node.kind == NodeKind::codeBlock   ? sheet.codeBlockBackground
                                   : node.kind == NodeKind::mathBlock ? sheet.mathBackground
                                                                      : sheet.frontMatterBackground;
          const auto range = display(node.content);
          // Code frames without a visible background are dropped, so a reader may dereference
          // their background; a quote stays without one, for its bar.
          if (range.length > 0 && background && background->alpha != 0)
            frames.push_back({BlockFrame::Kind::code, range, indent, background});
          break;
        }
        default:
          break;
      }
    }
  }
  return frames;
}

}  // namespace scribeui

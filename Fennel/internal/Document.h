#pragma once
// The parsed form of one Markdown text, shared by a tree and the annotated texts made from it.
// Immutable once built.

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Fennel/Node.h"
#include "Fennel/internal/LineTable.h"
#include "Fennel/internal/Utf16Index.h"

namespace fennel::internal {

// Bounds the memory a pathological note can claim (a 50 MB line of "`a` " would otherwise
// make 12 million nodes): past it, inline syntax is read as plain text.
inline constexpr std::size_t kMaxNodes = std::size_t{1} << 22;

struct DocumentData {
  std::string text;
  LineTable lines;
  Utf16Index utf16;
  std::vector<Node> nodes;  // preorder; nodes[0] is the document
  std::vector<NodeDetails> details;
  std::unordered_map<std::string, NodeIndex> references;  // normalized label -> first definition
  std::unordered_map<std::string, NodeIndex> footnotes;   // normalized label -> first definition
  std::unordered_map<std::string, NodeIndex> blockIDs;    // blockIDKey -> first paragraph or list item
  bool inlineBudgetExhausted = false;

  std::string_view slice(SourceRange range) const {
    return std::string_view(text).substr(range.begin, range.end - range.begin);
  }
  const NodeDetails& detailsOf(const Node& node) const {
    static const NodeDetails kEmpty;
    return node.details == Node::kNoDetails ? kEmpty : details[node.details];
  }
};

// Parses `text`, which must be at most kMaxMarkdownBytes long.
std::shared_ptr<const DocumentData> buildDocument(std::string text);

// The visible stretches of a leaf block's text (paragraph, heading, table cell), in order:
// container marks and line-leading white space of continuation lines are left out.
std::vector<SourceRange> leafSegments(const DocumentData& document, NodeIndex leaf);

}  // namespace fennel::internal

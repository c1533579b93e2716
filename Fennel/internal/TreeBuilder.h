#pragma once
// Assembles a DocumentData: cmark's blocks, then what cmark is not asked for (reference
// definitions, tables, task checkboxes, fences, labels and block ids), then the inline
// content of every leaf block, flattened into one preorder array.
//
// The work is split by stage: TreeBuilder.cpp (storage, cmark's blocks and their ends),
// BlockShapes.cpp (list items, fences, headings, paragraphs), ReferenceDefinitions.cpp,
// Tables.cpp, InlineNodes.cpp (the inline scan of each leaf) and Preorder.cpp (the final
// array). One builder makes one document; it is not reused.

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "Fennel/internal/BlockSource.h"
#include "Fennel/internal/Document.h"
#include "Fennel/internal/InlineScanner.h"
#include "Fennel/internal/JoinedText.h"
#include "Fennel/internal/Tables.h"

namespace fennel::internal {

inline constexpr std::uint32_t kNoIndex = 0xFFFFFFFF;

class TreeBuilder final : public InlineContext {
 public:
  explicit TreeBuilder(DocumentData& document) : doc_(document), text_(document.text) {}

  void build();

  bool isReferenceDefined(std::string_view label) const override;
  bool isFootnoteDefined(std::string_view label) const override;

 private:
  // A block while the tree is assembled. Plain data, so growing the vector is a memcpy.
  struct Built {
    Node node;
    std::uint32_t details = kNoIndex;     // into the builder's details
    std::uint32_t firstChild = kNoIndex;  // children as a linked list
    std::uint32_t lastChild = kNoIndex;
    std::uint32_t nextSibling = kNoIndex;
    std::uint32_t segmentsBegin = 0;  // leaves whose inline content is scanned: their
    std::uint32_t segmentsCount = 0;  // visible stretches in the segment pool
    std::uint32_t inlineBegin = 0;
    std::uint32_t inlineEnd = 0;
  };

  struct InlineNode {
    Node node;  // parent: index relative to the leaf's first inline node, or kNoNode
    std::uint32_t details = kNoIndex;
  };

  // Storage (TreeBuilder.cpp)
  std::uint32_t add(NodeKind kind, SourceRange range, SourceRange content);
  NodeDetails& detailsOf(std::uint32_t index);
  void appendChild(std::uint32_t parent, std::uint32_t child);
  void setSegments(std::uint32_t index, std::span<const SourceRange> segments);
  std::span<const SourceRange> segmentsOf(const Built& built) const;
  void addFrontMatter(const FrontMatterBlock& block);

  // Blocks from cmark and where their ends are off by a line (TreeBuilder.cpp)
  void attachBlocks(const std::vector<CmarkBlock>& blocks);
  std::uint32_t addCmarkBlock(const CmarkBlock& block);
  void repairEnds();
  void extendHtmlBlock(std::uint32_t index);

  // Shapes cmark does not give (BlockShapes.cpp)
  void shapeBlocks();
  void expandChildren(std::uint32_t parent);
  void shapeChild(std::uint32_t parent, std::uint32_t child, bool firstChild);
  void shapeListItem(std::uint32_t index);
  void shapeFootnoteDefinition(std::uint32_t index);
  void shapeFencedBlock(std::uint32_t index, char fenceChar, std::uint32_t minimum);
  std::uint32_t continuationStartKeepingIndent(std::uint32_t line) const;
  void shapeHeading(std::uint32_t index);
  void shapeParagraph(std::uint32_t parent, std::uint32_t index, bool firstChild);
  // `listItem`: the item whose text the paragraph opens (it takes the block id), or kNoIndex.
  std::uint32_t addParagraph(std::span<const SourceRange> segments, std::uint32_t listItem);

  // ReferenceDefinitions.cpp
  std::size_t takeReferenceDefinitions(std::span<const SourceRange> segments);
  // Tables.cpp
  std::uint32_t addTable(std::span<const SourceRange> segments, const TableStart& start);

  // Inline content (InlineNodes.cpp)
  void scanLeaves();
  void appendInlines(const InlineScan& scan);

  // The preorder array (Preorder.cpp)
  NodeIndex emit(Node node, std::uint32_t details, NodeIndex parent);
  void flatten();
  void emitInlines(const Built& leaf, NodeIndex leafIndex, std::vector<NodeIndex>& finalOf);

  DocumentData& doc_;
  const std::string& text_;
  std::vector<Built> built_;
  std::vector<NodeDetails> details_;
  std::vector<SourceRange> segmentPool_;
  std::vector<NodeKind> chain_;  // container kinds around the block being shaped
  JoinedText joined_;
  InlineScanner scanner_;
  std::vector<InlineNode> inlines_;
  std::unordered_map<std::string, std::uint32_t> references_;
  std::unordered_map<std::string, std::uint32_t> footnotes_;
  std::unordered_map<std::string, std::uint32_t> blockIDs_;
  // Scratch, kept for its capacity.
  std::vector<std::uint32_t> expanded_;
  std::vector<std::uint32_t> output_;
  std::vector<SourceRange> segments_;
  std::vector<std::uint32_t> order_;
  std::vector<std::uint32_t> open_;
  std::vector<std::uint32_t> itemEnd_;
};

}  // namespace fennel::internal

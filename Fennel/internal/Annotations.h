#pragma once
// What an AnnotatedText holds: the parsed text and, per annotation, its runs in UTF-16 units,
// sorted by location. Runs of one kind never overlap, so a query is a binary search.

#include <memory>
#include <mutex>
#include <vector>

#include "Fennel/AnnotatedText.h"
#include "Fennel/internal/Document.h"

namespace fennel::internal {

class AnchorIndex;

struct AnnotationData {
  std::shared_ptr<const DocumentData> document;
  std::vector<AnnotatedText::Heading> headings;
  std::vector<Utf16Range> code;
  std::vector<Utf16Range> math;
  std::vector<NodeIndex> wikiLinks;
  std::vector<Utf16Range> wikiLinkRanges;
  std::vector<AnnotatedText::FencedCode> fencedCode;

  // The headings indexed by anchor, made on first use for each anchor setting (slot 1: the
  // standard slug form).
  const AnchorIndex& anchorIndex(bool standard) const;

 private:
  mutable std::once_flag anchorsOnce_[2];
  mutable std::unique_ptr<const AnchorIndex> anchors_[2];
};

std::shared_ptr<const AnnotationData> annotate(std::shared_ptr<const DocumentData> document);

// The readable text of a byte range (see AST::humanizedText).
std::string humanize(const DocumentData& document, SourceRange range);
// The readable text of one leaf block's content (a heading's text, say): what humanize gives
// for its content range, without walking the tree to find it.
std::string humanizeLeaf(const DocumentData& document, NodeIndex leaf);

// The slug a heading text takes in the standard anchor form: lower-cased, letters, digits,
// "-" and "_" kept, white space runs as one "-", everything else dropped.
std::string headingSlug(std::string_view text);

}  // namespace fennel::internal
